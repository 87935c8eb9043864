#include "platform/qt/text_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace platform::qt {
namespace {

// The text as drawn: a button's mnemonic marks are not.
QString ShownText(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    QString text = static_cast<const QPushButton&>(widget).text();
    text.replace(QRegularExpression("&(.)"), "\\1");
    return text;
}

bool Fits(const QWidget& widget)
{
    const int room = TextRoom(widget);
    return room < 0 || widget.fontMetrics().horizontalAdvance(ShownText(widget)) <= room;
}

bool AllFit(const QWidget& window)
{
    for (const QWidget* widget : window.findChildren<QWidget*>())
        if (!Fits(*widget))
            return false;
    return true;
}

} // namespace

int FontPixels(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height(); }

int TextRoom(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            return -1;
        return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        if (button->text().isEmpty())
            return -1;
        // What the style adds around a text, found on a wide one (a style may widen narrow ones).
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (button->autoDefault() || button->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        constexpr int kWide = 1000;
        const QSize wide(kWide, button->fontMetrics().height());
        const int around =
            button->style()->sizeFromContents(QStyle::CT_PushButton, &option, wide, button).width() - kWide;
        return button->width() - around;
    }
    return -1;
}

void FitTextsToWidgets(QWidget& window)
{
    window.ensurePolished();
    QFont font = window.font();
    for (int size = FontPixels(font); !AllFit(window) && size > kSmallestTextPixels;) {
        font.setPixelSize(--size);
        window.setFont(font);
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (Fits(*label))
            continue;
        label->setToolTip(label->text());
        label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, TextRoom(*label)));
    }
}

} // namespace platform::qt
