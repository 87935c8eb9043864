#include "pocketa/model/list_connect.h"

#include "consoles/common/handheld_log.h"
#include "core/app/message_box.h"
#include "core/bus/error_xml.h"
#include "core/text/text_format.h"
#include "pocketa/model/connection_list.h"
#include "pocketa/model/pocketa_disp.h"
#include "pocketa/model/pocketa_text.h"

namespace {
constexpr int kNoneChosen = 32785;
constexpr int kDeleteQuestion = 32786;
constexpr int kNoDispatchRoom = 32787;
constexpr int kListKeptAside = 32839;
constexpr int kNoServerAddress = 32840;
constexpr int kListReadInPart = 32842;
} // namespace

CListConnect::CListConnect(CListDisp& list, PocketaDisp& disp, CMessageBoxService& boxes, IConnectionEditor& editor,
                           CBadLog& badLog)
    : m_List(list), m_Disp(disp), m_Boxes(boxes), m_Editor(editor), m_BadLog(badLog)
{
}

void CListConnect::Report(const ErrorXML& error)
{
    if (!error.Text().empty())
        m_BadLog.WriteError(error.Text(), error.ReportedCode());
}

void CListConnect::Init(const std::string& listFile)
{
    try {
        const CParamDocument::LoadResult loaded = m_List.Load(listFile);
        // A line, and one box: the file kept aside, one that could not be, or one that could
        // not be read at all (it stays where it is).
        if (!loaded && loaded.outcome != XmlFileLoad::Outcome::Missing) {
            m_BadLog.WriteLine(loaded.reason);
            if (m_List.Kept().stuck)
                m_Boxes.Show(StuckDamagedFileError(m_List.File(), m_List.Kept()).Text(), BoxButtons::Ok,
                             BoxIcon::Warning);
            else if (m_List.KeptAside().empty())
                m_Boxes.Show(loaded.reason, BoxButtons::Ok, BoxIcon::Warning);
        }
        if (!m_List.DroppedCopy().empty())
            m_BadLog.WriteLine(DroppedCopyLine(m_List.DroppedCopy()));
        if (!m_List.KeptAside().empty()) {
            const std::string kept = m_List.KeptAside().string();
            const std::string text =
                WithBlocker(WithDroppedCopy(m_List.LoadedInPart()
                                                ? FormatText(LoadResString(kListReadInPart), {loaded.reason, kept})
                                                : FormatText(LoadResString(kListKeptAside), {kept}),
                                            m_List.DroppedCopy()),
                            m_List.Kept());
            m_Boxes.Show(text, BoxButtons::Ok, BoxIcon::Warning);
            // The file holds at once what the list shows; the copy keeps the rest.
            if (m_List.LoadedInPart())
                m_List.Save();
        }
    } catch (const ErrorXML& error) {
        Report(error);
    }
    Fill();
}

std::vector<std::string> CListConnect::Names() const
{
    std::vector<std::string> names;
    for (const CPult* connection : m_List.Connections())
        names.push_back(connection->m_Name);
    return names;
}

void CListConnect::Fill() { m_Combo = m_List.DefaultName(); }

bool CListConnect::OnConnect(const std::string& chosen)
{
    try {
        CPult* connection = m_List.FindByName(chosen);
        if (connection == nullptr) {
            m_Boxes.Show(LoadResString(kNoDispatchRoom), BoxButtons::Ok, BoxIcon::Warning);
            return false;
        }
        const CParPult& par = CListDisp::Par(*connection);
        if (par.m_ServerIp == 0 || par.m_DataPort == 0 || par.m_VoicePort == 0) {
            // Nothing to send to: the user is told before anything goes out.
            m_Boxes.Show(FormatText(LoadResString(kNoServerAddress), {connection->m_Name}), BoxButtons::Ok,
                         BoxIcon::Warning);
            return false;
        }
        m_List.MakeCurrent(*connection);
        m_Disp.m_ConnectionNumber = connection->m_Number;
        m_Disp.m_ServerIp = par.m_ServerIp;
        m_Disp.m_DataPort = par.m_DataPort;
        m_Disp.m_VoicePort = par.m_VoicePort;
        m_Disp.m_User = par.m_User;
        m_Disp.m_Password = par.m_Password;
        m_Disp.m_RingOption = par.m_OnRingIn;
        m_Disp.m_SavedTotal = par.m_TotalDev;
        m_Disp.m_SavedCrc = par.m_Crc;
        m_List.Save();
        Fill();
        return m_Disp.Connect();
    } catch (const ErrorXML& error) {
        Report(error);
        return false;
    }
}

void CListConnect::OnNew()
{
    try {
        auto connection = m_List.MakeConnection(m_List.NewNumber());
        if (!m_Editor.Edit(*connection, CListDisp::Par(*connection), true))
            return;
        m_List.ClearCurrent();
        connection->m_Default = true;
        m_List.Append(std::move(connection));
        m_List.Save();
        Fill();
    } catch (const ErrorXML& error) {
        Report(error);
        Fill();
    }
}

void CListConnect::OnEdit(const std::string& chosen)
{
    try {
        CPult* connection = m_List.FindByName(chosen);
        if (connection == nullptr) {
            m_Boxes.Show(LoadResString(kNoneChosen), BoxButtons::Ok, BoxIcon::Warning);
            return;
        }
        if (!m_Editor.Edit(*connection, CListDisp::Par(*connection), false))
            return;
        if (!connection->m_Default) {
            m_List.ClearCurrent();
            connection->m_Default = true;
        }
        m_List.XMLSave(*connection);
        m_List.Save();
        Fill();
    } catch (const ErrorXML& error) {
        Report(error);
        Fill();
    }
}

void CListConnect::OnDelete(const std::string& chosen)
{
    try {
        const BoxAnswer answer =
            m_Boxes.Show(LoadResString(kDeleteQuestion) + chosen + " ?", BoxButtons::YesNo, BoxIcon::Question);
        if (answer != BoxAnswer::Yes)
            return;
        CPult* connection = m_List.FindByName(chosen);
        if (connection == nullptr) {
            m_Boxes.Show(LoadResString(kNoneChosen), BoxButtons::Ok, BoxIcon::Warning);
            return;
        }
        m_List.Remove(*connection);
        m_List.Save();
        Fill();
    } catch (const ErrorXML& error) {
        Report(error);
        Fill();
    }
}
