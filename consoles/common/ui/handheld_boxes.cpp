#include "consoles/common/ui/handheld_boxes.h"

#include "core/shell/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <utility>

CHandheldBoxes::CHandheldBoxes(QString title) : m_Title(std::move(title)) { }

BoxAnswer CHandheldBoxes::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return CloseAnswer(buttons);
    if (QThread::currentThread() == app->thread())
        return ShowHere(message, buttons, icon);
    QMetaObject::invokeMethod(
        app, [this, message, buttons, icon] { ShowHere(message, buttons, icon); }, Qt::QueuedConnection);
    return FirstButtonAnswer(buttons);
}

BoxAnswer CHandheldBoxes::ShowHere(const QString& text, BoxButtons buttons, BoxIcon icon)
{
    QMessageBox box(ToQtIcon(icon), m_Title, text, ToQtButtons(buttons), QApplication::activeWindow());
    const int result = box.exec();
    return FromQtButton(static_cast<QMessageBox::StandardButton>(result), buttons);
}
