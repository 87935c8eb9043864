#pragma once

// The firmware dialog: the loader row and eight page rows of one device's flash.

#include <QCheckBox>
#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "kvintor/firmware/vantel_bus_link.h"
#include "kvintor/firmware/vantel_model.h"

class CBadLog;
class CMessageBoxService;
class CPack;
class QLineEdit;
class QPushButton;

// A check box that only the program sets: clicks are swallowed.
class CFlagOut : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class CVantelDlg : public QDialog, public VantelView {
    Q_OBJECT
public:
    // `device` null: the slot's own equipment.
    // `fileFolder`: where the image file dialog opens; it follows the user's choices.
    CVantelDlg(KvSlot& slot, CDev* device, CBadLog& log, CMessageBoxService& boxes, std::filesystem::path fileFolder,
               std::filesystem::path lockFolder, QWidget* parent = nullptr, VantelTiming timing = {});
    ~CVantelDlg() override;

    // A received pack that passed the link layer's checks (the active dialog's receive loop).
    void OnPack(const CPack& pack);

    VantelModel& Model() { return *m_Model; }
    const std::filesystem::path& FileFolder() const { return m_FileFolder; }

    // Test seams: the file and the menu command the user would pick (empty / 0: none).
    std::function<std::filesystem::path(const QString& filter, const QString& folder)> chooseFile;
    std::function<int(QPushButton* button)> chooseMenu;

    enum { kMenuErase = 4102, kMenuActivate = 4103 };

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    struct RowControls {
        CFlagOut* flag = nullptr;
        QLineEdit* state = nullptr;
        QLineEdit* hardware = nullptr;
        QLineEdit* software = nullptr;
        QLineEdit* descriptor = nullptr;
        QPushButton* button = nullptr;
    };

    // Everything the model says is applied on this window's thread.
    void ShowRow(int row, const VantelRowDisplay& display) override;
    void SetStatus(int row, const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void Report(const std::string& text, int code, std::span<const std::uint8_t> dump) override;
    void LogLine(const std::string& line) override;
    void JobEnded(int row) override;
    template <class F> void OnGui(F f);

    void OnPageAction(int page);
    void OnLoaderAction();
    void OnRefresh();
    void Say(VantelModel::Action action);
    bool Ask(const std::string& question);
    void BuildLayout();

    std::unique_ptr<VantelBusLink> m_Link;
    CBadLog& m_Log;
    CMessageBoxService& m_Boxes;
    std::filesystem::path m_FileFolder;
    std::unique_ptr<VantelModel> m_Model;
    std::array<RowControls, kVantelRows> m_Rows;
    QPushButton* m_Refresh = nullptr;
    bool m_Opened = false;
};
