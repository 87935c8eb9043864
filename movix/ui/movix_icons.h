#pragma once

// Movix's pictures, drawn by the program itself under their resource ids: the 38 car
// icons, the 17 mode tiles, the plaster ground and the program icon. Every picture is
// drawn for the size asked, so it stays clear at 12 and 16 pixels.

#include <QIcon>
#include <QPixmap>

#include <span>
#include <vector>

inline constexpr int kGroundTextureId = 5168;
inline constexpr int kProgramIconId = 128;

// One picture of the given id at size x size pixels; an unknown id gives a transparent square.
QPixmap DrawCarIcon(int id, int size);
QPixmap DrawModeTile(int id, int size);
// The 100 x 100 light grey plaster texture that fills the ground.
QPixmap DrawGroundTexture();
QIcon MovixIcon();

// A list of same-sized pictures addressed by index, each index remembered by id.
class CImageList {
public:
    void Clear();
    int Add(int id, QPixmap picture);
    int Size() const noexcept { return m_Size; }
    int Count() const noexcept { return static_cast<int>(m_Pictures.size()); }
    // -1 when the id is not in the list.
    int IndexOf(int id) const noexcept;
    const QPixmap& At(int index) const;
    void SetSize(int size) noexcept { m_Size = size; }

private:
    int m_Size = 0;
    std::vector<int> m_Ids;
    std::vector<QPixmap> m_Pictures;
};

CImageList BuildCarImages(int size);
CImageList BuildModeImages(int size);
