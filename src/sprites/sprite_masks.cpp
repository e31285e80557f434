// Collision masks (one bit a pixel, bit 7 the leftmost pixel of a byte, rows of (width + 7) / 8 bytes)
// and the precise tests the collision code calls once two boxes overlap. The tests read masks in
// place, allocate nothing and stop at the first hit.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/runtime/value_operators.h"
#include "gfx/bitmap32.h"
#include "sprites/sprite.h"

namespace {

constexpr float kPi = 3.1415927f;

// The C++ remainder takes the sign of the frame, so negative frames need the extra step: frame -1
// of 4 gives -1, then 3. The count must not be zero; GetMask checks that before calling.
int WrapIndex(int frame, int count) {
    int i = frame % count;
    return i < 0 ? i + count : i;
}

// Works on the unrounded position, because a cast to int would turn -0.5 into 0 and let it pass.
// The far edges are excluded, so a width of 16 accepts 15.9 and refuses 16.
bool Inside(float lx, float ly, int w, int h) {
    return lx >= 0.0f && ly >= 0.0f && lx < static_cast<float>(w) && ly < static_cast<float>(h);
}

// How one placed sprite maps world points to its local pixels.
struct Placement {
    // s and c are the sine and cosine of the negated drawing angle. They are read only when
    // rotated is set.
    float px, py, xScale, yScale, xOrigin, yOrigin, s, c;
    bool rotated;
    // Undoes the drawing transform in reverse order: remove the position, rotate back, divide by
    // the scale, add the origin. At 90 degrees s is -1 and c is 0, so a point 5 above the position
    // (dx 0, dy -5) lands 5 pixels right of the origin. Scales must not be zero; both users return
    // early on that.
    void Map(float x, float y, float* lx, float* ly) const {
        const float dx = x - px, dy = y - py;
        if (rotated) {
            *lx = (dy * s + dx * c) / xScale + xOrigin;
            *ly = (dy * c - dx * s) / yScale + yOrigin;
        } else {
            *lx = dx / xScale + xOrigin;
            *ly = dy / yScale + yOrigin;
        }
    }
};

// Tolerance shared with script value comparisons, used here to decide whether a scale counts as 1
// or an angle as 0.
float Epsilon() {
    return static_cast<float>(RValue_ComparisonEpsilon());
}

// Adding 32768 makes the value positive, where truncation equals floor: -0.5 becomes 32767.5, then
// 32767, then -1. This holds from -32768 upwards; below that the sum is negative and truncation
// rounds up.
int Floor32768(float v) {
    return static_cast<int>(std::trunc(v + 32768.0f)) - 32768;
}
// Mirror of the floor above: 2.25 becomes 32765.75, then 32765, giving 3. It holds for values up
// to 32768.
int Ceil32768(float v) {
    return 32768 - static_cast<int>(std::trunc(32768.0f - v));
}

}  // namespace

// Masks built at run time take precedence over those from the data file. Without masksPerFrame
// every frame shares the first mask. Null means there is no mask, which TestMaskBit reads as
// solid. The result points into the sprite's storage, so a pointer to an owned mask dangles after
// FreeMasks.
const uint8_t* CSprite::GetMask(int frame) const {
    if (ownedMaskCount > 0 && ownedMasks != nullptr) {
        return ownedMasks[masksPerFrame ? WrapIndex(frame, ownedMaskCount) : 0].bits;
    }
    if (fileMasks != nullptr && fileMaskCount > 0) {
        const int i = masksPerFrame ? WrapIndex(frame, fileMaskCount) : 0;
        // File masks lie back to back without headers, so frame i starts i * MaskBytes() bytes in.
        return fileMasks + static_cast<size_t>(i) * static_cast<size_t>(MaskBytes());
    }
    return nullptr;
}

// A null mask counts every pixel as set. Otherwise the caller must have checked that x and y lie
// in the frame, as nothing is checked here. For x 10, y 2 and width 20 a row takes 3 bytes, so the
// test reads byte 2 * 3 + 1 = 7 with bit 0x80 >> 2 = 0x20.
bool CSprite::TestMaskBit(int x, int y, const uint8_t* mask, int width) {
    if (mask == nullptr) return true;
    const int row = (width + 7) / 8;
    return (mask[static_cast<size_t>(y) * row + x / 8] & (0x80 >> (x % 8))) != 0;
}

// Releases only the masks built here; file masks are left alone. Clearing the flag and count makes
// a second call do nothing and lets GetMask fall back to the file masks.
void CSprite::FreeMasks() {
    if (!masksOwned) return;
    for (int32_t i = 0; i < ownedMaskCount; ++i) delete[] ownedMasks[i].bits;
    delete[] ownedMasks;
    ownedMasks = nullptr;
    ownedMaskCount = 0;
    masksOwned = false;
}

// Bits are only ever OR-ed into the target, so it must arrive zeroed and hold MaskBytes() bytes.
// The shape is drawn first and the other mask, when given, is merged on top.
void CSprite::BuildMask(const uint8_t* other, uint8_t* target, const CBitmap32* bitmap, int shape) const {
    const int row = MaskRowBytes(), bytes = MaskBytes();
    auto set = [&](int x, int y) {
        // Pixels outside the sprite are dropped here, so the shape loops may run over a box that
        // reaches past the frame.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        const int at = y * row + x / 8;
        if (at >= 0 && at < bytes) target[at] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    if (shape == kMaskPrecise && bitmap != nullptr) {
        // The bitmap may differ in size from the sprite, so only the area common to both is read.
        const int w = std::min(width, bitmap->width), h = std::min(height, bitmap->height);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Alpha sits in the top byte of a pixel, and any alpha above 0 sets the bit. The
                // bitmap's own width is the row stride here, not the sprite's.
                if ((bitmap->pixels[static_cast<size_t>(y) * bitmap->width + x] >> 24) != 0) set(x, y);
            }
        }
    } else if (shape == kMaskEllipse || shape == kMaskDiamond) {
        const float l = bbox.left, t = bbox.top, r = bbox.right, b = bbox.bottom;
        const float cx = (l + r) / 2, cy = (t + b) / 2;
        // The half pixel makes the radius reach the outer edge of the border pixels. A box from 0
        // to 3 has centre 1.5 and radius 2, so pixel 0 gives u = -0.75. Without it u would be -1,
        // and the strict comparison below would lose the outermost columns and rows.
        const float rx = cx - l + 0.5f, ry = cy - t + 0.5f;
        if (rx > 0 && ry > 0) {
            for (int x = static_cast<int>(l); static_cast<float>(x) <= r; ++x) {
                for (int y = static_cast<int>(t); static_cast<float>(y) <= b; ++y) {
                    const float u = (static_cast<float>(x) - cx) / rx, v = (static_cast<float>(y) - cy) / ry;
                    const bool in = shape == kMaskEllipse ? u * u + v * v < 1.0f : std::fabs(u) + std::fabs(v) < 1.0f;
                    if (in) set(x, y);
                }
            }
        }
    }
    if (other != nullptr) {
        for (int i = 0; i < bytes; ++i) target[i] |= other[i];
    }
}

// Sets the box by mode first and builds the masks last, because ellipse and diamond masks are
// drawn inside the new box. Vector and skeleton sprites are left unchanged.
void CSprite::SetCollisionMask(bool separate, int mode, SpriteBox box, int shape, uint32_t tolerance) {
    if (kind == kSpriteVector || kind == kSpriteSkeleton) return;
    FreeMasks();
    if (entries != nullptr && !entriesOwned) return;  // data-file sprites keep their masks and box
    bboxMode = mode;
    if (mode == kBBoxFullImage) {
        // Box edges are inclusive pixel positions, so a 32 pixel wide image gets 0 to 31.
        bbox = SpriteBox{0, 0, float(width - 1), float(height - 1)};
    } else if (mode == kBBoxManual) {
        bbox = SpriteBox{std::clamp(box.left, 0.0f, float(width - 1)), std::clamp(box.top, 0.0f, float(height - 1)),
                         std::clamp(box.right, 0.0f, float(width - 1)), std::clamp(box.bottom, 0.0f, float(height - 1))};
    } else if (mode == kBBoxAutomatic) {
        // Starts inside out, so the first pixel that passes sets all four edges. The box grows
        // over all frames with a bitmap and is shared by them.
        SpriteBox b{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool any = false;
        for (int32_t f = 0; f < bitmapCount && f < frameCount; ++f) {
            const CBitmap32* bm = bitmaps[f];
            for (int y = 0; y < bm->height; ++y) {
                for (int x = 0; x < bm->width; ++x) {
                    // The alpha is compared while still in the top byte, so the tolerance must be
                    // scaled the same way. A tolerance of 0x10000000 skips alpha values up to 16,
                    // and 0 skips only fully transparent pixels.
                    if (((bm->pixels[static_cast<size_t>(y) * bm->width + x] >> 24) << 24) <= tolerance) continue;
                    any = true;
                    b.left = std::min(b.left, float(x));
                    b.top = std::min(b.top, float(y));
                    b.right = std::max(b.right, float(x));
                    b.bottom = std::max(b.bottom, float(y));
                }
            }
        }
        // When no pixel passed, b is still inside out and must not be stored, so the default box
        // takes its place.
        bbox = any && frameCount > 0 ? b : SpriteBox{};
        // Owned entries are trimmed to each frame's pixels (any alpha above 0, whatever the tolerance).
        if (entriesOwned && entries != nullptr) {
            for (int32_t f = 0; f < bitmapCount && f < ownedEntryCount; ++f) {
                const OpaqueBounds o = bitmaps[f]->GetOpaqueBounds();
                TexturePageEntry* e = entries[f];
                // Inverted bounds leave nothing to trim to, so the frame gets a 1 by 1 crop at
                // offset 0.
                if (o.left > o.right) {
                    e->x_offset = e->y_offset = 0;
                    e->crop_width = e->crop_height = 1;
                    continue;
                }
                const int x0 = int(o.left), x1 = int(o.right), y0 = int(o.top), y1 = int(o.bottom);
                e->x = static_cast<int16_t>(e->x + x0);
                e->x_offset = static_cast<int16_t>(x0);
                // Both bounds are inclusive, hence the added 1: columns 4 to 9 make a width of 6.
                e->w = e->crop_width = static_cast<int16_t>(x1 - x0 + 1);
                e->y = static_cast<int16_t>(e->y + y0);
                e->y_offset = static_cast<int16_t>(y0);
                e->h = e->crop_height = static_cast<int16_t>(y1 - y0 + 1);
            }
        }
    }
    // A rectangle needs no bits, since a null mask already counts as solid within the box.
    if (shape == kMaskRectangle || frameCount <= 0) return;
    BuildOwnedMasks(shape, separate);
}

// Replaces the mask pointer without releasing the old array, so FreeMasks has to run first, as
// both callers ensure. They also ensure that there is at least one frame.
void CSprite::BuildOwnedMasks(int shape, bool separate) {
    ownedMaskCount = frameCount;
    ownedMasks = new SpriteMask[static_cast<size_t>(frameCount)];
    const int bytes = MaskBytes();
    for (int32_t i = 0; i < frameCount; ++i) {
        ownedMasks[i].size = bytes;
        // The trailing parentheses zero the bytes, which BuildMask depends on.
        ownedMasks[i].bits = new uint8_t[static_cast<size_t>(bytes)]();
        // Frames beyond the bitmaps get a null bitmap; a precise shape then sets no bits of its
        // own, while an ellipse or diamond needs only the box.
        const CBitmap32* bm = i < bitmapCount ? bitmaps[i] : nullptr;
        BuildMask(separate || i == 0 ? nullptr : ownedMasks[0].bits, ownedMasks[i].bits, bm, shape);
    }
    masksOwned = true;
}

// Rebuilds per-frame masks from the pixels. The old masks go first, so a sprite that fails one of
// the conditions ends up without owned masks.
void CSprite::GenerateMasks() {
    FreeMasks();
    if (!precise || !transparent || frameCount < 1 || kind != kSpriteBitmap || (entries != nullptr && !entriesOwned)) {
        return;
    }
    BuildOwnedMasks(kMaskPrecise, true);
}

// Returns the scaled box relative to the sprite's position, before any rotation. The stored
// inclusive box gets exclusive far edges by adding 1, and legacy mode takes that 1 off again after
// scaling. A box of 0 to 31 with origin 16 and scale 2 gives -32 to 32, or -32 to 31 in legacy
// mode.
SpriteBox CSprite::ComputeBoundingBox(float xs, float ys, bool legacy) const {
    const float e = legacy ? 1.0f : 0.0f;
    const float l = bbox.left, t = bbox.top, r = bbox.right + 1.0f, b = bbox.bottom + 1.0f;
    const float axs = std::fabs(xs), ays = std::fabs(ys);
    SpriteBox out;
    if (HasNineSlice()) {
        const float W = static_cast<float>(width), H = static_cast<float>(height);
        if (l == 0 && t == 0 && std::trunc(r) == std::trunc(W - 1 + e) && std::trunc(b) == std::trunc(H - 1 + e)) {
            out = SpriteBox{0, 0, r * axs, b * ays};
        } else {
            // Maps a position in the sprite to the stretched image, where border slices keep their
            // size and only the middle stretches. With size 32, slices 8 and 8 and a drawn size of
            // 64, first is 8 and middle 48: 4 stays 4, 16 becomes 32 and 28 becomes 60.
            auto map = [](float v, float slice0, float slice1, float size, float drawn) {
                const float first = slice0 > drawn ? drawn : slice0;
                const float middle = slice0 > drawn ? 0.0f : std::max(0.0f, drawn - (slice0 + slice1));
                if (v <= slice0) return v;
                if (v >= size - slice1) return v - (size - slice1) + middle + first;
                // Reached only when v lies strictly between the two slices, so the divisor is
                // above zero.
                return (v - slice0) / (size - slice1 - slice0) * middle + first;
            };
            const float Wd = W * axs, Hd = H * ays;
            const float sl = float(nineSlice->left), sr = float(nineSlice->right);
            const float st = float(nineSlice->top), sb = float(nineSlice->bottom);
            // Fixed slices can exceed a small drawn size, so results are capped. With slices 8 and
            // 8 drawn at 12, the far edge of a size 32 sprite maps to 16 and is cut to 12.
            out = SpriteBox{std::min(map(l, sl, sr, W, Wd), Wd), std::min(map(t, st, sb, H, Hd), Hd),
                            std::min(map(r, sl, sr, W, Wd), Wd), std::min(map(b, st, sb, H, Hd), Hd)};
        }
        // The origin scales plainly, without regard to the slices.
        out.left -= float(xOrigin) * axs;
        out.right -= float(xOrigin) * axs;
        out.top -= float(yOrigin) * ays;
        out.bottom -= float(yOrigin) * ays;
    } else {
        out = SpriteBox{(l - float(xOrigin)) * axs, (t - float(yOrigin)) * ays, (r - float(xOrigin)) * axs,
                        (b - float(yOrigin)) * ays};
    }
    // All sizes above used absolute scales, so a negative scale is applied here by mirroring
    // around the position.
    if (xs < 0) {
        out.left = -out.left;
        out.right = -out.right;
    }
    if (ys < 0) {
        out.top = -out.top;
        out.bottom = -out.bottom;
    }
    // Mirroring reverses the edges: 0 to 32 becomes 0 to -32 and is swapped to -32 to 0. The
    // legacy pixel must come off afterwards, so that it shortens the true right and bottom edges.
    if (out.left > out.right) std::swap(out.left, out.right);
    if (out.top > out.bottom) std::swap(out.top, out.bottom);
    out.right -= e;
    out.bottom -= e;
    return out;
}

// Walks the whole pixels shared by both boxes, far edges included, and returns at the first one
// solid in both masks. Three loops serve the plain, scaled and rotated cases, each doing only the
// arithmetic its case needs.
bool CSprite::CollideSpriteLegacy(int frame1, const SpriteBox& box1, float x1, float y1, float xs1, float ys1,
                                  float angle1, const CSprite* s2, int frame2, const SpriteBox& box2, float x2,
                                  float y2, float xs2, float ys2, float angle2) const {
    // Zero scales must leave here, because the mappings below divide by them.
    if (s2 == nullptr || frameCount <= 0 || s2->frameCount <= 0 || xs1 == 0 || ys1 == 0 || xs2 == 0 || ys2 == 0) {
        return false;
    }
    const int L = static_cast<int>(std::max(box1.left, box2.left)), R = static_cast<int>(std::min(box1.right, box2.right));
    const int T = static_cast<int>(std::max(box1.top, box2.top)), B = static_cast<int>(std::min(box1.bottom, box2.bottom));
    const float eps = Epsilon();
    const float lo = 1.0f - eps, hi = 1.0f + eps;
    // A scale within the comparison tolerance of 1 counts as unscaled, so rounding noise does not
    // push a pair off the plain path. Negative scales always count as scaled.
    auto outside = [&](float s) { return s < lo || s > hi; };
    const bool scaled = outside(xs1) || outside(ys1) || outside(xs2) || outside(ys2);
    const bool rotated = angle1 < -eps || angle1 > eps || angle2 < -eps || angle2 > eps;
    const uint8_t* m1 = GetMask(frame1);
    const uint8_t* m2 = s2->GetMask(frame2);
    if (!scaled && !rotated) {
        // In the default rounding mode nearbyint sends halves to the even neighbour: 10.5 becomes
        // 10 and 11.5 becomes 12. A plain cast would give 10 and 11.
        const int X1 = static_cast<int>(std::nearbyint(x1)), Y1 = static_cast<int>(std::nearbyint(y1));
        const int X2 = static_cast<int>(std::nearbyint(x2)), Y2 = static_cast<int>(std::nearbyint(y2));
        for (int x = L; x <= R; ++x) {
            for (int y = T; y <= B; ++y) {
                const int ax = x - X1 + xOrigin, ay = y - Y1 + yOrigin;
                const int bx = x - X2 + s2->xOrigin, by = y - Y2 + s2->yOrigin;
                // These range checks must stay ahead of TestMaskBit, which does not check its
                // coordinates.
                if (ax < 0 || ay < 0 || ax >= width || ay >= height) continue;
                if (bx < 0 || by < 0 || bx >= s2->width || by >= s2->height) continue;
                if (TestMaskBit(ax, ay, m1) && s2->TestMaskBit(bx, by, m2)) return true;
            }
        }
        return false;
    }
    // Positions move back one pixel on an axis with a negative scale.
    const float p1x = xs1 < 0 ? x1 - 1 : x1, p1y = ys1 < 0 ? y1 - 1 : y1;
    const float p2x = xs2 < 0 ? x2 - 1 : x2, p2y = ys2 < 0 ? y2 - 1 : y2;
    if (!rotated) {
        // The reciprocals are taken once, so the loop multiplies instead of dividing four times a
        // pixel.
        const float i1x = 1.0f / xs1, i1y = 1.0f / ys1, i2x = 1.0f / xs2, i2y = 1.0f / ys2;
        for (int x = L; x <= R; ++x) {
            for (int y = T; y <= B; ++y) {
                const int ax = static_cast<int>((float(x) - p1x) * i1x + float(xOrigin));
                const int ay = static_cast<int>((float(y) - p1y) * i1y + float(yOrigin));
                const int bx = static_cast<int>((float(x) - p2x) * i2x + float(s2->xOrigin));
                const int by = static_cast<int>((float(y) - p2y) * i2y + float(s2->yOrigin));
                if (ax < 0 || ay < 0 || ax >= width || ay >= height) continue;
                if (bx < 0 || by < 0 || bx >= s2->width || by >= s2->height) continue;
                if (TestMaskBit(ax, ay, m1) && s2->TestMaskBit(bx, by, m2)) return true;
            }
        }
        return false;
    }
    // Angles are in degrees and negated, because Map turns world points back into the sprite's
    // frame.
    const float a1 = -angle1 * kPi / 180.0f, a2 = -angle2 * kPi / 180.0f;
    const Placement p1{p1x, p1y, xs1, ys1, float(xOrigin), float(yOrigin), std::sin(a1), std::cos(a1), true};
    const Placement p2{p2x, p2y, xs2, ys2, float(s2->xOrigin), float(s2->yOrigin), std::sin(a2), std::cos(a2), true};
    for (int x = L; x <= R; ++x) {
        for (int y = T; y <= B; ++y) {
            float ax, ay, bx, by;
            p1.Map(float(x), float(y), &ax, &ay);
            p2.Map(float(x), float(y), &bx, &by);
            // The range is tested on the floats, before the casts below can pull a small negative
            // value up to 0.
            if (!Inside(ax, ay, width, height) || !Inside(bx, by, s2->width, s2->height)) continue;
            if (TestMaskBit(int(ax), int(ay), m1) && s2->TestMaskBit(int(bx), int(by), m2)) return true;
        }
    }
    return false;
}

// Samples pixel centres over the overlap of the two boxes. A sample is a hit when it falls in both
// sprites' local rectangles and is solid in both masks. One Map call covers all cases, as it skips
// the rotation terms for angles within the tolerance.
bool CSprite::CollideSprite(int frame1, const SpriteBox& box1, float x1, float y1, float xs1, float ys1,
                            float angle1, const CSprite* s2, int frame2, const SpriteBox& box2, float x2, float y2,
                            float xs2, float ys2, float angle2) const {
    if (s2 == nullptr || xs1 == 0 || ys1 == 0 || xs2 == 0 || ys2 == 0) return false;
    const float eps = Epsilon();
    const float a1 = -angle1 * kPi / 180.0f, a2 = -angle2 * kPi / 180.0f;
    const Placement p1{x1, y1, xs1, ys1, float(xOrigin), float(yOrigin), std::sin(a1), std::cos(a1),
                       std::fabs(angle1) > eps};
    const Placement p2{x2, y2, xs2, ys2, float(s2->xOrigin), float(s2->yOrigin), std::sin(a2), std::cos(a2),
                       std::fabs(angle2) > eps};
    // Each sprite's test rectangle in its own pixels: its box, within the frame for a precise sprite.
    auto rect = [](const CSprite* s) {
        // Adding 1 makes the far edges exclusive, matching the >= tests in the loop.
        SpriteBox r{s->bbox.left, s->bbox.top, s->bbox.right + 1, s->bbox.bottom + 1};
        if (s->precise) {
            r.left = std::max(r.left, 0.0f);
            r.top = std::max(r.top, 0.0f);
            r.right = std::min(r.right, float(s->width));
            r.bottom = std::min(r.bottom, float(s->height));
        }
        return r;
    };
    const SpriteBox r1 = rect(this), r2 = rect(s2);
    const uint8_t* m1 = GetMask(frame1);
    const uint8_t* m2 = s2->GetMask(frame2);
    // A sample outside a frame has no mask bit: it counts as solid (no byte outside the mask is read).
    auto solid = [](const CSprite* s, const uint8_t* m, float lx, float ly) {
        if (!Inside(lx, ly, s->width, s->height)) return true;
        return s->TestMaskBit(int(lx), int(ly), m);
    };
    const float xEnd = float(Ceil32768(std::min(box1.right, box2.right)));
    const float yEnd = float(Ceil32768(std::min(box1.bottom, box2.bottom)));
    const float yStart = float(Floor32768(std::max(box1.top, box2.top))) + 0.5f;
    // Every pixel the overlap touches is sampled once, at its centre. An overlap from 10.2 to 12.5
    // starts at 10.5 and ends before 13, giving 10.5, 11.5 and 12.5.
    for (float x = float(Floor32768(std::max(box1.left, box2.left))) + 0.5f; x < xEnd; x += 1.0f) {
        for (float y = yStart; y < yEnd; y += 1.0f) {
            float ax, ay, bx, by;
            p1.Map(x, y, &ax, &ay);
            // A miss in the first sprite skips the mapping into the second.
            if (ax < r1.left || ax >= r1.right || ay < r1.top || ay >= r1.bottom) continue;
            p2.Map(x, y, &bx, &by);
            if (bx < r2.left || bx >= r2.right || by < r2.top || by >= r2.bottom) continue;
            if (solid(this, m1, ax, ay) && solid(s2, m2, bx, by)) return true;
        }
    }
    return false;
}

namespace {

// The floor mapping of a world pixel into a placed sprite's pixels (rounded position X, Y).
void FloorMap(const CSprite* s, int X, int Y, float xs, float ys, float sa, float ca, int x, int y, int* lx, int* ly) {
    // Measuring from half a pixel before the position samples the pixel's centre: x equal to X
    // gives dx 0.5. Floor, unlike a cast, keeps positions just left of or above the frame
    // negative, so the callers' range checks reject them.
    const float dx = float(x) - (float(X) - 0.5f), dy = float(y) - (float(Y) - 0.5f);
    *lx = static_cast<int>(std::floor((dy * sa + dx * ca) / xs + float(s->xOrigin)));
    *ly = static_cast<int>(std::floor((dy * ca - dx * sa) / ys + float(s->yOrigin)));
}

}  // namespace

bool CSprite::CollideRectangle(int frame, const SpriteBox& box, int X, int Y, float xs, float ys, float angle,
                               const SpriteBox& r) const {
    const uint8_t* mask = GetMask(frame);
    // Without a mask the answer is yes at once, so the caller must already have found the boxes
    // overlapping.
    if (mask == nullptr) return true;
    if (frameCount <= 0) return false;
    const int x0 = int(std::max(box.left, r.left)), x1 = int(std::min(box.right, r.right));
    const int y0 = int(std::max(box.top, r.top)), y1 = int(std::min(box.bottom, r.bottom));
    // The plain case skips rotation and division for each pixel. The scale must be exactly 1 here,
    // while the angle has a small tolerance.
    const bool plain = xs == 1.0f && ys == 1.0f && std::fabs(angle) < 1e-4f;
    const float a = -angle * kPi / 180.0f, sa = std::sin(a), ca = std::cos(a);
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            int lx, ly;
            if (plain) {
                lx = static_cast<int>(float(x) - (float(X) - 0.5f) + float(xOrigin));
                ly = static_cast<int>(float(y) - (float(Y) - 0.5f) + float(yOrigin));
            } else {
                FloorMap(this, X, Y, xs, ys, sa, ca, x, y, &lx, &ly);
            }
            if (lx < 0 || ly < 0 || lx >= width || ly >= height) continue;
            if (TestMaskBit(lx, ly, mask)) return true;
        }
    }
    return false;
}

// Tests each shared pixel against the ellipse in world space first, and only those inside it
// against the mask. As with the rectangle, a missing mask is an immediate hit.
bool CSprite::CollideEllipse(int frame, const SpriteBox& box, int X, int Y, float xs, float ys, float angle,
                             const SpriteBox& el) const {
    const uint8_t* mask = GetMask(frame);
    if (mask == nullptr) return true;
    if (frameCount <= 0) return false;
    const float cx = (el.left + el.right) / 2, cy = (el.top + el.bottom) / 2;
    const float rx = (el.right - el.left) / 2, ry = (el.bottom - el.top) / 2;
    // Written as a negated comparison so that a NaN radius is refused too. It also keeps zero out
    // of the divisions below.
    if (!(rx > 0) || !(ry > 0)) return false;  // an ellipse without area holds no pixel
    const int x0 = int(std::max(box.left, el.left)), x1 = int(std::min(box.right, el.right));
    const int y0 = int(std::max(box.top, el.top)), y1 = int(std::min(box.bottom, el.bottom));
    const bool plain = xs == 1.0f && ys == 1.0f && std::fabs(angle) < 1e-4f;
    const float a = -angle * kPi / 180.0f, sa = std::sin(a), ca = std::cos(a);
    for (int x = x0; x <= x1; ++x) {
        for (int y = y0; y <= y1; ++y) {
            const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
            // The rim belongs to the ellipse: with centre 10 and radius 5, x = 15 on the centre
            // row gives exactly 1 and is kept.
            if (u * u + v * v > 1.0f) continue;
            int lx, ly;
            if (plain) {
                lx = x - X + xOrigin;
                ly = y - Y + yOrigin;
            } else {
                FloorMap(this, X, Y, xs, ys, sa, ca, x, y, &lx, &ly);
            }
            if (lx < 0 || ly < 0 || lx >= width || ly >= height) continue;
            if (TestMaskBit(lx, ly, mask)) return true;
        }
    }
    return false;
}

// Steps along the axis on which the line is longer and computes the other coordinate, so
// neighbouring samples leave no gap on that axis.
bool CSprite::CollideLine(int frame, const SpriteBox& box, int X, int Y, float xs, float ys, float angle, int x1,
                          int y1, int x2, int y2) const {
    const uint8_t* mask = GetMask(frame);
    if (mask == nullptr) return true;
    if (frameCount <= 0) return false;
    if (x1 == x2 || y1 == y2) {
        return CollideRectangle(frame, box, X, Y, xs, ys, angle,
                                SpriteBox{float(x1), float(std::min(y1, y2)), float(x2), float(std::max(y1, y2))});
    }
    const float a = -angle * kPi / 180.0f, sa = std::sin(a), ca = std::cos(a);
    // The range checks come first in the chain, so the mask is read only for pixels in the frame.
    auto hit = [&](int x, int y) {
        int lx, ly;
        FloorMap(this, X, Y, xs, ys, sa, ca, x, y, &lx, &ly);
        return lx >= 0 && ly >= 0 && lx < width && ly < height && TestMaskBit(lx, ly, mask);
    };
    // The ends ordered by the walked axis.
    const bool byY = std::abs(x2 - x1) < std::abs(y2 - y1);
    // A steep line takes one sample a row. From (0, 0) to (2, 5), row 3 gives 3 * 2 / 5 = 1.2, so
    // x is 1. The divisor is never zero, since lines with equal y left above.
    if (byY) {
        const int ya = std::min(y1, y2), yb = std::max(y1, y2);
        // The x ends are chosen by the order of the y ends, so each x stays paired with its own y.
        const int xa = y1 < y2 ? x1 : x2, xb = y1 < y2 ? x2 : x1;
        // The box limits only the walked axis; the other coordinate is left to the frame check in
        // hit.
        const int from = int(std::max(box.top, float(ya))), to = int(std::min(box.bottom, float(yb)));
        for (int y = from; y <= to; ++y) {
            const int x = int(float(y - ya) * float(xb - xa) / float(yb - ya) + float(xa));
            if (hit(x, y)) return true;
        }
    } else {
        // Lines at exactly 45 degrees come here as well. Equal x ends left above, so this divisor
        // is not zero either.
        const int xa = std::min(x1, x2), xb = std::max(x1, x2);
        const int ya = x1 < x2 ? y1 : y2, yb = x1 < x2 ? y2 : y1;
        const int from = int(std::max(box.left, float(xa))), to = int(std::min(box.right, float(xb)));
        for (int x = from; x <= to; ++x) {
            const int y = int(float(x - xa) * float(yb - ya) / float(xb - xa) + float(ya));
            if (hit(x, y)) return true;
        }
    }
    return false;
}

// Maps one pixel as FloorMap does, skipping the rotation for angles near zero. The box is not
// used. Unlike the area tests, a sprite without a mask still needs the point to lie in its frame,
// because the null mask is only considered in TestMaskBit.
bool CSprite::CollidePoint(int frame, const SpriteBox&, int X, int Y, float xs, float ys, float angle, int px,
                           int py) const {
    if (frameCount <= 0) return false;
    const float dx = float(px) - (float(X) - 0.5f), dy = float(py) - (float(Y) - 0.5f);
    int lx, ly;
    if (std::fabs(angle) < 1e-4f) {
        lx = static_cast<int>(std::floor(dx / xs + float(xOrigin)));
        ly = static_cast<int>(std::floor(dy / ys + float(yOrigin)));
    } else {
        const float a = -angle * kPi / 180.0f, sa = std::sin(a), ca = std::cos(a);
        lx = static_cast<int>(std::floor((dy * sa + dx * ca) / xs + float(xOrigin)));
        ly = static_cast<int>(std::floor((dy * ca - dx * sa) / ys + float(yOrigin)));
    }
    if (lx < 0 || ly < 0 || lx >= width || ly >= height) return false;
    return TestMaskBit(lx, ly, GetMask(frame));
}
