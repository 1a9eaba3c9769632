#include "app/sidepicture.h"

#include <cstdint>

namespace {

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// e^-t for t >= 0, as (1 - t/1024)^1024: within a hundredth of a colour
// step for the glow, and no exponential from the maths library.
double ExpMinus(double t) {
    double v = t < 1024 ? 1 - t / 1024 : 0;
    for (int i = 0; i < 10; ++i) v *= v;
    return v;
}

// The square root of v > 0 by Newton's steps from a start no more than twice
// the root: six steps reach double precision. No maths library either.
double Root(double v) {
    double r = 1;
    while (r * r < v) r *= 2;
    for (int i = 0; i < 6; ++i) r = (r + v / r) / 2;
    return r;
}

double Clip(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

std::uint32_t Byte(double v) {
    return v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<std::uint32_t>(v + 0.5));
}

// Anti-aliased coverage of a ring between radii inner and outer at distance d.
double Ring(double d, double inner, double outer) {
    return Clip(outer - d + 0.5) * Clip(d - inner + 0.5);
}

// A slim four-pointed star with concave sides (sqrt|dx| + sqrt|dy| <= sqrt size), soft edge.
double Star(double dx, double dy, double size) {
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (dx + dy == 0) return 1;
    return Clip(0.5 - (Root(dx) + Root(dy) - Root(size)) * 2);
}

// The colour of pixel (x, y) of the picture drawn at `dpi` (96: the design's
// size): the shapes are scaled, their soft edges stay a pixel wide.
Colour Pixel(int x, int y, int height, int dpi) {
    constexpr Colour top{22, 56, 104}, bottom{9, 120, 128}, light{236, 244, 248};
    constexpr double cx = kSidePictureWidth / 2.0, cy = 96;
    const double scale = dpi / 96.0;
    const int u = x * 96 / dpi, v = y * 96 / dpi;  // the design's pixel
    Colour c = Mix(top, bottom, static_cast<double>(y) / (height - 1));
    // A soft glow behind the emblem.
    const double gx = x / scale - cx, gy = y / scale - cy;
    c = Mix(c, {70, 140, 190}, 0.45 * ExpMinus((gx * gx + gy * gy) / (2 * 46.0 * 46.0)));
    // Faint diagonal lines in the lower part.
    if (v > 190 && (x + y) * 96 / dpi % 14 == 0) c = Mix(c, light, 0.06 * (v - 190) / 110);
    const double dx = x + 0.5 - cx * scale, dy = y + 0.5 - cy * scale;
    const double d = Root(dx * dx + dy * dy);
    c = Mix(c, light, 0.95 * Ring(d, 30 * scale, 37 * scale));
    c = Mix(c, light, 0.55 * Ring(d, 42 * scale, 43.2 * scale));
    c = Mix(c, {255, 214, 120}, 0.9 * Star(dx, dy, 17 * scale));
    // A thin rule under the emblem.
    if (v == 170 && u >= 35 && u <= 115) c = Mix(c, light, 0.5);
    return c;
}

}  // namespace

HBITMAP DrawSidePicture(int dpi) {
    const int width = MulDiv(kSidePictureWidth, dpi, 96);
    const int height = MulDiv(kSidePictureHeight, dpi, 96);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return bitmap;
    auto* pixel = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = Pixel(x, y, height, dpi);
            *pixel++ = Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b);
        }
    GdiFlush();
    return bitmap;
}
