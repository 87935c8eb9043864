#include "core/shell/qt_message_boxes.h"

#include <QApplication>
#include <QThread>

QMessageBox::StandardButtons ToQtButtons(BoxButtons buttons) noexcept
{
    switch (buttons) {
    case BoxButtons::Ok:
        return QMessageBox::Ok;
    case BoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case BoxButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQtIcon(BoxIcon icon) noexcept
{
    switch (icon) {
    case BoxIcon::None:
        return QMessageBox::NoIcon;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

BoxAnswer FromQtButton(QMessageBox::StandardButton button, BoxButtons buttons) noexcept
{
    switch (button) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Retry:
        return BoxAnswer::Retry;
    default:
        return CloseAnswer(buttons);
    }
}

CQtMessageBoxService::CQtMessageBoxService(QString title) : m_Title(std::move(title)) { }

void CQtMessageBoxService::SetOwner(QWidget* owner)
{
    std::lock_guard lock(m_Lock);
    m_Owner = owner;
}

BoxAnswer CQtMessageBoxService::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return CloseAnswer(buttons);
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowHere(qtext, buttons, icon);
    }
    BoxAnswer answer = CloseAnswer(buttons);
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowHere(qtext, buttons, icon); }, Qt::BlockingQueuedConnection);
    return answer;
}

BoxAnswer CQtMessageBoxService::ShowHere(const QString& text, BoxButtons buttons, BoxIcon icon)
{
    QWidget* owner = nullptr;
    {
        std::lock_guard lock(m_Lock);
        owner = m_Owner.data();
    }
    QMessageBox box(ToQtIcon(icon), m_Title, text, ToQtButtons(buttons), owner);
    const int result = box.exec();
    return FromQtButton(static_cast<QMessageBox::StandardButton>(result), buttons);
}
