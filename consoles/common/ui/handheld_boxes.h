#pragma once

// Message boxes of the handheld programs. On the GUI thread a box is modal and its answer
// returned; from any other thread it is handed to the GUI thread and the caller goes on at
// once (answer Ok), so a driver thread is never held by a box.

#include <QString>

#include "core/app/message_box.h"

class CHandheldBoxes final : public CMessageBoxService {
public:
    explicit CHandheldBoxes(QString title);
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;

private:
    BoxAnswer ShowHere(const QString& text, BoxButtons buttons, BoxIcon icon);

    QString m_Title;
};
