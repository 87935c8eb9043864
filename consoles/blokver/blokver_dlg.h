#pragma once

// The lift unit's console: the two-line panel with its bit view, fifteen keys and SHIFT, the
// send and receive lamps. It evaluates the unit's probe answer, turns key presses into the
// unit's code pairs and decodes the display frames. Keys, frames and flags go through the
// console link, so the control room's twin uses the same window.

#include <cstdint>
#include <map>

#include "consoles/common/ui/console_dlg.h"

class CBlokverDlg final : public CConsoleDlg {
    Q_OBJECT
public:
    CBlokverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing = {}, QWidget* parent = nullptr);

    void PressKey(int id) override;
    // Timer 2's work: in channel mode, the last channel value into the bit view.
    void OnSampleTick();

    CDisplay& Display() { return *m_Display; }
    int UnitKind() const noexcept { return m_UnitKind; }

protected:
    void ShowConnecting(int ticks) override;
    void HandlePack(const CPack& pack) override;
    const ConsoleTemplate& TemplateFor(QSize client) const override;

private:
    void HandleProbeAnswer(const CPack& pack);
    void ToggleShift();

    CDisplay* m_Display;
    std::map<int, CTwoFuncTool*> m_TwoCaptionKeys;
    QTimer m_SampleTimer;
    std::uint32_t m_ChannelValue = 0;
    int m_UnitKind = 0;
};
