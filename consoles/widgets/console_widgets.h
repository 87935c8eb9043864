#pragma once

// The owner-drawn controls of the handheld consoles: keys with one, two or three lines,
// two-caption keys with a SHIFT layer, the SHIFT keys, the lamps, the counter button and
// the two-line panel of the lift-unit console with its 32-channel bit view. Names ending in
// Svt are the station console's, those ending in Tool the lift-unit console's.
//
// Each control paints itself completely. A key's sunken look follows its own pressed flag,
// set on a left-button press and cleared on its release before the button's own handling,
// which still emits clicked() as usual. Where a text goes is computed by TextLayout, so the
// placement rules are testable without reading pixels.

#include <QAbstractButton>
#include <QFont>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "consoles/widgets/console_paint.h"

namespace console {

// One text a control draws.
struct TextItem {
    enum class Anchor { CentreBaseline, TopLeft, LeftBaseline };

    QString text;
    int x = 0;
    int y = 0;
    Anchor anchor = Anchor::CentreBaseline;
    QString face;                  // empty: the control's own font
    int hundredthsOfMm = 0;        // font size when `face` is set
    std::uint32_t colour = kBlack; // 0x00BBGGRR

    bool operator==(const TextItem&) const = default;
};

} // namespace console

// A key with the pressed flag of the consoles.
class CConsoleKey : public QAbstractButton {
    Q_OBJECT
public:
    explicit CConsoleKey(QWidget* parent = nullptr);

    bool IsPressed() const noexcept { return m_Pressed; }
    // The background colour of the key face (0x00BBGGRR).
    virtual std::uint32_t FaceColour() const { return console::kKeyFace; }
    // The texts of the face for a control of W x H pixels.
    virtual std::vector<console::TextItem> TextLayout(int width, int height) const = 0;
    // Where each caption line is drawn at the key's size, in the font fitted to its width.
    std::vector<QRect> CaptionRects() const;
    // The pixel size of each line's font, in the same order.
    std::vector<int> CaptionPixels() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_Pressed = false;
};

// A station key with one label in the control's font.
class CFuncSvt final : public CConsoleKey {
    Q_OBJECT
public:
    explicit CFuncSvt(QString label, QWidget* parent = nullptr);
    std::vector<console::TextItem> TextLayout(int width, int height) const override;
    const QString& Label() const noexcept { return m_Label; }

private:
    QString m_Label;
};

// A lift-unit key with one to three lines (Arial 3 mm).
class CFuncTool final : public CConsoleKey {
    Q_OBJECT
public:
    CFuncTool(QString line1, QString line2, QString line3, QWidget* parent = nullptr);
    std::vector<console::TextItem> TextLayout(int width, int height) const override;

private:
    QString m_Line1;
    QString m_Line2;
    QString m_Line3;
};

// The station's SHIFT key: grey upper half, blue lower half, no text.
class CShiftSvt final : public CConsoleKey {
    Q_OBJECT
public:
    explicit CShiftSvt(QWidget* parent = nullptr);
    std::vector<console::TextItem> TextLayout(int width, int height) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The lift unit's SHIFT key: a blue face with a large "F".
class CShiftTool final : public CConsoleKey {
    Q_OBJECT
public:
    explicit CShiftTool(QWidget* parent = nullptr);
    std::uint32_t FaceColour() const override { return console::kBlue; }
    std::vector<console::TextItem> TextLayout(int width, int height) const override;
};

// A station key with a caption and one or two shifted lines, dimmed while not shifted.
class CTwoFuncSvt final : public CConsoleKey {
    Q_OBJECT
public:
    CTwoFuncSvt(QString caption, QString shifted1, QString shifted2, QWidget* parent = nullptr);

    void SetShift(bool shifted);
    bool IsShifted() const noexcept { return m_Shifted; }
    std::uint32_t FaceColour() const override { return m_Shifted ? console::kBlue : console::kKeyFace; }
    std::vector<console::TextItem> TextLayout(int width, int height) const override;

private:
    QString m_Caption;
    QString m_Shifted1;
    QString m_Shifted2;
    bool m_Shifted = false;
};

// A lift-unit key with one or two plain lines and one or two shifted lines.
class CTwoFuncTool final : public CConsoleKey {
    Q_OBJECT
public:
    CTwoFuncTool(QString plain1, QString plain2, QString shifted1, QString shifted2, QWidget* parent = nullptr);

    void SetShift(bool shifted);
    bool IsShifted() const noexcept { return m_Shifted; }
    // Replaces the four texts; shown at the next repaint.
    void SetCaptions(QString plain1, QString plain2, QString shifted1, QString shifted2);
    std::uint32_t FaceColour() const override { return m_Shifted ? console::kBlue : console::kKeyFace; }
    std::vector<console::TextItem> TextLayout(int width, int height) const override;

private:
    QString m_Plain1;
    QString m_Plain2;
    QString m_Shifted1;
    QString m_Shifted2;
    bool m_Shifted = false;
};

// A lamp: the on colour while lit, light grey otherwise.
class CIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit CIndicator(std::uint32_t onColour, QWidget* parent = nullptr);

    void On();
    void Off();
    bool IsLit() const noexcept { return m_Lit; }
    std::uint32_t OnColour() const noexcept { return m_OnColour; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::uint32_t m_OnColour;
    std::uint32_t m_OffColour = console::kLampOff;
    bool m_Lit = false;
};

// A rounded button showing a count, with a red marker while the count is above 0.
class CTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CTextButton(QWidget* parent = nullptr);

    // Stores and repaints a different count; an equal one changes nothing.
    void SetCount(int count);
    int Count() const noexcept { return m_Count; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_Count = 0;
};

// The lift unit's two-line panel, or its bit view of 32 channels over the last 8 samples.
class CDisplay final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kChannels = 32;
    static constexpr int kHistory = 8;
    static constexpr int kColumns = 16; // characters of a line

    explicit CDisplay(QWidget* parent = nullptr);

    void SetText(const QString& line1, const QString& line2);
    void SetChannelMode(bool on);
    void SetChannelLetter(char letter);
    void AddChannelSample(std::uint32_t mask);
    void NextChannel();
    void PrevChannel();
    void EnterChannelDigit(int digit);

    const QString& Line1() const noexcept { return m_Line1; }
    const QString& Line2() const noexcept { return m_Line2; }
    // The lines' font: its cell height, narrowed until a whole line fits the panel. Found
    // once for a width and resolution, not on every paint.
    QFont TextFont() const;
    bool IsChannelMode() const noexcept { return m_ChannelMode; }
    char ChannelLetter() const noexcept { return m_Letter; }
    int SelectedChannel() const noexcept { return m_Selected; }
    const std::array<std::uint32_t, kHistory>& History() const noexcept { return m_History; }

    // Geometry of the bit view for a W x H panel.
    struct ChannelGeometry {
        int margin; // M
        int pitch;  // P, column pitch
        int band;   // R, band height
        int ColumnX(int channel) const { return margin / 2 + (channel - 1) * pitch; }
    };
    static ChannelGeometry GeometryFor(int width, int height);
    // The channel a tap at x selects on a panel of that width.
    static int ChannelAt(int x, int width);

signals:
    // The lines, the mode or the channel letter changed (the history does not count).
    void Changed();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void PaintText(QPainter& painter) const;
    void PaintChannels(QPainter& painter) const;

    QString m_Line1;
    QString m_Line2;
    bool m_ChannelMode = false;
    std::array<std::uint32_t, kHistory> m_History{};
    char m_Letter = 0;
    int m_Selected = 1;
    mutable QFont m_TextFont;
    mutable int m_TextFontWidth = -1; // what m_TextFont was found for
    mutable int m_TextFontHeight = -1;
    mutable int m_TextFontDpi = -1;
};
