#include "pocketa/model/connection_list.h"

#include "consoles/common/password_store.h"
#include "core/bus/error_xml.h"
#include "core/text/program_strings.h"
#include "core/text/shared_strings.h"
#include "core/text/text_format.h"
#include "platform/file_writer.h"
#include "platform/text.h"
#include "remote/net_xml.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kPult = "Pult";
constexpr const char* kDispElement = "Disp";
constexpr int kErrAdd = 41076;
constexpr int kErrRead = 41077;
constexpr int kErrCreate = 41078;
constexpr int kInvalidArg = static_cast<int>(0x80070057);

struct XmlElement final : CTreeHandle {
    explicit XmlElement(xmlNodePtr n) : node(n) { }
    xmlNodePtr node;
};

xmlNodePtr ElementOf(const CPult& connection)
{
    const auto* handle = dynamic_cast<const XmlElement*>(connection.m_Handle.get());
    return handle != nullptr ? handle->node : nullptr;
}

[[noreturn]] void AttributeError(int id, const char* attribute, const char* element, int code)
{
    throw ErrorXML(FormatText(LoadResourceString(kAttributeErrorPattern),
                              {LoadResourceString(id), std::string(attribute), std::string(element)}),
                   code);
}

void Set(xmlNodePtr element, const char* name, const std::string& value, const char* elementName = kPult)
{
    if (xmlSetProp(element, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str())) ==
        nullptr)
        AttributeError(kErrAdd, name, elementName, 0);
}

template <class T>
void GetNumber(xmlNodePtr element, const char* name, T& out, long long low, long long high,
               const char* elementName = kPult)
{
    const auto text = XmlAttribute(element, name);
    if (!text)
        return;
    const auto value = platform::ParseNumber<long long>(platform::Trim(*text), low, high);
    if (!value)
        AttributeError(kErrRead, name, elementName, kInvalidArg);
    out = static_cast<T>(*value);
}

} // namespace

CListDisp::CListDisp(const CPasswordStore& passwords) : m_Passwords(passwords)
{
    m_Name = "Connections";
    m_Number = 0;
}

CListDisp::~CListDisp() { ClearSubnets(); }

CParPult& CListDisp::Par(CPult& connection)
{
    if (connection.m_Param == nullptr)
        connection.m_Param = std::make_unique<CParPult>();
    return static_cast<CParPult&>(*connection.m_Param);
}

CParamDocument::LoadResult CListDisp::Load(const std::filesystem::path& file)
{
    m_File = file;
    m_Kept = {};
    m_Partial = false;
    ClearSubnets();
    CParamDocument::LoadResult result = m_Document.Load(file);
    if (!result) {
        Set(m_Document.Root(), "Name", m_Name, kDispElement);
        Set(m_Document.Root(), "Number", "0", kDispElement);
        KeepAside(result);
    }
    // What does not read is taken out of the document, so that no save writes it back: the
    // file as it was is kept aside, and the list holds every connection that read whole.
    std::string refused;
    xmlNodePtr root = m_Document.Root();
    for (const auto& [name, out] : {std::pair{"NumWavIn", &m_NumWavIn}, std::pair{"NumWavOut", &m_NumWavOut}}) {
        try {
            GetNumber(root, name, *out, INT_MIN, INT_MAX, kDispElement);
        } catch (const ErrorXML& error) {
            xmlUnsetProp(root, reinterpret_cast<const xmlChar*>(name));
            refused = refused.empty() ? error.Text() : refused;
        }
    }
    for (xmlNodePtr child = root->children; child != nullptr;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), kPult) == 0) {
            const std::string why = LoadConnection(child);
            if (!why.empty()) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                refused = refused.empty() ? why : refused;
            }
        }
        child = next;
    }
    if (result && !refused.empty()) {
        m_Partial = true;
        result.outcome = XmlFileLoad::Outcome::Damaged;
        result.reason = refused;
        result.error = 0;
        KeepAside(result);
    }
    // A file with several current connections keeps the last one current.
    bool seen = false;
    for (auto it = m_Subnets.rbegin(); it != m_Subnets.rend(); ++it) {
        if (!(*it)->m_Default)
            continue;
        if (seen) {
            (*it)->m_Default = false;
            XMLSave(**it);
        }
        seen = true;
    }
    return result;
}

std::string CListDisp::LoadConnection(xmlNodePtr element)
{
    auto connection = std::make_unique<CPult>(0);
    CParPult& par = Par(*connection);
    try {
        GetNumber(element, "Number", connection->m_Number, INT_MIN, INT_MAX);
        if (const auto name = XmlAttribute(element, "Name"))
            connection->m_Name = std::string(platform::Trim(*name));
        int isDefault = 0;
        GetNumber(element, "Default", isDefault, INT_MIN, INT_MAX);
        connection->m_Default = isDefault != 0;
        if (const auto address = XmlAttribute(element, "AddrServ"))
            par.m_ServerIp = ParseIpText(platform::Trim(*address));
        long long port = 0;
        if (XmlAttribute(element, "PortServ")) {
            GetNumber(element, "PortServ", port, INT_MIN, UINT32_MAX);
            par.m_DataPort = static_cast<std::uint16_t>(port & 0xFFFF);
        }
        if (XmlAttribute(element, "PortVoice")) {
            GetNumber(element, "PortVoice", port, INT_MIN, UINT32_MAX);
            par.m_VoicePort = static_cast<std::uint16_t>(port & 0xFFFF);
        }
        if (const auto user = XmlAttribute(element, "User"))
            par.m_User = std::string(platform::Trim(*user));
        if (const auto stored = XmlAttribute(element, "PassWd")) {
            const CPasswordStore::Opened opened = m_Passwords.Open(*stored);
            par.m_Password = opened.password;
            par.m_ClearOnDisk = !opened.wasProtected && !stored->empty();
        }
        GetNumber(element, "OnRingIn", par.m_OnRingIn, INT_MIN, INT_MAX);
        GetNumber(element, "TotalDev", par.m_TotalDev, 0, UINT16_MAX);
        GetNumber(element, "CRC", par.m_Crc, 0, UINT32_MAX);
    } catch (const ErrorXML& error) {
        return error.Text();
    }
    const int number = connection->m_Number;
    const std::string name = connection->m_Name;
    const bool numbered = XmlAttribute(element, "Number").has_value();
    connection->m_Handle = std::make_unique<XmlElement>(element);
    CPult* added = AddSubnet(std::move(connection));
    // A connection without a number reads as number 0: taken already, the number is missing.
    if (added == nullptr && !numbered)
        return "У подключения " + (name.empty() ? std::string() : name + " ") + "не задан номер (Number)";
    if (added == nullptr)
        return "Номер подключения " + std::to_string(number) + " повторяется";
    // A clear password of an older file is protected on the next save of the file.
    if (par.m_ClearOnDisk)
        XMLSave(*added);
    return {};
}

void CListDisp::KeepAside(const CParamDocument::LoadResult& result) { m_Kept = KeepDamagedAside(m_File, result); }

void CListDisp::Save() const
{
    if (m_Kept.stuck)
        throw StuckDamagedFileError(m_File, m_Kept);
    m_Document.Save(m_File);
}

std::vector<CPult*> CListDisp::Connections() const
{
    std::vector<CPult*> list;
    for (const auto& pult : m_Subnets)
        list.push_back(pult.get());
    return list;
}

CPult* CListDisp::FindByName(const std::string& name) const
{
    for (const auto& pult : m_Subnets)
        if (pult->m_Name == name)
            return pult.get();
    return nullptr;
}

CPult* CListDisp::FindByNumber(int number) const { return FindSubnet(number); }

std::string CListDisp::DefaultName() const
{
    std::string name;
    for (const auto& pult : m_Subnets)
        if (pult->m_Default)
            name = pult->m_Name;
    return name;
}

int CListDisp::NewNumber() const
{
    for (int n = 0;; ++n)
        if (FindSubnet(n) == nullptr)
            return n;
}

std::unique_ptr<CPult> CListDisp::MakeConnection(int number) const
{
    auto connection = std::make_unique<CPult>(number);
    connection->m_Param = std::make_unique<CParPult>();
    return connection;
}

CPult* CListDisp::Append(std::unique_ptr<CPult> connection)
{
    xmlNodePtr element =
        xmlNewDocNode(m_Document.Root()->doc, nullptr, reinterpret_cast<const xmlChar*>(kPult), nullptr);
    if (element == nullptr)
        throw ErrorXML(FormatText(LoadResourceString(kElementErrorPattern), {LoadResourceString(kErrCreate), kPult}),
                       0);
    xmlAddChild(m_Document.Root(), element);
    connection->m_Handle = std::make_unique<XmlElement>(element);
    CPult* added = AddSubnet(std::move(connection));
    if (added == nullptr) {
        xmlUnlinkNode(element);
        xmlFreeNode(element);
        return nullptr;
    }
    XMLSave(*added);
    return added;
}

void CListDisp::XMLSave(CPult& connection) const
{
    xmlNodePtr element = ElementOf(connection);
    if (element == nullptr)
        return;
    const CParPult& par = Par(connection);
    Set(element, "Number", std::to_string(connection.m_Number));
    Set(element, "Name", connection.m_Name);
    Set(element, "Default", connection.m_Default ? "1" : "0");
    Set(element, "AddrServ", FormatIpText(par.m_ServerIp));
    Set(element, "PortServ", std::to_string(par.m_DataPort));
    Set(element, "PortVoice", std::to_string(par.m_VoicePort));
    Set(element, "User", par.m_User);
    Set(element, "PassWd", m_Passwords.Protect(par.m_Password));
    Set(element, "OnRingIn", std::to_string(par.m_OnRingIn));
    Set(element, "TotalDev", std::to_string(par.m_TotalDev));
    Set(element, "CRC", std::to_string(par.m_Crc));
}

void CListDisp::ClearCurrent()
{
    for (const auto& pult : m_Subnets)
        if (pult->m_Default) {
            pult->m_Default = false;
            XMLSave(*pult);
        }
}

void CListDisp::MakeCurrent(CPult& connection)
{
    if (connection.m_Default)
        return;
    ClearCurrent();
    connection.m_Default = true;
    XMLSave(connection);
}

void CListDisp::Remove(CPult& connection)
{
    const bool wasCurrent = connection.m_Default;
    if (xmlNodePtr element = ElementOf(connection)) {
        xmlUnlinkNode(element);
        xmlFreeNode(element);
    }
    // Only our own plain cache file goes; a link or another user's file there stays.
    platform::RemoveOwnLeftover(CacheFile(connection.m_Number));
    for (auto it = m_Subnets.begin(); it != m_Subnets.end(); ++it)
        if (it->get() == &connection) {
            m_Subnets.erase(it);
            break;
        }
    if (wasCurrent && !m_Subnets.empty()) {
        m_Subnets.front()->m_Default = true;
        XMLSave(*m_Subnets.front());
    }
}

std::filesystem::path CListDisp::CacheFile(int number) const
{
    return m_File.parent_path() / ("Connect" + std::to_string(number) + ".XML");
}
