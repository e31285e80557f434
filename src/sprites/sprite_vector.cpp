// Reading vector sprite data: the header and shared JPEG tables, the items (shapes with their style
// groups, fill styles and meshes; bitmaps), the timeline and the run-length coded masks. Every count,
// length and index is checked against the data before it is used; a bad record fails the load with
// what was wrong and its offset.
#include "sprites/sprite_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collections/byte_stream.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "gfx/image_codecs.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"

namespace {

// The most bytes all masks of one sprite may take.
constexpr uint64_t kMaxMaskBytes = 64ull << 20;

// Little-endian words of the data, each read checked against its end.
class VectorReader {
public:
    // The data and the error string are borrowed and must outlive the reader, as must the data for
    // pointers that Bytes has given out.
    VectorReader(const uint8_t* data, size_t size, std::string* error) : m_data(data), m_size(size), m_error(error) {}

    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_at; }
    // After a failure nothing is left, so each later word read fails too. Callers can therefore
    // run several reads in a row and test Ok once.
    size_t Left() const { return m_ok && m_at <= m_size ? m_size - m_at : 0; }

    // Only the first failure writes its message, so the error names the cause and not what
    // followed from it. The result is false so that a caller can return the call directly.
    bool Fail(const char* what) {
        if (m_ok && m_error != nullptr) *m_error = std::string(what) + " at offset " + std::to_string(m_at);
        m_ok = false;
        return false;
    }
    bool Word(uint32_t* out, const char* what) {
        if (Left() < 4) return Fail(what);
        // Copied rather than read through a cast pointer, since the data may start at an address
        // that is not a multiple of 4.
        std::memcpy(out, m_data + m_at, 4);
        m_at += 4;
        return true;
    }
    bool Int(int32_t* out, const char* what) {
        uint32_t w = 0;
        if (!Word(&w, what)) return false;
        *out = static_cast<int32_t>(w);
        return true;
    }
    bool Float(float* out, const char* what) {
        uint32_t w = 0;
        if (!Word(&w, what)) return false;
        // The bits are taken over unchanged, so infinity and NaN can come through. Callers that
        // turn the value into a size must check it themselves.
        std::memcpy(out, &w, 4);
        return true;
    }
    // A count whose elements of `bytes` each must still fit in the data.
    bool Count(int32_t* out, uint64_t bytes, const char* what) {
        const size_t at = m_at;
        if (!Int(out, what)) return false;
        // The product is taken in 64 bits and compared before the caller allocates: 1000 elements
        // of 8 bytes with 7000 bytes left are refused. Going back to the old place makes the
        // message give the offset of the count itself.
        if (*out < 0 || static_cast<uint64_t>(*out) * bytes > Left()) {
            m_at = at;
            return Fail((std::string(what) + " is out of range").c_str());
        }
        return true;
    }
    // n bytes, then padding to a multiple of 4 counted from `padFrom`.
    const uint8_t* Bytes(uint64_t n, const char* what) {
        // For n of 0 the result is the current place and not null, so null from real data means
        // failure.
        if (n > Left()) {
            Fail(what);
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    bool Pad(size_t from) {
        // Only the bytes since `from` count, not the place in the whole data: 6 bytes used are
        // rounded up to 8, and 8 stay 8.
        const size_t used = m_at - from, padded = (used + 3) / 4 * 4;
        if (from + padded > m_size) return Fail("padding");
        m_at = from + padded;
        return true;
    }
    bool Floats(std::vector<float>* out, int32_t n, const char* what) {
        // n must come from a checked Count, since the vector is sized before the first value is
        // read.
        out->resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            if (!Float(&(*out)[size_t(i)], what)) return false;
        }
        return true;
    }
    // n indices, each below `limit` (and within 16 bits).
    bool Indices(std::vector<uint16_t>* out, int32_t n, int32_t limit, const char* what) {
        out->resize(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            int32_t v = 0;
            if (!Int(&v, what)) return false;
            // Indices are stored in 16 bits, so in a list of 70000 points only the first 65536 can
            // be named. With no points every index is refused. Stepping back 4 bytes puts the
            // offset of the bad index in the message.
            if (v < 0 || v >= limit || v > 0xFFFF) {
                m_at -= 4;
                return Fail((std::string(what) + " names no point").c_str());
            }
            (*out)[size_t(i)] = static_cast<uint16_t>(v);
        }
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
    std::string* m_error;
};

// A texture of RGBA8 pixels and its GPU handle.
int32_t MakeTexture(int32_t width, int32_t height, const void* pixels, GRTexture** gpu) {
    // When no texture could be made the id is negative and the handle null. The id is what
    // FreeVectorItems later frees.
    const int32_t id = GR_Texture_CreateFromData(width, height, pixels, width * height * 4);
    const TextureRecord* record = id >= 0 ? GR_Texture_GetLoaded(id) : nullptr;
    *gpu = record != nullptr ? record->gpu : nullptr;
    return id;
}

// Kind 0 becomes a strip of 256 texels, one for each ratio. Kind 1 becomes a 64 x 64 disc with its
// centre at texel 31, 31. Other kinds get no texture.
void MakeGradientTexture(VectorFillStyle* f) {
    if (f->gradientKind == 0) {
        uint32_t texels[256];
        for (int i = 0; i < 256; ++i) texels[i] = Vector_GradientColour(*f, i);
        f->texture = MakeTexture(256, 1, texels, &f->gpu);
    } else if (f->gradientKind == 1) {
        std::vector<uint32_t> texels(64 * 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const float dy = float(y - 31), dx = float(x - 31);
                // Ratio 255 is reached 31 texels from the centre, at texel 62, 31 for one. The
                // corner 0, 0 gives about 360, which Vector_GradientColour limits to 255, so the
                // last colour fills the corners.
                const float ratio = 255.0f * std::sqrt(dy * dy + dx * dx) / 31.0f;
                texels[size_t(y) * 64 + x] = Vector_GradientColour(*f, static_cast<int32_t>(ratio));
            }
        }
        f->texture = MakeTexture(64, 64, texels.data(), &f->gpu);
    }
}

bool ReadMatrix(VectorReader& in, float out[16]) {
    float six[6];
    for (float& v : six) {
        if (!in.Float(&v, "fill matrix")) return false;
    }
    Vector_MatrixFromSix(six, out);
    return true;
}

// The words are read and dropped rather than jumped over, so the end of the data is still checked.
bool Skip(VectorReader& in, int words) {
    uint32_t ignored = 0;
    for (int i = 0; i < words; ++i) {
        if (!in.Word(&ignored, "fill style")) return false;
    }
    return true;
}

// Carries what the nested readers need from outside their own record. The entry count in data must
// be set before the first item is read, because entry indices are checked against it.
struct Loading {
    VectorData* data;
    uint32_t format;
};

bool ReadFillStyle(VectorReader& in, const Loading& l, VectorFillStyle* f) {
    if (!in.Int(&f->type, "fill style type")) return false;
    switch (f->type) {
        case kFillSolid:
            return in.Word(&f->colour, "solid colour");
        case kFillGradient: {
            if (!in.Int(&f->gradientKind, "gradient kind")) return false;
            // Only formats from 8 on store a ramp entry. A sprite that was not loaded from the
            // chunk has an entry count of 0, so -1 is the only value that passes there.
            if (l.format >= 8) {
                if (!in.Int(&f->rampEntry, "gradient ramp entry")) return false;
                if (f->rampEntry < -1 || f->rampEntry >= l.data->entryCount) return in.Fail("gradient ramp entry names no frame entry");
            }
            int32_t count = 0;
            if (!ReadMatrix(in, f->matrix) || !Skip(in, 3) || !in.Count(&count, 8, "gradient stop count")) return false;
            f->stops.resize(size_t(count));
            for (VectorGradientStop& s : f->stops) {
                if (!in.Int(&s.ratio, "gradient stop") || !in.Word(&s.colour, "gradient stop")) return false;
            }
            // With an entry of 0 or more the colours come from that frame entry, so no texture of
            // its own is made. The stops must have been read by now.
            if (f->rampEntry < 0) MakeGradientTexture(f);
            return true;
        }
        case kFillBitmap: {
            if (!in.Int(&f->bitmapFlags, "bitmap fill flags") || !in.Int(&f->bitmapId, "bitmap id")) return false;
            if (!ReadMatrix(in, f->matrix) || !Skip(in, 3)) return false;
            // Only items already read are searched, so a bitmap has to stand before the shape that
            // uses it. With equal ids the first wins, and without a match bitmapItem keeps its
            // initial value.
            for (size_t i = 0; i < l.data->items.size(); ++i) {
                if (l.data->items[i]->id == f->bitmapId) {
                    f->bitmapItem = int32_t(i);
                    break;
                }
            }
            return true;
        }
        default:
            // Nothing after the type is consumed for an unknown fill. It is turned into no fill,
            // and reading goes on with the next record.
            f->type = kFillNone;
            return true;
    }
}

bool ReadSubShape(VectorReader& in, const Loading& l, const VectorStyleGroup& g, VectorSubShape* s) {
    if (!in.Int(&s->fill, "subshape fill style") || !in.Int(&s->line, "subshape line style") ||
        !in.Int(&s->third, "subshape")) {
        return false;
    }
    // -1 stands for no style. The group's fills and line colours are already complete here, which
    // is what makes this check possible.
    if (s->fill < -1 || s->fill >= int32_t(g.fills.size())) return in.Fail("subshape fill style names no fill style");
    if (s->line < -1 || s->line >= int32_t(g.lineColours.size())) return in.Fail("subshape line style names no line style");
    int32_t counts[9] = {};
    // Older formats store fewer lists: five before format 5, seven in format 5 and nine from 6 on.
    // The counts that are not stored stay 0, and their lists come out empty.
    const int present = l.format >= 6 ? 9 : (l.format >= 5 ? 7 : 5);
    // The bytes of one element: 8 for a pair of floats or indices, 12 for the three indices of a
    // triangle.
    const uint64_t sizes[9] = {8, 8, 12, 8, 12, 8, 8, 8, 8};
    for (int i = 0; i < present; ++i) {
        if (!in.Count(&counts[i], sizes[i], "subshape list count")) return false;
    }
    const int32_t pt = counts[0], ap = counts[3];
    // Offsets are matched to points by position, so there must be exactly one for each point or
    // none at all. A shorter list would be read past its end by a user that indexes it by point.
    if (counts[6] != 0 && counts[6] != pt) return in.Fail("fill fringe offsets are not one per point");
    if (counts[8] != 0 && counts[8] != ap) return in.Fail("line fringe offsets are not one per point");
    // The lists follow in the order of their counts, and the chain stops at the first that fails.
    // Indices are checked against the points they name: the fill lists against pt, the line lists
    // against ap.
    return in.Floats(&s->points, pt * 2, "fill points") && in.Indices(&s->lineList, counts[1] * 2, pt, "line list index") &&
           in.Indices(&s->triangles, counts[2] * 3, pt, "fill triangle index") &&
           in.Floats(&s->linePoints, ap * 2, "line points") &&
           in.Indices(&s->lineTriangles, counts[4] * 3, ap, "line triangle index") &&
           in.Indices(&s->fringeEdges, counts[5] * 2, pt, "fill fringe index") &&
           in.Floats(&s->fringeOffsets, counts[6] * 2, "fill fringe offsets") &&
           in.Indices(&s->lineFringeEdges, counts[7] * 2, ap, "line fringe index") &&
           in.Floats(&s->lineFringeOffsets, counts[8] * 2, "line fringe offsets");
}

bool ReadShape(VectorReader& in, const Loading& l, VectorShape* shape) {
    for (int32_t& v : shape->values) {
        if (!in.Int(&v, "shape")) return false;
    }
    int32_t groups = 0;
    // 12 bytes are the three counts with which each group begins.
    if (!in.Count(&groups, 12, "style group count")) return false;
    shape->groups.resize(size_t(groups));
    for (VectorStyleGroup& g : shape->groups) {
        int32_t fills = 0, lines = 0, subshapes = 0;
        // These sizes are lower bounds that keep the allocations in proportion to the data. A fill
        // can be as short as its 4-byte type, while a solid one takes 8; the reads that follow
        // check the rest.
        if (!in.Count(&fills, 4, "fill style count") || !in.Count(&lines, 4, "line style count") ||
            !in.Count(&subshapes, 20, "subshape count")) {
            return false;
        }
        g.fills.resize(size_t(fills));
        for (VectorFillStyle& f : g.fills) {
            if (!ReadFillStyle(in, l, &f)) return false;
        }
        g.lineColours.resize(size_t(lines));
        for (uint32_t& c : g.lineColours) {
            if (!in.Word(&c, "line style")) return false;
        }
        g.subshapes.resize(size_t(subshapes));
        for (VectorSubShape& s : g.subshapes) {
            if (!ReadSubShape(in, l, g, &s)) return false;
        }
    }
    return true;
}

bool ReadBitmap(VectorReader& in, const Loading& l, const uint8_t* tables, size_t tablesSize, VectorBitmap* b) {
    if (!in.Int(&b->kind, "bitmap kind") || !in.Int(&b->width, "bitmap width") || !in.Int(&b->height, "bitmap height")) {
        return false;
    }
    // From format 8 on the bitmap is only a reference to a frame entry. No sizes or pixel data
    // follow, and no texture is made here.
    if (l.format >= 8) {
        if (!in.Int(&b->entry, "bitmap entry")) return false;
        if (b->entry < -1 || b->entry >= l.data->entryCount) return in.Fail("bitmap entry names no frame entry");
        return true;
    }
    int32_t d = 0, a = 0, p = 0;
    if (!in.Count(&d, 1, "bitmap data size") || !in.Count(&a, 1, "bitmap alpha size") ||
        !in.Count(&p, 1, "bitmap palette size")) {
        return false;
    }
    // The three blocks lie back to back and are padded once, as a whole: 5 + 3 + 2 bytes make 10,
    // so 2 bytes of padding follow.
    const size_t start = in.Offset();
    const uint8_t* data = in.Bytes(uint64_t(d), "bitmap data");
    const uint8_t* alpha = in.Bytes(uint64_t(a), "bitmap alpha");
    const uint8_t* palette = in.Bytes(uint64_t(p), "bitmap palette");
    if (!in.Ok() || !in.Pad(start)) return false;
    std::string why;
    if (!Vector_LoadBitmapFill(b, b->kind, b->width, b->height, data, size_t(d), alpha, size_t(a), palette, size_t(p),
                               tables, tablesSize, &why)) {
        return in.Fail(("bitmap item: " + why).c_str());
    }
    return true;
}

bool ReadTimeline(VectorReader& in, VectorTimeline* t, int32_t itemCount, int32_t* masks, int32_t* w, int32_t* h) {
    int32_t frames = 0;
    // A frame takes at least 20 bytes: its object count and four bounds.
    if (!in.Int(&t->t0, "timeline") || !in.Count(&frames, 20, "timeline frame count")) return false;
    float bounds[4];
    for (float& v : bounds) {
        if (!in.Float(&v, "timeline bounds")) return false;
    }
    // The data gives left, right, top, bottom, which is not the order of a SpriteBox.
    t->left = bounds[0] * kVectorScale, t->right = bounds[1] * kVectorScale;
    t->top = bounds[2] * kVectorScale, t->bottom = bounds[3] * kVectorScale;
    // The bounds give the sprite's box, size and culling radius: finite, and the size within range.
    for (float v : {t->left, t->top}) {
        if (!std::isfinite(v) || std::fabs(v) > float(kVectorLargestSide)) return in.Fail("timeline bounds are out of range");
    }
    for (float v : {t->right, t->bottom}) {
        // Right and bottom may go up to just below the limit plus 1, because they can become the
        // width and height by dropping the fraction. The finite test comes first since converting
        // NaN or a huge float to an integer is undefined.
        if (!std::isfinite(v) || v < -float(kVectorLargestSide) || v >= float(kVectorLargestSide + 1)) {
            return in.Fail("timeline bounds are out of range");
        }
    }
    if (!in.Count(masks, 4, "mask count") || !in.Int(w, "timeline width") || !in.Int(h, "timeline height")) return false;
    if (*w < 0 || *h < 0 || *w > kVectorLargestSide || *h > kVectorLargestSide) return in.Fail("timeline size is out of range");
    t->frames.resize(size_t(frames));
    for (VectorFrame& f : t->frames) {
        int32_t objects = 0;
        // A display object is 25 words, thus 100 bytes: 12 integers, 10 floats and 3 words that
        // are skipped.
        if (!in.Count(&objects, 100, "display object count")) return false;
        float b[4];
        for (float& v : b) {
            if (!in.Float(&v, "frame bounds")) return false;
        }
        f.left = b[0] * kVectorScale, f.right = b[1] * kVectorScale, f.top = b[2] * kVectorScale, f.bottom = b[3] * kVectorScale;
        f.objects.resize(size_t(objects));
        for (VectorDisplayObject& o : f.objects) {
            int32_t words[12];
            float fl[10];
            uint32_t skipped = 0;
            for (int32_t& v : words) {
                if (!in.Int(&v, "display object")) return false;
            }
            for (float& v : fl) {
                if (!in.Float(&v, "display object")) return false;
            }
            for (int i = 0; i < 3; ++i) {
                if (!in.Word(&skipped, "display object")) return false;
            }
            o.present = words[0], o.item = words[1], o.depth = words[2], o.clipDepth = words[3];
            // The item index is checked only for a present object. An absent one may carry any
            // value, so code that uses the list has to look at present before item.
            if (o.present != 0 && (o.item < 0 || o.item >= itemCount)) return in.Fail("display object names no item");
            o.multiply[0] = words[4], o.multiply[1] = words[5], o.multiply[2] = words[6], o.multiply[3] = words[7];
            o.add[0] = words[8], o.add[1] = words[9], o.add[2] = words[10], o.add[3] = words[11];
            // The outer fringe vertices take the add without its blue part.
            o.fringeAdd[0] = words[8], o.fringeAdd[1] = words[9], o.fringeAdd[2] = 0, o.fringeAdd[3] = words[11];
            for (int i = 0; i < 4; ++i) o.bounds[i] = fl[i] * kVectorScale;
            const float a = fl[4], c = fl[5], tx = fl[6], b2 = fl[7], d = fl[8], ty = fl[9];
            // The same layout that Vector_MatrixFromSix gives. The translation is taken as it is,
            // whereas the bounds above are multiplied by kVectorScale.
            const float m[16] = {a, b2, 0, 0, c, d, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1};
            std::copy(m, m + 16, o.matrix);
        }
    }
    return true;
}

}  // namespace

void Vector_MatrixFromSix(const float six[6], float out[16]) {
    // The six values are two rows of three, laid out here column by column: 1, 0, 5 and 0, 1, 7
    // put ones on the diagonal and the shift 5, 7 in elements 12 and 13.
    const float m[16] = {six[0], six[3], 0, 0, six[1], six[4], 0, 0, 0, 0, 1, 0, six[2], six[5], 0, 1};
    std::copy(m, m + 16, out);
}

uint32_t Vector_GradientColour(const VectorFillStyle& g, int32_t ratio) {
    if (g.stops.empty()) return 0;
    const int32_t r = std::clamp(ratio, 0, 255);
    if (r < g.stops[0].ratio) return g.stops[0].colour;
    // Finds the first stop at or beyond the ratio, so the stop before it never lies above the
    // ratio. Past the last stop the last colour holds.
    size_t k = 1;
    while (k < g.stops.size() && g.stops[k].ratio < r) ++k;
    if (k >= g.stops.size()) return g.stops.back().colour;
    const int64_t r0 = g.stops[k - 1].ratio, r1 = g.stops[k].ratio;
    const uint32_t c0 = g.stops[k - 1].colour, c1 = g.stops[k].colour;
    // The weight of the second colour in 256ths. Ratio 32 between stops at 0 and 128 gives 64, so
    // a channel going from 100 to 200 becomes 75 + 50 = 125. Two stops at the same ratio would
    // divide by zero, so the first one's colour is taken.
    const int64_t t = r0 == r1 ? 0 : (r - r0) * 256 / (r1 - r0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
        // Each product drops its own fraction, so a channel can come out 1 low: 255 in both
        // colours at weight 128 gives 127 + 127 = 254.
        const int64_t v = a * (256 - t) / 256 + b * t / 256;
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << shift;
    }
    return out;
}

bool Vector_LoadBitmapFill(VectorBitmap* item, int32_t kind, int32_t width, int32_t height, const uint8_t* data,
                           size_t dataSize, const uint8_t* alpha, size_t alphaSize, const uint8_t* palette,
                           size_t paletteSize, const uint8_t* tables, size_t tablesSize, std::string* error) {
    auto fail = [error](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    uint8_t* decoded = nullptr;  // memory manager block
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // Kinds 0 to 4 hold a compressed image and take their size from it. Kinds 5 to 9 hold plain
    // pixels and rely on the width and height passed in. Exactly one of decoded and pixels is
    // filled.
    switch (kind) {
        case 0:
        case 1:
        case 2: {
            std::vector<uint8_t> jpeg;
            // Kind 0 relies on the JPEG tables that the sprite stores once for all its bitmaps.
            // They are put in front of the data so that the decoder sees one stream.
            if (kind == 0 && tables != nullptr && tablesSize > 0) jpeg.assign(tables, tables + tablesSize);
            jpeg.insert(jpeg.end(), data, data + dataSize);
            decoded = DecodeJPEG(jpeg.data(), jpeg.size(), &w, &h);
            if (decoded == nullptr) return fail("the bitmap's JPEG data cannot be decoded");
            if (kind == 2 && alphaSize > 0) {
                ByteStream source;
                // The inflater is handed the compressed length first and then the bytes. The seek
                // is needed because writing leaves the position at the end.
                source.WriteInt32(static_cast<int32_t>(alphaSize));
                source.WriteBytes(alpha, int64_t(alphaSize));
                source.Seek(0, 0);
                std::unique_ptr<ByteStream> inflated = ZDecompressStream(source);
                // Alpha that cannot be inflated is no error: the bitmap keeps the alpha the JPEG
                // decoder gave it.
                if (inflated != nullptr) {
                    // The alpha bytes stop at the end of the inflated stream or of the image.
                    const int64_t n = std::min<int64_t>(inflated->Capacity(), int64_t(w) * h);
                    for (int64_t i = 0; i < n; ++i) decoded[4 * i + 3] = inflated->Data()[i];
                }
            }
            break;
        }
        case 3:
            // The decoder takes a 32-bit length, and a longer size would be cut short silently by
            // the cast.
            if (dataSize > 0xFFFFFFFFu) return fail("the bitmap's PNG data is too large");
            decoded = ReadPNG_DecodeNew(data, static_cast<uint32_t>(dataSize), &w, &h);
            if (decoded == nullptr) return fail("the bitmap's PNG data cannot be decoded");
            break;
        case 4:
            decoded = ReadGIF(data, dataSize, &w, &h);
            if (decoded == nullptr) return fail("the bitmap's GIF data cannot be decoded");
            break;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            // The size comes straight from the data, so it is limited before it decides an
            // allocation.
            if (width <= 0 || height <= 0 || width > kVectorLargestSide || height > kVectorLargestSide) {
                return fail("the bitmap's size is out of range");
            }
            w = width, h = height;
            pixels.resize(size_t(w) * size_t(h));
            const bool mapped = kind == 5 || kind == 8;
            // Rows of palette indices are padded to 4 bytes, so a width of 5 takes 8. Rows of
            // four-byte pixels need no padding.
            const size_t row = mapped ? (size_t(w) + 3) / 4 * 4 : size_t(w) * 4;
            if (dataSize < row * size_t(h)) return fail("the bitmap's data is shorter than its size");
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* e;
                    if (mapped) {
                        const size_t k = data[size_t(y) * row + size_t(x)];
                        // The entry must lie wholly inside the palette: index 10 needs 44 bytes.
                        if (4 * k + 4 > paletteSize) return fail("a bitmap pixel names no palette entry");
                        e = palette + 4 * k;
                    } else {
                        e = data + size_t(y) * row + size_t(x) * 4;
                    }
                    // The fourth byte goes to the top and the first and third change places: bytes
                    // 10, 20, 30, FF in hex become 0xFF102030.
                    pixels[size_t(y) * w + x] = uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                }
            }
            break;
        }
        default:
            return true;  // kinds the engine does not know make nothing
    }
    const void* source = decoded != nullptr ? static_cast<const void*>(decoded) : pixels.data();
    // The size is set to that of the texture, so for a compressed image the decoded size replaces
    // the one read from the item.
    item->texture = MakeTexture(w, h, source, &item->gpu);
    item->width = w;
    item->height = h;
    if (decoded != nullptr) MemoryManager_Deallocate(decoded);
    return true;
}

// The top bit of a code byte says whether the run is set, the low seven bits its length less one:
// 0x83 is 4 set pixels, 0x7F is 128 clear ones. Runs go on across row ends. Clear runs write
// nothing, so the caller must pass zeroed bits.
void Vector_DecodeMask(const uint8_t* code, size_t size, int32_t width, int32_t height, uint8_t* bits) {
    const int64_t total = int64_t(width) * height;
    const int32_t row = (width + 7) / 8;
    int64_t pixel = 0;
    for (size_t i = 0; i < size && pixel < total; ++i) {
        const bool set = (code[i] & 0x80) != 0;
        const int run = (code[i] & 0x7F) + 1;
        // A run that is too long stops at the last pixel, and pixels that a short code does not
        // reach stay clear.
        for (int k = 0; k < run && pixel < total; ++k, ++pixel) {
            if (!set) continue;
            const int64_t y = pixel / width, x = pixel % width;
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
            bits[y * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
}

// ------------------------------------------------------------------ the sprite

bool CSprite::LoadVectorData(const uint8_t* bytes, size_t size, int32_t xo, int32_t yo, std::string* error) {
    // Everything is parsed into locals first. The sprite's own members change only after the last
    // check, so a failed load leaves the sprite as it was.
    std::string why;
    VectorReader in(bytes, size, &why);
    auto data = std::make_unique<VectorData>();
    data->entryCount = vectorFromChunk ? vectorEntryCount : 0;
    uint32_t j = 0, format = 4;
    if (!in.Word(&j, "vector header")) return error != nullptr ? (*error = why, false) : false;
    // The top bit of the first word tells that a format word follows; without it the format is 4.
    // The other 31 bits are the length of the shared tables: 0x80000010 means 16 bytes of tables
    // after the format word.
    if ((j & 0x80000000u) != 0) {
        j &= 0x7FFFFFFFu;
        in.Word(&format, "vector format");
    }
    const size_t tablesAt = in.Offset();
    const uint8_t* tables = j > 0 ? in.Bytes(j, "shared JPEG tables") : nullptr;
    if (in.Ok() && j > 0) in.Pad(tablesAt);
    const Loading l{data.get(), format};
    int32_t itemCount = 0;
    in.Count(&itemCount, 8, "item count");
    for (int32_t i = 0; in.Ok() && i < itemCount; ++i) {
        int32_t type = 0, id = 0;
        if (!in.Int(&type, "item type") || !in.Int(&id, "item id")) break;
        std::unique_ptr<VectorItem> item;
        if (type == kVectorShape) {
            auto shape = std::make_unique<VectorShape>();
            // The result is not tested here on purpose of the flow below: the half-read shape is
            // still added to the items, so that the clean-up finds the textures its fills have
            // already made.
            ReadShape(in, l, shape.get());
            item = std::move(shape);
        } else if (type == kVectorBitmapItem) {
            auto bitmap = std::make_unique<VectorBitmap>();
            ReadBitmap(in, l, tables, j, bitmap.get());
            item = std::move(bitmap);
        } else {
            // An unknown type still takes its place in the list, because display objects name
            // items by position.
            item = std::make_unique<VectorItem>();
        }
        // Must match the class made above, since FreeVectorItems casts by this value.
        item->type = type;
        item->id = id;
        data->items.push_back(std::move(item));
    }
    auto timeline = std::make_unique<VectorTimeline>();
    int32_t masks = 0, w = 0, h = 0;
    if (in.Ok()) ReadTimeline(in, timeline.get(), itemCount, &masks, &w, &h);
    // These point into the caller's bytes. Decoding waits until the whole of the data has proved
    // good.
    std::vector<std::pair<const uint8_t*, size_t>> codes;
    if (in.Ok() && masks > 0) {
        if (w <= 0 || h <= 0) {
            in.Fail("masks of an empty timeline size");
        } else if (uint64_t(masks) * uint64_t((w + 7) / 8) * uint64_t(h) > kMaxMaskBytes) {
            // The limit holds for all masks together: one of 1024 x 1024 takes 131072 bytes, so
            // 512 of them just fit.
            in.Fail("masks are too large");
        }
        for (int32_t i = 0; in.Ok() && i < masks; ++i) {
            int32_t n = 0;
            if (!in.Count(&n, 1, "mask byte count")) break;
            const size_t start = in.Offset();
            const uint8_t* code = in.Bytes(uint64_t(n), "mask");
            if (code != nullptr && in.Pad(start)) codes.emplace_back(code, size_t(n));
        }
    }
    if (!in.Ok()) {
        // Textures made for the items so far go with them.
        FreeVectorItems(data.get());
        if (error != nullptr) *error = why;
        return false;
    }

    const VectorTimeline& t = *timeline;
    // With masks the sprite takes the size stored beside them, as the masks are laid out for it.
    // Without masks the size is the right and bottom bounds with the fraction dropped, and never
    // below 0.
    if (masks > 0) {
        width = w;
        height = h;
        if (!vectorFromChunk) precise = true;
        // A chunk sprite keeps the precise setting it came with, so its masks may be checked but
        // not decoded.
        if (precise) {
            FreeMasks();
            ownedMasks = new SpriteMask[size_t(masks)];
            ownedMaskCount = masks;
            const int32_t bytesPerMask = (w + 7) / 8 * h;
            for (int32_t i = 0; i < masks; ++i) {
                ownedMasks[i].size = bytesPerMask;
                // The parentheses zero the block, which Vector_DecodeMask depends on.
                ownedMasks[i].bits = new uint8_t[size_t(bytesPerMask)]();
                Vector_DecodeMask(codes[size_t(i)].first, codes[size_t(i)].second, w, h, ownedMasks[i].bits);
            }
            masksOwned = true;
        }
    } else {
        width = std::max(0, static_cast<int32_t>(t.right));
        height = std::max(0, static_cast<int32_t>(t.bottom));
        if (!vectorFromChunk) precise = false;
    }
    // A sprite from elsewhere takes its box from the timeline and its origin from the arguments. A
    // chunk sprite keeps what it already has, apart from the box when it is precise.
    if (!vectorFromChunk) {
        preload = true;
        bboxMode = kBBoxAutomatic;
        bbox = SpriteBox{t.left, t.top, t.right, t.bottom};
        xOrigin = xo;
        yOrigin = yo;
    } else if (precise) {
        bbox = SpriteBox{t.left, t.top, t.right, t.bottom};
    }
    frameCount = static_cast<int32_t>(t.frames.size());
    transparent = true;
    // The distance from the origin to the farthest corner of the box, so both must be set by now.
    // A box from 0, 0 to 30, 40 with its origin at 0, 0 gives 50.
    float largest = 0;
    for (float cx : {bbox.left, bbox.right}) {
        for (float cy : {bbox.top, bbox.bottom}) {
            const float dx = cx - float(xOrigin), dy = cy - float(yOrigin);
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    }
    cullRadius = static_cast<int32_t>(largest);
    data->timeline = std::move(timeline);
    // The old data is freed only now that its replacement is complete. From here the sprite owns
    // the new data through a plain pointer, until FreeVectorData deletes it.
    if (vector != nullptr) FreeVectorData();
    vector = data.release();
    return true;
}

// The items hold their textures by id, so each must be given back to the texture table before the
// list is cleared. A negative id means there is none.
void FreeVectorItems(VectorData* data) {
    if (data == nullptr) return;
    for (const std::unique_ptr<VectorItem>& item : data->items) {
        if (item->type == kVectorShape) {
            for (VectorStyleGroup& g : static_cast<VectorShape*>(item.get())->groups) {
                for (VectorFillStyle& f : g.fills) {
                    if (f.texture >= 0) GR_Texture_Free(f.texture);
                    f.texture = -1;
                }
            }
        } else if (item->type == kVectorBitmapItem) {
            auto* b = static_cast<VectorBitmap*>(item.get());
            if (b->texture >= 0) GR_Texture_Free(b->texture);
            b->texture = -1;
        }
    }
    data->items.clear();
}

// Harmless on a sprite without vector data and when called twice, since the pointer is cleared at
// the end.
void CSprite::FreeVectorData() {
    FreeVectorItems(vector);
    delete vector;
    vector = nullptr;
}

// The bounds of one frame, already scaled when they were read. A sprite without a timeline or a
// frame out of range gives a default box instead of an error.
SpriteBox Sprite_VectorFrameBounds(const CSprite* sprite, int frame) {
    if (sprite == nullptr || sprite->vector == nullptr || sprite->vector->timeline == nullptr) return SpriteBox{};
    const std::vector<VectorFrame>& frames = sprite->vector->timeline->frames;
    if (frame < 0 || frame >= int(frames.size())) return SpriteBox{};
    const VectorFrame& f = frames[size_t(frame)];
    return SpriteBox{f.left, f.top, f.right, f.bottom};
}

// The bounds of the whole timeline, which can differ from the sprite's bbox: a chunk sprite that
// is not precise keeps a box of its own.
SpriteBox Sprite_VectorBounds(const CSprite* sprite) {
    if (sprite == nullptr || sprite->vector == nullptr || sprite->vector->timeline == nullptr) return SpriteBox{};
    const VectorTimeline& t = *sprite->vector->timeline;
    return SpriteBox{t.left, t.top, t.right, t.bottom};
}
