#pragma once

// The control station's console: the station's 2 x 16 display in a fixed-pitch font, twelve
// two-caption keys, three one-caption keys, SHIFT and the two lamps. SHIFT stays on until it
// is pressed again.

#include <QPlainTextEdit>

#include <map>

#include "consoles/common/ui/console_dlg.h"

class CStanverDlg : public CConsoleDlg {
    Q_OBJECT
public:
    CStanverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing = {}, QWidget* parent = nullptr,
                ConsoleStyle style = {});

    void PressKey(int id) override;

    QPlainTextEdit& Display() { return *m_Display; }
    // The display's text with its line break as "\n".
    QString DisplayText() const { return m_Display->toPlainText(); }

protected:
    void ShowConnecting(int ticks) override;
    void HandlePack(const CPack& pack) override;
    const ConsoleTemplate& TemplateFor(QSize client) const override;
    void showEvent(QShowEvent* e) override;
    // The first probe answer (26/0 while unanswered).
    virtual void HandleProbeAnswer(const CPack& pack);
    // "Подключено" / "Протокол MECS".
    void ShowConnected();

private:
    void ToggleShift();
    void ApplyFonts();

    QPlainTextEdit* m_Display;
    std::map<int, CTwoFuncSvt*> m_TwoCaptionKeys;
};
