#pragma once

// The connection list window ("Подключение"): the saved connections in a drop-down list and
// the buttons to create, edit, delete and connect. The logic is CListConnect's; the editor of
// one connection is the parameter dialog.

#include "pocketa/model/list_connect.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;
class CMessageBoxService;

namespace pocketa::app {

// The parameter dialog as the list's editor; its boxes go through the program's service.
class CParDispEditor final : public IConnectionEditor {
public:
    CParDispEditor(CListDisp& list, CMessageBoxService& boxes, QWidget* parent = nullptr);
    bool Edit(CPult& connection, CParPult& parameters, bool isNew) override;
    void SetParent(QWidget* parent) { m_Parent = parent; }

private:
    CListDisp& m_List;
    CMessageBoxService& m_Boxes;
    QWidget* m_Parent;
};

class CListConnectDlg final : public QDialog {
    Q_OBJECT
public:
    // `canConnect`: checked before a connection is tried (false: stays, after its own report).
    CListConnectDlg(CListDisp& list, PocketaDisp& disp, CMessageBoxService& boxes, CBadLog& badLog,
                    std::function<bool()> canConnect = {}, QWidget* parent = nullptr);

    // Loads the list file and fills the combo box.
    void Init(const std::string& listFile);
    QComboBox* Combo() const { return m_Combo; }
    QPushButton* Button(int id) const;

    void OnConnect();
    void OnNew();
    void OnEdit();
    void OnDelete();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refill();
    std::string Chosen() const;

    CParDispEditor m_Editor;
    CListConnect m_Logic;
    std::function<bool()> m_CanConnect;
    QComboBox* m_Combo;
    QPushButton* m_New;
    QPushButton* m_Edit;
    QPushButton* m_Delete;
    QPushButton* m_Connect;
    QPushButton* m_Cancel;
};

} // namespace pocketa::app
