#pragma once

// The connection dialog of both consoles: server address and port, user and password, and
// the target's subnet, unit, slot and line address. It loads Param.XML when it opens, checks
// the entries, saves them (before connecting, so a failed attempt keeps them) and connects.

#include <QDialog>
#include <QLineEdit>

#include <filesystem>
#include <functional>
#include <map>

#include "consoles/common/connection_params.h"

class CMessageBoxService;
class CPasswordStore;
class ErrorXML;

class CConnectDlg final : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> connect;                   // the driver's Connect on the stored params
        std::function<void(const ErrorXML&)> report;     // an error of the file (line and box, or box)
        std::function<void(const std::string&)> logLine; // a line of the bad log; none without one
    };

    CConnectDlg(ConnectionParams& params, std::filesystem::path paramFile, const CPasswordStore& passwords,
                CMessageBoxService& boxes, Hooks hooks, QWidget* parent = nullptr);

    // "Подключиться": check, store, save, connect; closes with Accepted once connected.
    void OnConnect();
    QLineEdit& Field(int id) { return *m_Fields.at(id); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // The number in a field within its limits; warns and focuses it otherwise.
    bool TakeNumber(int id, int low, int high, int& value);
    void Fill();
    // A file that did not load: put aside when damaged, said with its real cause.
    void ReportFailedLoad(const CParamDocument::LoadResult& loaded);

    ConnectionParams& m_Params;
    const std::filesystem::path m_ParamFile;
    const CPasswordStore& m_Passwords;
    CMessageBoxService& m_Boxes;
    Hooks m_Hooks;
    CParamDocument m_Document;
    std::map<int, QLineEdit*> m_Fields;
    KeptAside m_Kept; // where the load's damaged file went; stuck: it could not be put aside
};
