#pragma once

// Drawing sizes of the shaft view, shared by the view, the frame and the hit tests. The
// size mode only goes down (0 -> 1 -> 2) while the program runs.

struct ShaftMetrics {
    int W = 0; // view width and height, measured by the last whole paint
    int H = 0;
    int sizeMode = 0;
    int carIcon = 32;
    int modeIcon = 48;
    int row = 34;           // carIcon + 2
    int column = 100;       // carIcon + 68
    int status = 48;        // modeIcon
    bool viewReady = false; // set by the first whole paint
};

// The sizes of a size mode (0, 1 or 2); any other mode keeps the sizes of `previous`.
ShaftMetrics MetricsForSizeMode(int mode, const ShaftMetrics& previous) noexcept;

// Width the view's columns need: one column per lift and a margin of 20.
inline int ContentWidth(const ShaftMetrics& m, int lifts) noexcept { return lifts * m.column + 20; }
