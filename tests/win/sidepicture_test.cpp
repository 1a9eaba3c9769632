// The wizard's side picture is drawn by the program: it must come out the
// right size, the right way up and in the right colours.
#include "app/sidepicture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

struct Sample {
    int x, y;
    int r, g, b;
    const char* what;
};

// Reference colours of the picture as designed (top rows dark blue, bottom
// teal, a gold star in the middle of a light ring, a light rule below it).
constexpr Sample kSamples[] = {
    {0, 0, 23, 57, 105, "top-left corner"},
    {149, 299, 22, 127, 135, "bottom-right corner, on a diagonal line"},
    {10, 150, 20, 92, 122, "left edge, half-way down"},
    {75, 96, 234, 203, 123, "star centre"},
    {108, 96, 226, 237, 243, "on the ring, right of the star"},
    {75, 54, 35, 89, 133, "between ring and glow, above the star"},
    {75, 170, 129, 171, 187, "on the rule under the emblem"},
};

TEST(SidePicture, IsTheDesignedPictureTopDownInRgb) {
    HBITMAP bitmap = DrawSidePicture();
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBm.bmWidth, kSidePictureWidth);
    EXPECT_EQ(dib.dsBm.bmHeight, kSidePictureHeight);
    // Read back as a device context sees it: (0, 0) is the top-left pixel.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (const Sample& s : kSamples) {
        const COLORREF p = GetPixel(dc, s.x, s.y);
        // One step of leeway for rounding in the floating-point drawing.
        EXPECT_LE(std::abs(GetRValue(p) - s.r), 1) << s.what;
        EXPECT_LE(std::abs(GetGValue(p) - s.g), 1) << s.what;
        EXPECT_LE(std::abs(GetBValue(p) - s.b), 1) << s.what;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

}  // namespace
