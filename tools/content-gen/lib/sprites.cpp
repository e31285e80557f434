// The generated sprites: simple shaded shapes, a few frames each, in the builder's sprite form.
#include <algorithm>
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {
namespace {

// One entry of the sprite list. ReadSprite fills and checks it, then DrawFrame and its helpers
// read it once per frame. Several fields matter to a single shape, and for "glyphs" and "labels"
// the frame count comes from the text instead of a "frames" value.
struct SpriteSpec {
    std::string name;
    int index = 0;
    int width = 32, height = 32;
    int frames = 1;
    double fps = 15;
    int originX = 0, originY = 0;
    std::string shape;
    uint32_t colour = 0xFFFFFF;
    bool faceRight = false;
    std::vector<int> mask;  // left, top, right, bottom; empty: the opaque area
    // The "glyphs" shape: one character a frame, so frame n shows glyphs[n].
    std::string glyphs;
    std::vector<int> spots;  // gamepad: the buttons' centres, x and y pairs
    std::vector<std::string> labels;  // the "labels" shape: one text a frame
    int fillAlpha = 230;              // box, icon and gamepad: the opacity of the filled inside
    std::string text;                 // title: the text drawn
    int scale = 1;                    // title: glyph pixels per cell pixel
    int pixelSize = kGlyphCells.pixelSize;  // glyphs: the face's pixels per em in the cells
};

// Both corners are inclusive, so x0 == x1 paints one column. The box is clipped to the image, and
// one whose corners are the wrong way round paints nothing; the drawing code below leans on both,
// for example for a mountain column that starts under its foot.
void FillRect(Image& image, int x0, int y0, int x1, int y1, uint32_t rgb, uint8_t alpha = 255) {
    for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); ++x) image.Set(x, y, rgb, alpha);
}

// A border one pixel thick, lying on the inclusive corners and so inside the box. It is drawn at
// FillRect's default full alpha, which keeps outlines opaque around a translucent fill.
void FrameRect(Image& image, int x0, int y0, int x1, int y1, uint32_t rgb) {
    FillRect(image, x0, y0, x1, y0, rgb);
    FillRect(image, x0, y1, x1, y1, rgb);
    FillRect(image, x0, y0, x0, y1, rgb);
    FillRect(image, x1, y0, x1, y1, rgb);
}

// Ellipse inside the box (inclusive corners), filled, with a darker rim.
void FillEllipse(Image& image, int x0, int y0, int x1, int y1, uint32_t rgb, uint32_t rim) {
    // 64-bit, because the products below reach w * w * h * h, about 2^40 for a 1024 by 1024
    // sprite.
    const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // (2dx)^2/w^2 + (2dy)^2/h^2 <= 1 in integers, sampled at pixel centres
            const int64_t dx = 2 * (x - x0) + 1 - w, dy = 2 * (y - y0) + 1 - h;
            // Doubling the distances keeps pixel centres whole numbers, so even widths stay
            // symmetric. In a 10 by 10 box, the pixel at x = 9, y = 5 has dx = 9 and dy = 1: lhs
            // is 8200 against an rhs of 10000, so it is inside. The corner pixel gives 16200 and
            // is skipped.
            const int64_t lhs = dx * dx * h * h + dy * dy * w * w, rhs = w * w * h * h;
            if (lhs > rhs) continue;
            // The rim starts at 70 per cent of the squared radius, about 84 per cent of the way
            // out. In the 10 by 10 box's middle row, dx = 9 gives 8200 and is rim, while dx = 7
            // gives 5000 and is fill.
            const bool edge = lhs * 100 > rhs * 70;
            image.Set(x, y, edge ? rim : rgb);
        }
    }
}

// All parts are placed as fractions of the frame, with minimums of one pixel so that small sprites
// keep their legs and eye. For 32 by 32 the head spans rows 4 to 14, the body 10 to 26 and the
// legs 27 to 31. The head is drawn after the body because they overlap.
void DrawFigure(Image& image, const SpriteSpec& s, int frame) {
    const int w = s.width, h = s.height;
    const uint32_t body = s.colour, dark = Shade(s.colour, 55), light = Shade(s.colour, 130);
    const int legH = std::max(1, h / 6);
    const int top = std::max(0, h / 8);
    // body and head
    FillRect(image, w / 5, top + h / 5, w - 1 - w / 5, h - 1 - legH, body);
    FrameRect(image, w / 5, top + h / 5, w - 1 - w / 5, h - 1 - legH, dark);
    FillEllipse(image, w / 4, top, w - 1 - w / 4, top + h / 3, light, dark);
    // the eye on the facing side
    const int eyeX = s.faceRight ? w - 1 - w / 4 - std::max(1, w / 8) : w / 4 + std::max(1, w / 16);
    FillRect(image, eyeX, top + h / 8, eyeX + std::max(1, w / 10), top + h / 8 + std::max(1, h / 12), 0x101010);
    // a stripe that moves with the frame, so the animation shows
    if (s.frames > 1) {
        // The rows the stripe may travel, leaving out the body's outline. At height 32 the span is
        // 14, so four frames put the stripe on rows 11, 14, 18 and 21. As frame is below s.frames,
        // the offset stays below the span.
        const int span = std::max(1, h - 1 - legH - (top + h / 5) - 2);
        const int y = top + h / 5 + 1 + (frame * span) / s.frames;
        FillRect(image, w / 5 + 1, y, w - 2 - w / 5, y, light);
    }
    // legs stepping
    const int shift = (s.frames > 1 && frame % 2 == 1) ? std::max(1, w / 16) : 0;
    FillRect(image, w / 4 + shift, h - legH, w / 4 + std::max(1, w / 8) + shift, h - 1, dark);
    FillRect(image, w - 1 - w / 4 - std::max(1, w / 8) - shift, h - legH, w - 1 - w / 4 - shift, h - 1, dark);
}

void DrawBlock(Image& image, const SpriteSpec& s, int frame) {
    const uint32_t dark = Shade(s.colour, 55), light = Shade(s.colour, 130);
    FillRect(image, 0, 0, s.width - 1, s.height - 1, s.colour);
    FrameRect(image, 0, 0, s.width - 1, s.height - 1, dark);
    FillRect(image, 1, 1, s.width - 2, 1, light);
    // cracks grow with the frame
    Noise noise(HashText(s.name));
    for (int i = 0; i < frame * 3; ++i) {
        const int x = noise.Range(1, s.width - 2), y = noise.Range(1, s.height - 2);
        // A crack is up to three pixels tall and stops at height - 2, which leaves the bottom
        // border whole.
        FillRect(image, x, y, x, std::min(s.height - 2, y + 2), dark);
    }
}

// A short text centred in the frame, glyph cell by glyph cell, in the sprite's colour.
bool DrawLabel(Image& image, const SpriteSpec& s, int frame, std::string* error) {
    // The index is valid because ReadSprite sets the frame count to the number of labels.
    const std::string& text = s.labels[size_t(frame)];
    // Not negative, as ReadSprite refuses a label wider than the frame or a frame lower than a
    // glyph cell. The text is laid out byte by byte, one cell each.
    const int left = (s.width - int(text.size()) * kGlyphCells.width) / 2;
    const int top = (s.height - kGlyphCells.height) / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        Image cell;
        if (!RenderGlyphCell(kGlyphCells.face, kGlyphCells.pixelSize, uint8_t(text[i]), kGlyphCells.width,
                             kGlyphCells.height, kGlyphCells.penX, kGlyphCells.baseline, &cell, error))
            return false;
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x)
                if (cell.Alpha(x, y) != 0)
                    image.Set(left + int(i) * kGlyphCells.width + x, top + y, s.colour, cell.Alpha(x, y));
    }
    return true;
}

// A title: the text in the glyph cells, each cell pixel a `scale` square, centred, over a shadow one
// cell pixel down and right, so it reads over stars and backdrops alike.
bool DrawTitle(Image& image, const SpriteSpec& s, std::string* error) {
    const int k = s.scale, cellW = kGlyphCells.width * k;
    const int left = (s.width - int(s.text.size()) * cellW) / 2, top = (s.height - kGlyphCells.height * k) / 2;
    const uint32_t shadow = Shade(s.colour, 30);
    // The whole shadow is drawn before the front text, so no letter is darkened by a neighbour's
    // shadow. Both passes render the same cells and differ in offset and colour.
    for (const bool front : {false, true}) {
        for (size_t i = 0; i < s.text.size(); ++i) {
            Image cell;
            if (!RenderGlyphCell(kGlyphCells.face, kGlyphCells.pixelSize, uint8_t(s.text[i]), kGlyphCells.width,
                                 kGlyphCells.height, kGlyphCells.penX, kGlyphCells.baseline, &cell, error))
                return false;
            // The centring above counts the front text alone; the shadow is then pushed k pixels
            // right and down. At scale 3, cell pixel (2, 0) of the first front letter becomes the
            // 3 by 3 square that starts at left + 6, top.
            const int x0 = left + int(i) * cellW + (front ? 0 : k), y0 = top + (front ? 0 : k);
            for (int y = 0; y < cell.height; ++y)
                for (int x = 0; x < cell.width; ++x)
                    if (cell.Alpha(x, y) != 0)
                        FillRect(image, x0 + x * k, y0 + y * k, x0 + x * k + k - 1, y0 + y * k + k - 1,
                                 front ? s.colour : shadow, cell.Alpha(x, y));
        }
    }
    return true;
}

// A solid triangle pointing right (the cursor), its tip at the right edge's middle, with a rim.
void DrawArrow(Image& image, const SpriteSpec& s) {
    const int w = s.width, h = s.height;
    for (int x = 0; x < w; ++x) {
        // Falls linearly from h / 2 at the left edge to 0 at the tip: for 9 by 9, 4 at x = 0 and 0
        // at x = 8. The max avoids a division by zero when the sprite is one pixel wide.
        const int half = (h / 2) * (w - 1 - x) / std::max(1, w - 1);  // the column's half height
        // The two different halves of h make even heights symmetric. With h = 8 the left column
        // runs from 0 to 7, and at the tip y0 = 4 and y1 = 3, so the fill paints nothing and the
        // two rim pixels below form a tip two pixels high.
        const int y0 = h / 2 - half, y1 = (h - 1) / 2 + half;
        FillRect(image, x, y0, x, y1, s.colour);
        image.Set(x, y0, Shade(s.colour, 55));
        image.Set(x, y1, Shade(s.colour, 55));
    }
    // Closes the rim along the flat left side, over the fill the loop put there.
    FillRect(image, 0, 0, 0, h - 1, Shade(s.colour, 55));
}

// A lamp of a level gauge: frame 0 lit (the colour, a bright centre), any other frame dark (a dim
// inside in the rim), so lit and dark segments tell apart at a glance.
void DrawLamp(Image& image, const SpriteSpec& s, int frame) {
    const int w = s.width, h = s.height;
    if (frame == 0) {
        FillRect(image, 0, 0, w - 1, h - 1, s.colour);
        // The bright centre is inset by a quarter on each side: columns 4 to 11 of a lamp 16 wide.
        FillRect(image, w / 4, h / 4, w - 1 - w / 4, h - 1 - h / 4, Shade(s.colour, 160));
    } else {
        FillRect(image, 0, 0, w - 1, h - 1, Shade(s.colour, 20));
    }
    FrameRect(image, 0, 0, w - 1, h - 1, Shade(s.colour, frame == 0 ? 60 : 45));
}

// An elliptical rim, open inside, with a spark that runs round it frame by frame: the glows that
// stand over another sprite.
void DrawRing(Image& image, const SpriteSpec& s, int frame) {
    // The inner ellipse is 4 smaller both ways but shares the centre, since dx and dy below are
    // measured from the full frame. That leaves a rim two pixels thick at the sides: at width 32,
    // columns 0 and 1 of the middle rows are rim and column 2 is open. The minimum of 1 keeps tiny
    // rings valid.
    const int64_t w = s.width, h = s.height, iw = std::max<int64_t>(1, w - 4), ih = std::max<int64_t>(1, h - 4);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const int64_t dx = 2 * x + 1 - w, dy = 2 * y + 1 - h;
            const bool outside = dx * dx * h * h + dy * dy * w * w > w * w * h * h;
            const bool inside = dx * dx * ih * ih + dy * dy * iw * iw <= iw * iw * ih * ih;
            if (!outside && !inside) image.Set(x, y, s.colour, 200);
        }
    }
    // eight points round the rim, cos and sin in hundredths
    static const int kDirections[8][2] = {{100, 0}, {71, 71}, {0, 100}, {-71, 71}, {-100, 0}, {-71, -71}, {0, -100}, {71, -71}};
    // Spreads one full turn over the frames: four frames use entries 0, 2, 4 and 6, which are
    // right, bottom, left and top because y grows downwards. With 16 frames each point is held for
    // two.
    const int* d = kDirections[(frame * 8 / std::max(1, s.frames)) % 8];
    // The radius is 2 short of half the frame, to make room for the 3 by 3 spark. At width 32 the
    // rightmost centre is 30, covering columns 29 to 31.
    const int cx = s.width / 2 + d[0] * (s.width / 2 - 2) / 100, cy = s.height / 2 + d[1] * (s.height / 2 - 2) / 100;
    FillRect(image, cx - 1, cy - 1, cx + 1, cy + 1, Shade(s.colour, 150));
}

// White with a black outline whatever the sprite's colour. The bottom 8 rows are kept for the
// tail, so the body ends above them.
void DrawBalloon(Image& image, const SpriteSpec& s) {
    const int tail = 8;
    FillRect(image, 0, 0, s.width - 1, s.height - 1 - tail, 0xFFFFFF);
    FrameRect(image, 0, 0, s.width - 1, s.height - 1 - tail, 0x000000);
    // The tail narrows downwards against a straight left side: its top row covers columns 6 to 10,
    // its last row column 6 alone.
    for (int i = 0; i < tail; ++i) FillRect(image, 6, s.height - tail + i, 6 + (tail - i) / 2, s.height - tail + i, 0xFFFFFF);
    FillRect(image, 5, s.height - tail, 5, s.height - 1, 0x000000);
}

// Painted back to front: sky, stars, disc, ground. The later steps cover stars that fall behind
// them, so the order matters.
void DrawBackdrop(Image& image, const SpriteSpec& s) {
    // The shade rises from 40 at the top towards 100 at the bottom; at height 240, row 120 gets
    // 70.
    for (int y = 0; y < s.height; ++y) FillRect(image, 0, y, s.width - 1, y, Shade(0x102050, 40 + 60 * y / s.height));
    Noise noise(HashText(s.name));
    // One star for each 200 pixels of area, so 384 in a 320 by 240 frame. Some may land on the
    // same pixel.
    for (int i = 0; i < s.width * s.height / 200; ++i) {
        // One draw per declarator: the order of a call's arguments is the compiler's choice.
        const int x = noise.Range(0, s.width - 1), y = noise.Range(0, s.height - 1);
        image.Set(x, y, 0xFFFFFF);
    }
    // At height 240 the disc has radius 60 around row 80, so it spans rows 20 to 140 and stays
    // clear of the ground, which starts at row 180.
    const int r = s.height / 4;
    FillEllipse(image, s.width / 2 - r, s.height / 3 - r, s.width / 2 + r, s.height / 3 + r, s.colour, Shade(s.colour, 60));
    FillRect(image, 0, s.height * 3 / 4, s.width - 1, s.height - 1, 0x707070);
}

// The parallax layers of the level rooms: transparent except for their own band.
void DrawLayer(Image& image, const SpriteSpec& s) {
    // Seeded by the sprite's name, so a layer comes out the same on each run while layers with
    // other names differ. Adding or reordering draws in a branch changes all that follows in it.
    Noise noise(HashText(s.name));
    const int w = s.width, h = s.height;
    if (s.shape == "floor") {
        // The band is the bottom 72 rows, its shade going from 70 at its top to 93 at the last
        // row.
        for (int y = h - 72; y < h; ++y) FillRect(image, 0, y, w - 1, y, Shade(0x8a8a90, 70 + (y - (h - 72)) / 3));
        for (int i = 0; i < 120; ++i) {
            const int x = noise.Range(0, w - 1), y = noise.Range(h - 72, h - 1);
            image.Set(x, y, 0x5a5a60);
        }
    } else if (s.shape == "craters") {
        for (int i = 0; i < 5; ++i) {
            const int cx = noise.Range(16, w - 16), rx = noise.Range(8, 24), cy = noise.Range(h - 110, h - 90);
            // A third as tall as wide, for a flat look: rx = 24 gives 49 by 17 pixels. The lowest
            // crater ends at h - 82, above the band that "floor" fills.
            FillEllipse(image, cx - rx, cy - rx / 3, cx + rx, cy + rx / 3, 0x6a6a70, 0x4a4a50);
        }
    } else if (s.shape == "mountains") {
        int peak = noise.Range(h / 3, h / 2);
        for (int x = 0; x < w; ++x) {
            if (x % 40 == 0) peak = noise.Range(h / 3, h / 2 + 20);
            // Peaks stand 40 columns apart. d is 20 where a slot begins and 0 in its middle, so
            // the outline drops 2 rows a column, from the peak at x % 40 == 20 to 40 rows lower at
            // the slot's start. That middle column is also drawn lighter, as a ridge.
            const int d = std::abs((x % 40) - 20);
            const int top = peak + d * 2;
            FillRect(image, x, top, x, h - 60, Shade(0x505468, 80 + (x % 40 == 20 ? 20 : 0)));
        }
    } else if (s.shape == "element_stuffs") {
        for (int i = 0; i < 4; ++i) {
            // The margins leave room for the head, which reaches 4 pixels left and 6 right of x.
            // The red dot sits above it with one empty row between.
            const int x = noise.Range(10, w - 20), y = h - 80 - noise.Range(0, 20);
            FillRect(image, x, y - 30, x + 2, y, 0x909098);
            FillRect(image, x - 4, y - 34, x + 6, y - 30, 0xb0b0b8);
            image.Set(x + 1, y - 36, 0xff4040);
        }
    } else {  // stars over the top half, a starfield over the whole height
        const int bottom = s.shape == "starfield" ? h - 1 : h / 2, count = s.shape == "starfield" ? 120 : 60;
        for (int i = 0; i < count; ++i) {
            // The varying alpha makes some stars fainter than others.
            const int x = noise.Range(0, w - 1), y = noise.Range(0, bottom), alpha = noise.Range(120, 255);
            image.Set(x, y, 0xFFFFFF, uint8_t(alpha));
        }
    }
}

// Starts from a new image of the sprite's size, replacing what *out held, then picks the painter
// by shape. ReadSprite doesn't check the shape's name, so an unknown one is reported here, on the
// sprite's first frame. The glyph, label and title shapes can also fail while rendering text.
bool DrawFrame(const SpriteSpec& s, int frame, Image* out, std::string* error) {
    Image& image = *out;
    image = Image(s.width, s.height);
    const uint32_t dark = Shade(s.colour, 55), light = Shade(s.colour, 130);
    if (s.shape == "figure") {
        DrawFigure(image, s, frame);
    } else if (s.shape == "ellipse") {
        // Odd frames are one pixel smaller on each side and lighter, so the ellipse pulses. Widths
        // of 4 or less keep their full size.
        const int inset = (s.frames > 1 && frame % 2 == 1 && s.width > 4) ? 1 : 0;
        FillEllipse(image, inset, inset, s.width - 1 - inset, s.height - 1 - inset, frame % 2 ? light : s.colour, dark);
    } else if (s.shape == "block") {
        DrawBlock(image, s, frame);
    } else if (s.shape == "box" || s.shape == "icon") {
        FillRect(image, 0, 0, s.width - 1, s.height - 1, s.shape == "box" ? Shade(s.colour, 40) : s.colour,
                 uint8_t(s.fillAlpha));
        FrameRect(image, 0, 0, s.width - 1, s.height - 1, light);
        // A bar that grows with the frame, from one column at x = 2 to column width - 3 in the
        // last frame. At width 37 with five frames its right end is 2, 10, 18, 26 and 34.
        if (s.frames > 1) FillRect(image, 2, 2, 2 + frame * (s.width - 5) / std::max(1, s.frames - 1), 3, 0xFFFFFF);
    } else if (s.shape == "gamepad") {
        FillRect(image, 0, 0, s.width - 1, s.height - 1, Shade(s.colour, 40), uint8_t(s.fillAlpha));
        FrameRect(image, 0, 0, s.width - 1, s.height - 1, light);
        for (size_t i = 0; i + 1 < s.spots.size(); i += 2)
            FillEllipse(image, s.spots[i] - 3, s.spots[i + 1] - 3, s.spots[i] + 3, s.spots[i + 1] + 3, light, dark);
    } else if (s.shape == "ring") {
        DrawRing(image, s, frame);
    } else if (s.shape == "title") {
        return DrawTitle(image, s, error);
    } else if (s.shape == "arrow") {
        DrawArrow(image, s);
    } else if (s.shape == "lamp") {
        DrawLamp(image, s, frame);
    } else if (s.shape == "balloon") {
        DrawBalloon(image, s);
    } else if (s.shape == "backdrop") {
        DrawBackdrop(image, s);
    } else if (s.shape == "flat") {
        FillRect(image, 0, 0, s.width - 1, s.height - 1, s.colour);
    } else if (s.shape == "scanlines") {
        // Odd rows alone, at a quarter of full opacity; the even rows stay untouched.
        for (int y = 1; y < s.height; y += 2) FillRect(image, 0, y, s.width - 1, y, s.colour, 64);
    } else if (s.shape == "glyphs") {
        const unsigned char c = uint8_t(s.glyphs[size_t(frame)]);
        // The frame itself is the glyph cell, so its size comes from the sprite and the sprite's
        // own pixel size applies. Labels and titles use the common cell size instead.
        return RenderGlyphCell(kGlyphCells.face, s.pixelSize, c, s.width, s.height, kGlyphCells.penX,
                               kGlyphCells.baseline, out, error);
    } else if (s.shape == "labels") {
        return DrawLabel(image, s, frame, error);
    } else if (s.shape == "floor" || s.shape == "craters" || s.shape == "mountains" ||
               s.shape == "element_stuffs" || s.shape == "stars" || s.shape == "starfield") {
        DrawLayer(image, s);
    } else {
        *error = "unknown shape '" + s.shape + "'";
        return false;
    }
    return true;
}

// Turns one JSON entry into a SpriteSpec and checks what the painters rely on. Reading goes on
// after a failure and the result is decided by r.Ok() at the end; checks on derived values ask
// r.Ok() first, so they don't run on fields that already failed. Size is read early because later
// checks and the origin words depend on it.
bool ReadSprite(json_object* entry, const std::string& where, SpriteSpec* s, std::string* error) {
    SpecReader r(entry, where, error);
    s->name = r.Str("name");
    s->index = r.Int("index", 0, 0, 65535, true);
    const std::vector<int> size = r.Ints("size", 2, true);
    if (size.size() == 2) s->width = size[0], s->height = size[1];
    if (r.Ok() && (s->width < 1 || s->height < 1 || s->width > 1024 || s->height > 1024)) r.Fail("size", "1 to 1024 each");
    s->shape = r.Str("shape");
    if (s->shape == "glyphs") {
        s->glyphs = r.Str("glyphs");
        s->frames = int(s->glyphs.size());
        if (r.Ok() && s->frames == 0) r.Fail("glyphs", "empty");
        s->pixelSize = r.Int("pixel_size", kGlyphCells.pixelSize, 6, kGlyphCells.pixelSize);
    } else if (s->shape == "labels") {
        // "100 150 200": one frame per word, each word fitting the frame in glyph cells
        const std::string labels = r.Str("labels");
        size_t start = 0;
        while (start < labels.size()) {
            // A missing space gives npos, which min turns into the text's length, so the last word
            // is taken too. "100 150" yields 0 to 3, then 4 to 7. Repeated spaces give end ==
            // start and add no label.
            const size_t end = std::min(labels.find(' ', start), labels.size());
            if (end > start) s->labels.push_back(labels.substr(start, end - start));
            start = end + 1;
        }
        s->frames = int(s->labels.size());
        if (r.Ok() && s->frames == 0) r.Fail("labels", "empty");
        for (const std::string& label : s->labels)
            if (r.Ok() &&
                (int(label.size()) * kGlyphCells.width > s->width || kGlyphCells.height > s->height))
                r.Fail("labels", "'" + label + "' does not fit the frame");
    } else {
        s->frames = r.Int("frames", 1, 1, 64);
    }
    s->fps = r.Real("fps", 15, 0, 60);
    s->fillAlpha = r.Int("fill_alpha", 230, 0, 255);
    if (s->shape == "title") {
        s->text = r.Str("text");
        s->scale = r.Int("scale", 1, 1, 16);
        // Besides the text, one more cell pixel (`scale` image pixels) is asked for each way, on
        // account of the shadow.
        if (r.Ok() && (s->text.empty() || int(s->text.size()) * kGlyphCells.width * s->scale + s->scale > s->width ||
                       kGlyphCells.height * s->scale + s->scale > s->height))
            r.Fail("text", "'" + s->text + "' does not fit the frame at scale " + std::to_string(s->scale));
    }
    const int64_t colour = ParseColour(r.Str("colour", "#ffffff"));
    if (colour < 0) r.Fail("colour", "expected #rrggbb");
    // A colour that failed to parse is negative; 0 stands in until r.Ok() rejects the entry.
    s->colour = uint32_t(colour < 0 ? 0 : colour);
    const std::string face = r.Str("face", "left");
    if (face != "left" && face != "right") r.Fail("face", "expected \"left\" or \"right\"");
    s->faceRight = face == "right";
    json_object* origin = r.Member("origin");
    // The origin is either a pair of numbers or a word, with "centre" as the default. For 32 by
    // 32, "centre" gives (16, 16) and "bottom" (16, 32), which is one row below the last.
    if (origin != nullptr && json_object_is_type(origin, json_type_array)) {
        const std::vector<int> xy = r.Ints("origin", 2);
        if (xy.size() == 2) s->originX = xy[0], s->originY = xy[1];
    } else {
        const std::string kind = r.Str("origin", "centre");
        if (kind == "centre") s->originX = s->width / 2, s->originY = s->height / 2;
        else if (kind == "bottom") s->originX = s->width / 2, s->originY = s->height;
        else if (kind == "topleft") s->originX = 0, s->originY = 0;
        else r.Fail("origin", "expected \"centre\", \"bottom\", \"topleft\" or [x, y]");
    }
    if (s->shape == "gamepad") {
        // Buttons are discs 7 pixels across, so a centre needs 3 pixels on each side. At width 64
        // the allowed x runs from 3 (columns 0 to 6) to 60 (columns 57 to 63).
        s->spots = r.Ints("spots", 12, true);
        for (size_t i = 0; i + 1 < s->spots.size(); i += 2)
            if (s->spots[i] < 3 || s->spots[i + 1] < 3 || s->spots[i] > s->width - 4 || s->spots[i + 1] > s->height - 4)
                r.Fail("spots", "each button must lie 3 pixels inside the frame");
    }
    // All four edges are inclusive, so right may be at most width - 1 and a mask of one pixel has
    // left == right. Without a mask the list stays empty and WriteSprites leaves it out.
    s->mask = r.Ints("mask", 4);
    if (s->mask.size() == 4 && (s->mask[0] < 0 || s->mask[1] < 0 || s->mask[2] >= s->width || s->mask[3] >= s->height ||
                                s->mask[0] > s->mask[2] || s->mask[1] > s->mask[3]))
        r.Fail("mask", "must lie inside the frame");
    return r.Ok();
}

}  // namespace

// Handles the sprites one at a time and stops at the first failure; files already written stay on
// disk. A sprite's JSON is written after all its images, so it names frames that have been
// written.
bool WriteSprites(json_object* sprites, const std::string& specFile, const std::string& outDir, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(outDir) / "sprites";
    for (size_t i = 0; i < json_object_array_length(sprites); ++i) {
        SpriteSpec s;
        const std::string where = specFile + ": sprites[" + std::to_string(i) + "]";
        if (!ReadSprite(json_object_array_get_idx(sprites, i), where, &s, error)) return false;
        std::vector<std::string> frameNames;
        for (int f = 0; f < s.frames; ++f) {
            Image image;
            std::vector<uint8_t> png;
            // Drawing and encoding errors don't say which sprite they belong to, so the entry's
            // place and name are put in front. ReadSprite is given the place itself.
            if (!DrawFrame(s, f, &image, error) || !EncodePng(image, &png, error)) {
                *error = where + " (" + s.name + "): " + *error;
                return false;
            }
            frameNames.push_back(s.name + "_" + std::to_string(f) + ".png");
            if (!WriteFileBytes((folder / frameNames.back()).string(), png.data(), png.size(), error)) return false;
        }
        // Built by hand as a JSON array, such as ["a_0.png", "a_1.png"], and passed through Raw so
        // that it isn't quoted as a string. The order is the order of play.
        std::string frames = "[";
        for (size_t f = 0; f < frameNames.size(); ++f) frames += (f ? ", " : "") + JsonText::Quote(frameNames[f]);
        frames += "]";
        JsonText json;
        json.Int("index", s.index).Raw("frames", frames).Raw("origin", JsonText::Ints({s.originX, s.originY}));
        json.Number("speed", s.fps).Str("speed_type", "fps");
        if (!s.mask.empty()) json.Raw("mask", "{\"kind\": \"rectangle\", \"box\": " + JsonText::Ints(s.mask) + "}");
        if (!WriteFileText((folder / (s.name + ".json")).string(), json.Text(), error)) return false;
    }
    return true;
}

}  // namespace contentgen
