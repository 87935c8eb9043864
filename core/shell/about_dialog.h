#pragma once

// The About box of the desktop programs: the program's icon, its line, and its product
// version "%d.%d.%d.%d" in a read-only field.

#include <QDialog>
#include <QIcon>
#include <QString>

#include "core/text/product_version.h"

class QLabel;
class QLineEdit;

class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    // caption: "About Sollix"; line: "Загрузка/выгрузка NVRAM".
    CAboutDlg(QWidget* parent, const QString& caption, const QIcon& icon, const QString& line,
              const ProductVersion& version);

    QString VersionText() const;

private:
    QLabel* m_Icon;
    QLineEdit* m_Version;
};
