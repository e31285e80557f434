// make_embedded_images OUTPUT.cpp: draws the engine's built-in images and writes them as the image
// table compiled into the engine (gfx/embedded_images.h reads it).
//
// The table: entry count (i32), then per entry its size and its offset from the table's start (u32
// each); the data from offset 256 on, every entry on a 128-byte boundary. Entries:
//   0       64 x 64 raw, opaque white
//   1..14   64 x 64 raw particle shapes, white, drawn by their alpha: dot, disk, square, bar, star,
//           circle, ring, sphere, flare, spark, explosion, cloud, smoke, snowflake
//   15      256 x 128 raw sheet of white glyphs: printable ASCII, a circled C, nine symbols
//   16      64 x 64 PNG arrow pointer
// A raw image is "RAW ", width, height, format 0, then RGBA rows from the top.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/debug_font_layout.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Image {
    int width;
    int height;
    std::vector<uint8_t> rgba;
    Image(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    // White with the larger of the old and the new alpha.
    void White(int x, int y, double alpha) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const int a = std::clamp(int(std::lround(alpha * 255.0)), 0, 255);
        uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        if (a == 0 && p[3] == 0) return;
        p[0] = p[1] = p[2] = 255;
        p[3] = std::max<uint8_t>(p[3], uint8_t(a));
    }
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Raw(const Image& image) {
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    PutU32(out, uint32_t(image.width));
    PutU32(out, uint32_t(image.height));
    PutU32(out, 0);
    out.insert(out.end(), image.rgba.begin(), image.rgba.end());
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

bool Png(const Image& image, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgba[size_t(y) * size_t(image.width) * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ------------------------------------------------------------------ particle shapes

constexpr int kShape = 64;
constexpr double kCentre = 31.5;

// Deterministic value noise in 0..1.
double Hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFFu) / 65535.0;
}

double Noise(double x, double y, int seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed);
    const double c = Hash(x0, y0 + 1, seed), d = Hash(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Cloudy(double x, double y, int seed) {
    double sum = 0, amplitude = 0.5, frequency = 1.0 / 16.0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * Noise(x * frequency, y * frequency, seed + octave);
        amplitude *= 0.5;
        frequency *= 2;
    }
    return sum / 0.9375;
}

template <typename AlphaAt>
Image Shape(const AlphaAt& alphaAt) {
    Image image(kShape, kShape);
    for (int y = 0; y < kShape; ++y) {
        for (int x = 0; x < kShape; ++x) {
            const double dx = x - kCentre, dy = y - kCentre;
            image.White(x, y, std::clamp(alphaAt(x, y, dx, dy, std::sqrt(dx * dx + dy * dy)), 0.0, 1.0));
        }
    }
    return image;
}

bool InStar(double dx, double dy) {
    // The star's outline: five outer points at radius 30, five inner at 12, the first pointing up.
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 30.0 : 12.0;
        const double angle = -kPi / 2 + i * kPi / 5;
        px[i] = radius * std::cos(angle);
        py[i] = radius * std::sin(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > dy) != (py[j] > dy) && dx < (px[j] - px[i]) * (dy - py[i]) / (py[j] - py[i]) + px[i])
            inside = !inside;
    }
    return inside;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    const double cx = ax + t * vx - px, cy = ay + t * vy - py;
    return std::sqrt(cx * cx + cy * cy);
}

double Snowflake(double dx, double dy) {
    double best = 1e9;
    for (int arm = 0; arm < 6; ++arm) {
        const double a = arm * kPi / 3 - kPi / 2;
        const double ux = std::cos(a), uy = std::sin(a);
        best = std::min(best, SegmentDistance(dx, dy, 0, 0, 28 * ux, 28 * uy));
        // Two small branches on each arm.
        for (double along : {12.0, 20.0}) {
            const double bx = along * ux, by = along * uy;
            const double length = along < 15 ? 7.0 : 5.0;
            for (double side : {-1.0, 1.0}) {
                const double b = a + side * kPi / 4;
                best = std::min(best, SegmentDistance(dx, dy, bx, by, bx + length * std::cos(b), by + length * std::sin(b)));
            }
        }
    }
    return best;
}

std::vector<Image> ParticleShapes() {
    std::vector<Image> shapes;
    // 1: a dot of 13 pixels at the centre.
    shapes.push_back(Shape([](int x, int y, double, double, double) {
        const int dx = x - 32, dy = y - 32;
        return dx * dx + dy * dy <= 4 ? 1.0 : 0.0;
    }));
    // 2: a filled disk.
    shapes.push_back(Shape([](int, int, double, double, double r) { return std::clamp(30.5 - r, 0.0, 1.0); }));
    // 3: a filled square of 58 x 58.
    shapes.push_back(Shape([](int x, int y, double, double, double) {
        return x >= 3 && x < 61 && y >= 3 && y < 61 ? 1.0 : 0.0;
    }));
    // 4: a horizontal bar.
    shapes.push_back(Shape([](int x, int y, double, double, double) {
        return x >= 2 && x < 62 && y >= 28 && y < 36 ? 1.0 : 0.0;
    }));
    // 5: a five-pointed star.
    shapes.push_back(Shape([](int, int, double dx, double dy, double) { return InStar(dx, dy) ? 1.0 : 0.0; }));
    // 6: a thin circle.
    shapes.push_back(Shape([](int, int, double, double, double r) { return 1.0 - std::fabs(r - 29.0) / 1.5; }));
    // 7: a thick ring fading towards the centre.
    shapes.push_back(Shape([](int, int, double, double, double r) {
        return r > 30.5 ? 0.0 : std::clamp((r - 12.0) / 18.0, 0.0, 1.0);
    }));
    // 8: a sphere fading towards the edge.
    shapes.push_back(Shape([](int, int, double, double, double r) { return 1.0 - r / 30.0; }));
    // 9: a flare: a bright centre and a faint halo.
    shapes.push_back(Shape([](int, int, double, double, double r) {
        return std::max(std::exp(-r * r / 40.0), 0.3 * (1.0 - r / 31.0));
    }));
    // 10: a spark of thin rays from the centre.
    shapes.push_back(Shape([](int, int, double dx, double dy, double r) {
        const double angle = std::atan2(dy, dx);
        const double ray = std::pow(std::fabs(std::cos(4.0 * angle)), 24.0);
        return std::max(ray * (1.0 - r / 31.0), std::exp(-r * r / 8.0));
    }));
    // 11: an explosion, a ragged cloudy blob.
    shapes.push_back(Shape([](int x, int y, double, double, double r) {
        const double edge = 20.0 + 10.0 * Cloudy(x, y, 11);
        return r > edge ? 0.0 : (0.6 + 0.4 * Cloudy(x * 2.0, y * 2.0, 12)) * std::min(1.0, (edge - r) / 4.0);
    }));
    // 12: a cloud, a faint cloudy blob (alpha at most 92).
    shapes.push_back(Shape([](int x, int y, double, double, double r) {
        return (92.0 / 255.0) * Cloudy(x, y, 21) * std::clamp(1.0 - r / 31.0, 0.0, 1.0);
    }));
    // 13: smoke, a soft blob.
    shapes.push_back(Shape([](int x, int y, double, double, double r) {
        return std::exp(-r * r / 300.0) * (0.7 + 0.3 * Cloudy(x, y, 31)) * std::clamp(31.0 - r, 0.0, 1.0);
    }));
    // 14: a six-armed snowflake.
    shapes.push_back(Shape([](int, int, double dx, double dy, double) { return 1.5 - Snowflake(dx, dy); }));
    return shapes;
}

// ------------------------------------------------------------------ the glyph sheet

// A 3 x 5 font for the printable ASCII characters (from the space): one octal digit per row from the top, the
// digit's bits left to right.
const char* const kGlyphs[95] = {
    "00000", "22202", "55000", "57575", "36236", "51245", "25253", "22000", "12221", "42224", "05250", "02720",
    "00024", "00700", "00002", "11244", "75557", "26227", "71747", "71717", "55711", "74717", "74757", "71111",
    "75757", "75711", "02020", "02024", "12421", "07070", "42124", "71202", "25743", "25755", "65656", "34443",
    "65556", "74647", "74644", "34553", "55755", "72227", "11152", "55655", "44447", "57555", "65555", "25552",
    "65644", "25563", "65655", "34216", "72222", "55557", "55552", "55575", "55255", "55222", "71247", "64446",
    "44211", "31113", "25000", "00007", "42000", "03553", "44656", "03443", "11353", "35743", "12722", "35316",
    "44655", "20222", "10116", "45655", "62227", "07755", "06555", "02552", "06564", "03531", "06544", "03636",
    "27223", "05553", "05552", "05577", "05255", "05316", "07247", "32623", "22222", "62326", "03600",
};

// A glyph's 3 x 5 bitmap doubled to 6 x 10, centred across its box of the sheet's table
// (gfx/debug_font_layout.h) and two pixels below its top.
void Glyph(Image& sheet, const DebugGlyph& box, const char* rows) {
    int first = 3, last = -1;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            if (((rows[row] - '0') & (4 >> column)) != 0) first = std::min(first, column), last = std::max(last, column);
    if (last < 0) return;
    const int x0 = box.x + (box.width - 2 * (last - first + 1)) / 2 - 2 * first, y0 = box.y + 2;
    for (int row = 0; row < 5; ++row) {
        const int bits = rows[row] - '0';
        for (int column = 0; column < 3; ++column) {
            if ((bits & (4 >> column)) == 0) continue;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) sheet.White(x0 + column * 2 + sx, y0 + row * 2 + sy, 1.0);
        }
    }
}

// A symbol filling a glyph's box; the shape is given on a 16 x 16 cell around its centre.
template <typename Inside>
void BoxShape(Image& sheet, const DebugGlyph& box, const Inside& inside) {
    const double scale = 15.0 / double(box.height);
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const double dx = (x + 0.5 - box.width / 2.0) * scale, dy = (y + 0.5 - box.height / 2.0) * scale;
            if (inside(dx, dy)) sheet.White(box.x + x, box.y + y, 1.0);
        }
}

Image GlyphSheet() {
    Image sheet(kDebugSheetWidth, kDebugSheetHeight);
    for (int c = 33; c < 127; ++c) Glyph(sheet, kDebugGlyphs.glyphs[c], kGlyphs[c - 32]);
    const DebugGlyph* g = kDebugGlyphs.glyphs;
    // 127: a circled C.
    BoxShape(sheet, g[127], [](double dx, double dy) {
        const double r = std::sqrt(dx * dx + dy * dy);
        const bool ring = r >= 6.0 && r < 7.5;
        const bool c = r >= 2.5 && r < 4.0 && dx < 1.5 * std::fabs(dy) + 0.5;
        return ring || c;
    });
    // 128 to 136: square, disk, triangle, cross, diamond, arrow right, arrow left, bar, frame.
    BoxShape(sheet, g[128], [](double dx, double dy) { return std::fabs(dx) < 6 && std::fabs(dy) < 6; });
    BoxShape(sheet, g[129], [](double dx, double dy) { return dx * dx + dy * dy < 36; });
    BoxShape(sheet, g[130], [](double dx, double dy) { return dy < 6 && dy > -6 && std::fabs(dx) < (dy + 6) / 2; });
    BoxShape(sheet, g[131], [](double dx, double dy) { return std::fabs(std::fabs(dx) - std::fabs(dy)) < 1.5 && std::fabs(dx) < 6; });
    BoxShape(sheet, g[132], [](double dx, double dy) { return std::fabs(dx) + std::fabs(dy) < 6.5; });
    BoxShape(sheet, g[133], [](double dx, double dy) { return dx > -5 && dx < 6 && std::fabs(dy) < (6 - dx) / 1.8; });
    BoxShape(sheet, g[134], [](double dx, double dy) { return dx < 5 && dx > -6 && std::fabs(dy) < (6 + dx) / 1.8; });
    BoxShape(sheet, g[135], [](double dx, double dy) { return std::fabs(dx) < 7 && std::fabs(dy) < 1.5; });
    BoxShape(sheet, g[136], [](double dx, double dy) {
        return std::max(std::fabs(dx), std::fabs(dy)) < 6.5 && std::max(std::fabs(dx), std::fabs(dy)) >= 5;
    });
    return sheet;
}

// ------------------------------------------------------------------ the arrow pointer

Image Arrow() {
    Image image(64, 64);
    // The pointer's outline, tip at (4, 4).
    const double px[] = {4, 4, 16, 24, 31, 26, 37};
    const double py[] = {4, 44, 34, 52, 49, 31, 31};
    auto inside = [&](double x, double y) {
        bool in = false;
        for (int i = 0, j = 6; i < 7; j = i++) {
            if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) in = !in;
        }
        return in;
    };
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (inside(cx, cy)) {
                // A black rim one pixel wide around a white body.
                const bool rim = !inside(cx - 1.5, cy) || !inside(cx + 1.5, cy) || !inside(cx, cy - 1.5) ||
                                 !inside(cx, cy + 1.5);
                const uint8_t v = rim ? 0 : 255;
                image.Set(x, y, v, v, v, 255);
            }
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_embedded_images OUTPUT.cpp\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> entries;
    Image white(kShape, kShape);
    for (int y = 0; y < kShape; ++y)
        for (int x = 0; x < kShape; ++x) white.Set(x, y, 255, 255, 255, 255);
    entries.push_back(Raw(white));
    for (const Image& shape : ParticleShapes()) entries.push_back(Raw(shape));
    entries.push_back(Raw(GlyphSheet()));
    std::vector<uint8_t> png;
    if (!Png(Arrow(), &png)) {
        std::fprintf(stderr, "make_embedded_images: the PNG could not be written\n");
        return 1;
    }
    entries.push_back(png);

    std::vector<uint8_t> table;
    PutU32(table, uint32_t(entries.size()));
    uint32_t offset = 256;
    std::vector<uint32_t> offsets;
    for (const auto& entry : entries) {
        offsets.push_back(offset);
        PutU32(table, uint32_t(entry.size()));
        PutU32(table, offset);
        offset = (offset + uint32_t(entry.size()) + 127u) & ~127u;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        table.resize(offsets[i], 0);
        table.insert(table.end(), entries[i].begin(), entries[i].end());
    }

    std::ofstream out(argv[1]);
    out << "// Written by make_embedded_images at build time: the engine's built-in image table.\n"
           "#include <cstddef>\n#include <cstdint>\n\n"
           "alignas(128) extern const uint8_t EmbeddedImageTable[] = {\n";
    for (size_t i = 0; i < table.size(); ++i) {
        out << unsigned(table[i]) << (i + 1 < table.size() ? "," : "");
        if (i % 32 == 31) out << "\n";
    }
    out << "};\nextern const size_t EmbeddedImageTableSize = " << table.size() << ";\n";
    return out ? 0 : 1;
}
