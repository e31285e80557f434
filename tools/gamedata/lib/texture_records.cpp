/*
 * Turns RGBA images into encoded blobs, packs frames onto pages, and writes the chunks that
 * describe them. Data usually flows from PackFrames, whose pages can be encoded and stored as
 * texture pages and whose entries go to WriteTexturePageEntries. The labels that function returns
 * are what embedded images refer to, so it has to run before their records are filled in. The
 * encoders share no state and report failure with an empty vector, which WriteTexturePages would
 * take for an external texture. Chunk writers reserve labels first and place them later, because
 * offsets come before the data they point at.
 */
#include "texture_records.h"

#include <bzlib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <numeric>

namespace gamedata {

namespace {

// Shifting out the low byte first keeps the output little-endian on any host.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The bytes are in red, green, blue, alpha order, as in Image::rgba, so a pixel can be copied in
// and compared as raw memory.
struct Pixel {
    uint8_t c[4];
    bool operator==(const Pixel& o) const { return std::memcmp(c, o.c, 4) == 0; }
};

// libpng calls this for each piece of output; the io pointer is the vector that EncodePng handed
// to png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

}  // namespace

// ------------------------------------------------------------------ images

uint32_t Image::At(int x, int y) const {
    // The row offset is computed in size_t so that a large image does not overflow int. Nothing
    // checks the range: x and y must lie inside the image.
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Image::Set(int x, int y, uint32_t value) {
    uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

Image Image::Filled(int width, int height, uint32_t value) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.Set(x, y, value);
    }
    return image;
}

// ------------------------------------------------------------------ encoders

std::vector<uint8_t> EncodeRaw(const Image& image) {
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put32(out, 0);
    out.insert(out.end(), image.rgba.begin(), image.rgba.end());
    return out;
}

std::vector<uint8_t> EncodePng(const Image& image) {
    std::vector<uint8_t> out;
    // PNG has no zero-sized images, so these return empty before libpng is set up.
    if (image.width <= 0 || image.height <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here, so a failed allocation and a failure in a
    // later write share one cleanup, and the partial bytes in out are not returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPngBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.rgba.data() + static_cast<size_t>(y) * image.width * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Writes the smallest chunk that fits, trying in turn a run, an index hit, three sizes of delta
// and finally literal channels. The top bits of the first byte tell the chunks apart, and a
// decoder has to keep the same previous pixel and index table to follow the stream.
std::vector<uint8_t> EncodeQoi(const Image& image) {
    std::vector<uint8_t> out = {'f', 'i', 'o', 'q'};
    Put16(out, static_cast<uint16_t>(image.width));
    Put16(out, static_cast<uint16_t>(image.height));
    Put32(out, 0);  // the stream's length, filled in below
    // Starting state that a decoder must share: opaque black as the previous pixel and 64 zeroed
    // slots. A first pixel of 0,0,0,0 therefore hits slot 0 at once and costs one zero byte.
    Pixel previous{{0, 0, 0, 255}};
    Pixel index[64] = {};
    uint32_t run = 0;
    // Runs of 1 to 32 take one byte, 0x40 to 0x5F. Longer ones take two bytes holding the length
    // less 33 in 13 bits, up to 8224 pixels, and the loop splits what is left. A run of 100 gives
    // 67, written as 0x60 0x43; a run of 8225 gives 0x7F 0xFF and then 0x40.
    auto flushRun = [&] {
        while (run > 0) {
            if (run <= 32) {
                out.push_back(static_cast<uint8_t>(0x40 | (run - 1)));
                run = 0;
            } else {
                const uint32_t n = std::min<uint32_t>(run, 8224);
                const uint32_t v = n - 33;
                out.push_back(static_cast<uint8_t>(0x60 | (v >> 8)));
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                run -= n;
            }
        }
    };
    const size_t count = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < count; ++i) {
        Pixel p;
        std::memcpy(p.c, image.rgba.data() + i * 4, 4);
        // Repeats are only counted here and leave the index alone, so a leading run of opaque
        // black never enters the table.
        if (p == previous) {
            ++run;
            continue;
        }
        // The pending run has to go out before the chunk of the pixel that ended it, or the pixels
        // would change order.
        flushRun();
        const int hash = (p.c[0] ^ p.c[1] ^ p.c[2] ^ p.c[3]) & 63;
        if (index[hash] == p) {
            out.push_back(static_cast<uint8_t>(hash));
            previous = p;
            continue;
        }
        int d[4];
        // Differences wrap at 8 bits, so going from 255 to 0 counts as +1 and still fits a small
        // delta.
        for (int k = 0; k < 4; ++k) d[k] = static_cast<int8_t>(static_cast<uint8_t>(p.c[k] - previous.c[k]));
        auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        const bool large = within(d[0], -16, 15) && within(d[1], -16, 15) && within(d[2], -16, 15) &&
                           within(d[3], -16, 15);
        if (d[3] == 0 && within(d[0], -2, 1) && within(d[1], -2, 1) && within(d[2], -2, 1)) {
            // One byte, 0x80 to 0xBF, with two bits of two's complement per colour. A delta of 1,
            // -1, 0 becomes 0x9C.
            out.push_back(static_cast<uint8_t>(0x80 | ((d[0] & 3) << 4) | ((d[1] & 3) << 2) | (d[2] & 3)));
        } else if (d[3] == 0 && within(d[0], -16, 15) && within(d[1], -8, 7) && within(d[2], -8, 7)) {
            // Two bytes with alpha unchanged: five bits of red beside the tag, then four each of
            // green and blue. A delta of 10, -3, 5 becomes 0xCA 0xD5.
            out.push_back(static_cast<uint8_t>(0xC0 | (d[0] & 31)));
            out.push_back(static_cast<uint8_t>(((d[1] & 15) << 4) | (d[2] & 15)));
        } else if (large) {
            // Five bits for each of the four channels make 20 bits; the top four share the tag
            // byte, 0xE0 to 0xEF.
            const uint32_t bits = (static_cast<uint32_t>(d[0] & 31) << 15) | (static_cast<uint32_t>(d[1] & 31) << 10) |
                                  (static_cast<uint32_t>(d[2] & 31) << 5) | static_cast<uint32_t>(d[3] & 31);
            out.push_back(static_cast<uint8_t>(0xE0 | (bits >> 16)));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
        } else {
            // The low four bits say which channels follow, red in bit 3 down to alpha in bit 0.
            // The values are absolute, not deltas: alpha going from 255 to 100 alone gives 0xF1
            // 0x64.
            uint8_t flags = 0;
            for (int k = 0; k < 4; ++k) {
                if (d[k] != 0) flags |= static_cast<uint8_t>(8 >> k);
            }
            out.push_back(static_cast<uint8_t>(0xF0 | flags));
            for (int k = 0; k < 4; ++k) {
                if (d[k] != 0) out.push_back(p.c[k]);
            }
        }
        index[hash] = p;
        previous = p;
    }
    // An image that ends in repeated pixels still has its last run pending.
    flushRun();
    // The stored length leaves out the 12-byte header; EncodeQoz stores the whole size instead.
    const uint32_t length = static_cast<uint32_t>(out.size() - 12);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    return out;
}

std::vector<uint8_t> EncodeQoz(const Image& image) {
    std::vector<uint8_t> inner = EncodeQoi(image);
    std::vector<uint8_t> out = {'2', 'z', 'o', 'q'};
    Put16(out, static_cast<uint16_t>(image.width));
    Put16(out, static_cast<uint16_t>(image.height));
    Put32(out, static_cast<uint32_t>(inner.size()));
    // bzip2 asks for room of the input size plus one percent plus 600 bytes in the worst case. The
    // variable is the capacity going in and the compressed size coming out, which is why the
    // insert below stops at it.
    unsigned int length = static_cast<unsigned int>(inner.size() + inner.size() / 100 + 600);
    std::vector<uint8_t> packed(length);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length,
                                 reinterpret_cast<char*>(inner.data()), static_cast<unsigned int>(inner.size()), 9, 0,
                                 0) != BZ_OK) {
        return {};
    }
    out.insert(out.end(), packed.begin(), packed.begin() + length);
    return out;
}

std::vector<uint8_t> EncodeTexture(const Image& image, TextureEncoding encoding) {
    switch (encoding) {
        case TextureEncoding::Raw:
            return EncodeRaw(image);
        case TextureEncoding::Png:
            return EncodePng(image);
        case TextureEncoding::Qoi:
            return EncodeQoi(image);
        case TextureEncoding::Qoz:
            return EncodeQoz(image);
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// ------------------------------------------------------------------ chunks

void WriteTexturePages(GameDataBuilder& builder, const std::vector<TexturePageRecord>& pages) {
    ChunkWriter& w = builder.Chunk("TXTR");
    w.U32(static_cast<uint32_t>(pages.size()));
    std::vector<Label> entries, blobs;
    for (size_t i = 0; i < pages.size(); ++i) {
        entries.push_back(w.NewLabel());
        // An external page gets a default Label, which keeps blobs in step with pages and lets
        // RefOrNull write the null offset.
        blobs.push_back(pages[i].blob.empty() ? Label() : w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        const TexturePageRecord& p = pages[i];
        // Alignment comes before Place, so the label marks the record itself and not the padding
        // in front of it.
        w.Align4();
        w.Place(entries[i]);
        w.U32(p.flags);
        w.U32(p.mipLevels);
        w.U32(static_cast<uint32_t>(p.blob.size()));
        w.U32(p.width);
        w.U32(p.height);
        w.U32(p.fileNumber);
        w.RefOrNull(blobs[i]);
    }
    // Blobs are written after all the records, which keeps the records together; external pages
    // have no label to place.
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].blob.empty()) continue;
        w.Align4();
        w.Place(blobs[i]);
        w.Raw(pages[i].blob.data(), pages[i].blob.size());
    }
}

std::vector<Label> WriteTexturePageEntries(GameDataBuilder& builder,
                                           const std::vector<TexturePageEntryRecord>& entries) {
    ChunkWriter& w = builder.Chunk("TPAG");
    w.U32(static_cast<uint32_t>(entries.size()));
    std::vector<Label> labels;
    for (size_t i = 0; i < entries.size(); ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const TexturePageEntryRecord& e = entries[i];
        w.Align4();
        w.Place(labels[i]);
        // The order of this list is the record layout. Eleven 16-bit fields make 22 bytes, so
        // Align4 adds two bytes between neighbouring entries.
        for (int16_t v : {e.x, e.y, e.w, e.h, e.x_offset, e.y_offset, e.crop_width, e.crop_height, e.original_width,
                          e.original_height, e.texture}) {
            w.U16(static_cast<uint16_t>(v));
        }
    }
    return labels;
}

// Works in four steps: trim the frames, assign positions in order of height, size the pages from
// what landed on them, then copy pixels and fill in the entries. Positions are kept by frame
// number, so sorting does not disturb the order of the result.
PackedTextures PackFrames(const std::vector<Image>& frames, int pageSize, int firstPage) {
    PackedTextures out;
    struct Trimmed {
        int x0, y0, w, h;
    };
    std::vector<Trimmed> trimmed(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Image& f = frames[i];
        // The bounds start inside out, so the first visible pixel sets all four, and x1 still at
        // -1 means none was found. Visible columns 3 to 10 give x0 = 3 and a width of 8.
        int x0 = f.width, y0 = f.height, x1 = -1, y1 = -1;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                if ((f.At(x, y) >> 24) == 0) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
        trimmed[i] = x1 < 0 ? Trimmed{0, 0, 1, 1} : Trimmed{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    // Tallest first, in shelves left to right.
    std::vector<size_t> order(frames.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // A stable sort keeps equal heights in the order given, so the same input packs the same way
    // each time.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return trimmed[a].h > trimmed[b].h; });
    out.entries.resize(frames.size());
    struct Place {
        int page, x, y;
    };
    std::vector<Place> places(frames.size());
    std::vector<int> pageHeights;
    int page = -1, x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        const Trimmed& t = trimmed[i];
        // With pageSize 100, a 60x50 frame goes to 0,0. A 50x40 frame would end at 111, so it
        // opens a shelf at y = 0 + 50 + 1 = 51, and a 30x30 frame then joins it at x = 51.
        if (page < 0 || x + t.w > pageSize) {
            y += shelf + (page < 0 ? 0 : 1);
            x = 0;
            shelf = 0;
        }
        // Checked after the shelf move, since that changes y. Frames come tallest first, so one
        // joining a shelf that fits the page fits as well.
        if (page < 0 || y + t.h > pageSize) {
            ++page;
            pageHeights.push_back(0);
            x = y = shelf = 0;
        }
        places[i] = Place{page, x, y};
        x += t.w + 1;
        shelf = std::max(shelf, t.h);
        pageHeights[static_cast<size_t>(page)] = std::max(pageHeights[static_cast<size_t>(page)], y + t.h);
    }
    for (int h : pageHeights) {
        int width = 1;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Pages are appended one at a time, so the current size of out.pages is the number of
            // the page being measured.
            if (places[i].page == static_cast<int>(out.pages.size())) width = std::max(width, places[i].x + trimmed[i].w);
        }
        // Filling with zero leaves the gaps between frames transparent.
        out.pages.push_back(Image::Filled(width, std::max(h, 1), 0));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const Trimmed& t = trimmed[i];
        const Place& p = places[i];
        Image& target = out.pages[static_cast<size_t>(p.page)];
        for (int yy = 0; yy < t.h; ++yy) {
            for (int xx = 0; xx < t.w; ++xx) {
                // A frame with no pixels at all was given a 1x1 rectangle; this test keeps its
                // copy from reading outside the image.
                const uint32_t v = t.x0 + xx < frames[i].width && t.y0 + yy < frames[i].height
                                       ? frames[i].At(t.x0 + xx, t.y0 + yy)
                                       : 0;
                target.Set(p.x + xx, p.y + yy, v);
            }
        }
        // A 16x16 frame whose visible part is 8x4 at 3,5 gets size and crop size 8x4, offset 3,5
        // and original size 16x16, enough to put the trimmed part back in place.
        TexturePageEntryRecord& e = out.entries[i];
        e.x = static_cast<int16_t>(p.x);
        e.y = static_cast<int16_t>(p.y);
        e.w = e.crop_width = static_cast<int16_t>(t.w);
        e.h = e.crop_height = static_cast<int16_t>(t.h);
        e.x_offset = static_cast<int16_t>(t.x0);
        e.y_offset = static_cast<int16_t>(t.y0);
        e.original_width = static_cast<int16_t>(frames[i].width);
        e.original_height = static_cast<int16_t>(frames[i].height);
        e.texture = static_cast<int16_t>(firstPage + p.page);
    }
    return out;
}

void WriteTextureGroups(GameDataBuilder& builder, const std::vector<TextureGroupRecord>& groups) {
    ChunkWriter& w = builder.Chunk("TGIN");
    w.I32(1);
    w.U32(static_cast<uint32_t>(groups.size()));
    std::vector<Label> entries;
    for (size_t i = 0; i < groups.size(); ++i) {
        entries.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        // Fresh labels for each group: the entry refers to its four lists before they are written
        // directly behind it.
        Label lists[4] = {w.NewLabel(), w.NewLabel(), w.NewLabel(), w.NewLabel()};
        w.Align4();
        w.Place(entries[i]);
        w.String(g.name);
        if (g.directory.empty()) {
            w.NoString();
        } else {
            w.String(g.directory);
        }
        w.String(g.extension);
        w.I32(g.loadType);
        for (const Label& l : lists) w.Ref(l);
        // This order must match the order of the references above. An empty list still writes its
        // zero count, so its reference has a target.
        const std::vector<int32_t>* values[4] = {&g.textures, &g.sprites, &g.fonts, &g.tilesets};
        for (int k = 0; k < 4; ++k) {
            w.Place(lists[k]);
            w.I32(static_cast<int32_t>(values[k]->size()));
            for (int32_t v : *values[k]) w.I32(v);
        }
    }
}

void WriteEmbeddedImages(GameDataBuilder& builder, const std::vector<EmbeddedImageRecord>& images) {
    ChunkWriter& w = builder.Chunk("EMBI");
    w.I32(1);
    w.U32(static_cast<uint32_t>(images.size()));
    // The records are written inline without an offset table; image.entry leads to a record in
    // another chunk.
    for (const EmbeddedImageRecord& image : images) {
        w.String(image.name);
        w.Ref(image.entry);
    }
}

}  // namespace gamedata
