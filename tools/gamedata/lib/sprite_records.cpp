/*
 * Writes sprites into the SPRT chunk, and can prepare them from plain images first. The image
 * route packs all frames onto pages, writes the pages and their entries, and uses the labels it
 * gets back as the sprites' frames, filling in sizes, masks and boxes on the way. The chunk writer
 * then puts out a table of offsets followed by the records, using labels for places not yet known.
 */
#include "sprite_records.h"

#include "sequence_records.h"

#include <algorithm>

namespace gamedata {

std::vector<uint8_t> PreciseMask(const Image& frame) {
    // Rows are rounded up to whole bytes: a width of 10 gives 2 bytes. Pixel x = 9 then lands in
    // byte 1 as 0x80 >> 1 = 0x40, and the last 6 bits of the row stay 0.
    const int row = (frame.width + 7) / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(row) * frame.height, 0);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if ((frame.At(x, y) >> 24) != 0) mask[static_cast<size_t>(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return mask;
}

void WriteSprites(GameDataBuilder& builder, const std::vector<std::optional<SpriteRecord>>& sprites) {
    ChunkWriter& w = builder.Chunk("SPRT");
    w.U32(static_cast<uint32_t>(sprites.size()));
    std::vector<Label> records;
    for (const auto& s : sprites) {
        // Empty slots get an unset label, written as a null offset. They still take a place in the
        // table, so the sprites after them keep their indexes.
        records.push_back(s ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) continue;
        const SpriteRecord& s = *sprites[i];
        // The record refers to these blocks before they are written, so the labels are made first
        // and placed further down. An unset label writes a null offset.
        const Label nine = s.nineSlice ? w.NewLabel() : Label();
        const Label sequence = s.sequence ? w.NewLabel() : Label();
        w.Align4();
        w.Place(records[i]);
        w.String(s.name);
        // The box is written left, right, bottom, top, which is not the order of the struct's
        // fields.
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) w.I32(v);
        w.U32(s.transparent ? 1 : 0);
        w.U32(s.smooth ? 1 : 0);
        w.U32(s.preload ? 1 : 0);
        w.I32(s.bboxMode);
        w.I32(s.collisionKind);
        w.I32(s.xOrigin);
        w.I32(s.yOrigin);
        w.I32(-1);  // the newer layout
        w.I32(3);   // record version
        w.I32(s.kind);
        w.F32(s.playbackSpeed);
        w.I32(s.playbackSpeedType);
        w.RefOrNull(sequence);
        w.RefOrNull(nine);
        if (s.kind == 0) {
            w.U32(static_cast<uint32_t>(s.frames.size()));
            for (const Label& f : s.frames) w.RefOrNull(f);
            w.U32(static_cast<uint32_t>(s.masks.size()));
            for (const std::vector<uint8_t>& m : s.masks) w.Raw(m.data(), m.size());
        } else {
            const uint32_t format = s.vector ? s.vector->format : 8;
            if (s.kind == 1) w.U32(format);  // vector format word: entries follow from 8 on
            // A vector sprite with a format below 8 has no frame count or entries after the format
            // word. Without vector data the format is 8, so the entries are written.
            if (s.kind != 1 || format >= 8) {
                w.U32(static_cast<uint32_t>(s.frames.size()));
                for (const Label& f : s.frames) w.RefOrNull(f);
            }
            if (s.kind == 1 && s.vector) {
                const std::vector<uint8_t> data = EncodeVectorData(*s.vector);
                w.Raw(data.data(), data.size());
            }
            if (s.kind == 2 && s.skeleton) WriteSkeletonPart(w, *s.skeleton);
        }
        if (s.sequence) {
            // Mask and vector bytes can end at any offset, so alignment is restored before the
            // block.
            w.Align4();
            w.Place(sequence);
            w.U32(0);  // reserved
            WriteSequenceRecord(w, *s.sequence);
        }
        if (s.nineSlice) {
            w.Align4();
            w.Place(nine);
            const NineSliceRecord& n = *s.nineSlice;
            for (int32_t v : {n.left, n.top, n.right, n.bottom, int32_t(n.enabled ? 1 : 0)}) w.I32(v);
            for (int32_t v : n.tileModes) w.I32(v);
        }
    }
}

void WriteSpritesWithFrames(GameDataBuilder& builder, std::vector<SpriteSource> sprites, TextureEncoding encoding,
                            int pageSize, const std::vector<Image>& wholePages, std::vector<Label>* wholePageEntries) {
    std::vector<Image> frames;
    for (const SpriteSource& s : sprites) frames.insert(frames.end(), s.frames.begin(), s.frames.end());
    PackedTextures packed = PackFrames(frames, pageSize);
    // Entries of the sprite frames come first. This count marks where the whole pages' entries
    // begin, so their labels can be cut out later.
    const size_t frameEntries = packed.entries.size();
    for (const Image& page : wholePages) {
        TexturePageEntryRecord e;
        e.w = e.crop_width = e.original_width = static_cast<int16_t>(page.width);
        e.h = e.crop_height = e.original_height = static_cast<int16_t>(page.height);
        // The page's index is the list's size before it is added: after 3 packed pages, the first
        // whole page is texture 3.
        e.texture = static_cast<int16_t>(packed.pages.size());
        packed.pages.push_back(page);
        packed.entries.push_back(e);
    }
    std::vector<TexturePageRecord> pages;
    for (const Image& page : packed.pages) {
        TexturePageRecord r;
        r.blob = EncodeTexture(page, encoding);
        pages.push_back(std::move(r));
    }
    WriteTexturePages(builder, pages);
    const std::vector<Label> labels = WriteTexturePageEntries(builder, packed.entries);
    if (wholePageEntries != nullptr) wholePageEntries->assign(labels.begin() + static_cast<long>(frameEntries), labels.end());
    std::vector<std::optional<SpriteRecord>> records;
    size_t next = 0;
    for (SpriteSource& s : sprites) {
        if (!s.present) {
            records.push_back(std::nullopt);
            continue;
        }
        SpriteRecord r = s.record;
        // Decided before the loop, because adding the first frame's mask would make the list
        // non-empty and stop the masks of later frames.
        const bool makeMasks = r.collisionKind == 1 && r.masks.empty();
        if (!s.frames.empty()) {
            r.width = s.frames[0].width;
            r.height = s.frames[0].height;
        }
        const bool defaultBox = !s.keepBox && r.bboxLeft == 0 && r.bboxTop == 0 && r.bboxRight == 0 && r.bboxBottom == 0;
        // The box starts inside out, so the first opaque pixel sets all four sides. The edges are
        // inclusive and cover all frames: opaque columns 3 to 10 give left 3 and right 10. If no
        // pixel is opaque, right stays -1 and the record's box is left alone.
        int l = r.width, t = r.height, right = -1, bottom = -1;
        for (const Image& f : s.frames) {
            r.frames.push_back(labels[next++]);
            if (makeMasks) r.masks.push_back(PreciseMask(f));
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x) {
                    if ((f.At(x, y) >> 24) == 0) continue;
                    l = std::min(l, x), t = std::min(t, y), right = std::max(right, x), bottom = std::max(bottom, y);
                }
            }
        }
        if (defaultBox && right >= 0) {
            r.bboxLeft = l, r.bboxTop = t, r.bboxRight = right, r.bboxBottom = bottom;
        }
        records.push_back(std::move(r));
    }
    WriteSprites(builder, records);
}

}  // namespace gamedata
