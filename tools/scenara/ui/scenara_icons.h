#pragma once

// Scenara's drawn icons: the program's, and the mini window's four run icons (a clock hand
// a quarter further each second).

#include <QIcon>
#include <QPixmap>

QIcon ScenaraIcon();
// Run icon n (0..3).
QPixmap ScenaraRunIcon(int n);
