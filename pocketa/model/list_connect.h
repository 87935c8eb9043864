#pragma once

// What the connection dialog does with its buttons, below its window: choose, create, edit,
// delete and connect. The window shows Names() and ComboText() after each call.

#include <string>
#include <vector>

class CBadLog;
class CListDisp;
class CMessageBoxService;
class CParPult;
class CPult;
class PocketaDisp;

// The editor of one connection (the parameter dialog); true for OK.
class IConnectionEditor {
public:
    virtual ~IConnectionEditor() = default;
    virtual bool Edit(CPult& connection, CParPult& parameters, bool isNew) = 0;
};

class CListConnect {
public:
    static constexpr int kConnected = 6; // the dialog's result after a connection

    CListConnect(CListDisp& list, PocketaDisp& disp, CMessageBoxService& boxes, IConnectionEditor& editor,
                 CBadLog& badLog);

    // Loads the list file; an error is reported and the dialog still opens.
    void Init(const std::string& listFile);
    std::vector<std::string> Names() const;
    // The current connection's name: the combo box's text.
    const std::string& ComboText() const { return m_Combo; }

    // True when connected (the dialog ends with kConnected).
    bool OnConnect(const std::string& chosen);
    void OnNew();
    void OnEdit(const std::string& chosen);
    void OnDelete(const std::string& chosen);

private:
    void Fill();
    void Report(const class ErrorXML& error);

    CListDisp& m_List;
    PocketaDisp& m_Disp;
    CMessageBoxService& m_Boxes;
    IConnectionEditor& m_Editor;
    CBadLog& m_BadLog;
    std::string m_Combo;
};
