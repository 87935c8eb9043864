#pragma once

// The About box of the desktop programs: the program's icon, its line, and its product
// version "%d.%d.%d.%d" in a read-only field. On a screen narrower than high (a handheld)
// they stand one above the other, else side by side.

#include <QDialog>
#include <QIcon>
#include <QString>

#include "core/text/product_version.h"

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;

class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    // caption: "About Sollix"; line: "Загрузка/выгрузка NVRAM".
    CAboutDlg(QWidget* parent, const QString& caption, const QIcon& icon, const QString& line,
              const ProductVersion& version);

    QString VersionText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange(bool portrait);
    void FollowScreen();

    QLabel* m_Icon;
    QLineEdit* m_Version;
    QLabel* m_Line = nullptr;
    QDialogButtonBox* m_Buttons = nullptr;
    QGridLayout* m_Layout = nullptr;
    bool m_Portrait = false;
};
