#pragma once

// The lift unit's console: the two-line panel with its bit view, fifteen keys and SHIFT, the
// send and receive lamps. It evaluates the unit's probe answer, turns key presses into the
// unit's code pairs and decodes the display frames. Keys, packs and flags go through the
// console link, so the control room's twin uses the same window.

#include <cstdint>
#include <map>

#include "consoles/common/ui/console_dlg.h"

class CBlokverDlg : public CConsoleDlg {
    Q_OBJECT
public:
    CBlokverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing = {}, QWidget* parent = nullptr,
                ConsoleStyle style = {});

    void PressKey(int id) override;
    // Timer 2's work: while the protocol flag is set and in channel mode, the last channel
    // value into the bit view.
    void OnSampleTick();

    CDisplay& Display() { return *m_Display; }
    int UnitKind() const noexcept { return m_UnitKind; }

protected:
    void ShowConnecting(int ticks) override;
    void HandlePack(const CPack& pack) override;
    const ConsoleTemplate& TemplateFor(QSize client) const override;
    // The first probe answer (26/0 while unanswered).
    virtual void HandleProbeAnswer(const CPack& pack);
    // The unit's kind; kind 16 gives five keys their own shifted captions, in the SHIFT state.
    void SetUnitKind(int kind);
    // "Подключено" / "Протокол RMEM".
    void ShowConnected();

private:
    void ToggleShift();

    CDisplay* m_Display;
    std::map<int, CTwoFuncTool*> m_TwoCaptionKeys;
    QTimer m_SampleTimer;
    std::uint32_t m_ChannelValue = 0;
    int m_UnitKind = 0;
};
