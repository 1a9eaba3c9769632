#pragma once
// The wizard's side picture, drawn by the program rather than stored: a
// stored true-colour picture of this size would outweigh all the code.

#include <windows.h>

constexpr int kSidePictureWidth = 150;
constexpr int kSidePictureHeight = 300;

// A new DIB section with the picture (a blue-green gradient, a soft glow and
// a ring with a four-pointed star), 150 x 300 at 96 DPI and drawn at its
// size for `dpi`; the caller owns it. Null when the system has no memory for it.
HBITMAP DrawSidePicture(int dpi = 96);
