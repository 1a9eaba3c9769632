// The wizard's side picture is drawn by the program: it must come out the
// right size, the right way up and in the right colours, at every scale.
#include "app/sidepicture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

struct Sample {
    int x, y;  // at 96 DPI
    int r, g, b;
    bool thin;  // on a one-pixel line, which other scales draw elsewhere
    const char* what;
};

// Reference colours of the picture as designed (top rows dark blue, bottom
// teal, a gold star in the middle of a light ring, a light rule below it).
constexpr Sample kSamples[] = {
    {0, 0, 23, 57, 105, false, "top-left corner"},
    {149, 299, 22, 127, 135, true, "bottom-right corner, on a diagonal line"},
    {10, 150, 20, 92, 122, false, "left edge, half-way down"},
    {75, 96, 234, 203, 123, false, "star centre"},
    {108, 96, 226, 237, 243, false, "on the ring, right of the star"},
    {75, 54, 35, 89, 133, false, "between ring and glow, above the star"},
    {75, 170, 129, 171, 187, false, "on the rule under the emblem"},
};

// A bitmap read back as a device context sees it: (0, 0) is the top-left pixel.
class Pixels {
public:
    explicit Pixels(HBITMAP bitmap) : bitmap_(bitmap), dc_(CreateCompatibleDC(nullptr)) {
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Pixels() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HBITMAP bitmap_;
    HDC dc_;
    HGDIOBJ old_;
};

struct Scale {
    int dpi;
    int width, height;
    int leeway;  // colour steps: rounding at 96 DPI; elsewhere the sample's pixel
                 // lies a fraction of a design pixel off
};

constexpr Scale kScales[] = {{96, 150, 300, 1}, {144, 225, 450, 4}, {192, 300, 600, 4}};

TEST(SidePicture, IsTheDesignedPictureTopDownInRgbAtEveryScale) {
    for (const Scale& scale : kScales) {
        SCOPED_TRACE(scale.dpi);
        HBITMAP bitmap = DrawSidePicture(scale.dpi);
        ASSERT_NE(bitmap, nullptr);
        DIBSECTION dib{};
        ASSERT_EQ(GetObjectA(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmWidth, scale.width);
        EXPECT_EQ(dib.dsBm.bmHeight, scale.height);
        Pixels pixels(bitmap);
        for (const Sample& s : kSamples) {
            if (s.thin && scale.dpi != 96) continue;
            // The pixel holding the centre of the design's pixel.
            const COLORREF p =
                pixels.At((2 * s.x + 1) * scale.dpi / 192, (2 * s.y + 1) * scale.dpi / 192);
            EXPECT_LE(std::abs(GetRValue(p) - s.r), scale.leeway) << s.what;
            EXPECT_LE(std::abs(GetGValue(p) - s.g), scale.leeway) << s.what;
            EXPECT_LE(std::abs(GetBValue(p) - s.b), scale.leeway) << s.what;
        }
    }
}

// Drawn at twice the size, it is the same picture in finer pixels, not a
// blown-up copy: every 2 x 2 block averages to the 96-DPI pixel (off only
// where the finer drawing shows edges the coarse one blurs), and no block is
// four equal pixels across the ring's edges.
TEST(SidePicture, AtTwiceTheScaleIsTheSamePictureInFinerPixels) {
    Pixels small(DrawSidePicture(96));
    Pixels large(DrawSidePicture(192));
    long long difference = 0;
    int blocksWithDetail = 0;
    for (int y = 0; y < kSidePictureHeight; ++y)
        for (int x = 0; x < kSidePictureWidth; ++x) {
            const COLORREF quad[4] = {large.At(2 * x, 2 * y), large.At(2 * x + 1, 2 * y),
                                      large.At(2 * x, 2 * y + 1), large.At(2 * x + 1, 2 * y + 1)};
            int sum[3] = {};
            for (COLORREF c : quad) {
                sum[0] += GetRValue(c);
                sum[1] += GetGValue(c);
                sum[2] += GetBValue(c);
            }
            const COLORREF p = small.At(x, y);
            difference += std::abs(sum[0] / 4 - GetRValue(p)) +
                          std::abs(sum[1] / 4 - GetGValue(p)) + std::abs(sum[2] / 4 - GetBValue(p));
            // Inside the emblem's bounding square: is this block more than one colour?
            if (x >= 30 && x < 120 && y >= 50 && y < 142 &&
                (quad[0] != quad[1] || quad[0] != quad[2] || quad[0] != quad[3]))
                ++blocksWithDetail;
        }
    const double mean =
        static_cast<double>(difference) / (kSidePictureWidth * kSidePictureHeight * 3);
    EXPECT_LT(mean, 2.0);
    // The ring's and the star's edges run through hundreds of blocks.
    EXPECT_GT(blocksWithDetail, 300);
}

}  // namespace
