/*
 * Writes the background chunk as a table of offsets followed by the records, and can first give
 * each background a texture page of its own. That second path has to write pages, then page
 * entries, then backgrounds, because the records refer to the labels that writing the entries
 * returns. The position in the input list ties image, page, entry and record together throughout.
 */
#include "background_records.h"

namespace gamedata {

void WriteBackgrounds(GameDataBuilder& builder, const std::vector<std::optional<BackgroundRecord>>& backgrounds) {
    ChunkWriter& w = builder.Chunk("BGND");
    w.U32(static_cast<uint32_t>(backgrounds.size()));
    std::vector<Label> records;
    for (const auto& b : backgrounds) {
        // An empty slot still pushes an invalid label, which keeps records and backgrounds in step
        // by index for the second loop.
        records.push_back(b ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundRecord& b = *backgrounds[i];
        // Aligning comes before placing the label, so that the offset in the table names the
        // record's first byte and not the padding.
        w.Align4();
        w.Place(records[i]);
        w.String(b.name);
        w.U32(b.flag1 ? 1 : 0);
        w.U32(b.flag2 ? 1 : 0);
        w.U32(b.preload ? 1 : 0);
        w.RefOrNull(b.entry);
        w.I32(b.tileVersion);
        if (b.tileVersion < 2) continue;
        // Negative counts are ruled out first, since the casts would turn them into huge sizes.
        // With 3 tiles of 2 frames each, exactly 6 frame values must be there.
        if (b.tileCount < 0 || b.framesPerTile < 0 ||
            b.frames.size() != size_t(b.tileCount) * size_t(b.framesPerTile)) {
            builder.Fail("background " + b.name + ": the frame table does not hold tile count x frames per tile entries");
            return;
        }
        // The order of this list is the order in the file, with the constant 0 filling the unused
        // word.
        for (int32_t v : {b.tileWidth, b.tileHeight, b.tileSeparatorX, b.tileSeparatorY, b.tileColumns,
                          b.framesPerTile, b.tileCount, 0}) {
            w.I32(v);
        }
        w.U64(static_cast<uint64_t>(b.frameLength));
        for (uint32_t f : b.frames) w.U32(f);
    }
}

void WriteBackgroundsWithImages(GameDataBuilder& builder, const std::vector<BackgroundSource>& backgrounds,
                                TextureEncoding encoding) {
    std::vector<TexturePageRecord> pages;
    std::vector<TexturePageEntryRecord> entries;
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        const Image& image = backgrounds[i].image;
        TexturePageRecord page;
        page.blob = EncodeTexture(image, encoding);
        page.width = static_cast<uint32_t>(image.width);
        page.height = static_cast<uint32_t>(image.height);
        pages.push_back(std::move(page));
        TexturePageEntryRecord entry;
        entry.w = entry.crop_width = entry.original_width = static_cast<int16_t>(image.width);
        entry.h = entry.crop_height = entry.original_height = static_cast<int16_t>(image.height);
        // Page i is pushed in this same pass, so the entry's texture number is the loop index;
        // skipping a background in just one of the two lists would shift the numbers.
        entry.texture = static_cast<int16_t>(i);
        entries.push_back(entry);
    }
    WriteTexturePages(builder, pages);
    const std::vector<Label> labels = WriteTexturePageEntries(builder, entries);
    std::vector<std::optional<BackgroundRecord>> records;
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        records.push_back(backgrounds[i].record);
        // Replaces whatever label the caller left in the record.
        records.back()->entry = labels[i];
    }
    WriteBackgrounds(builder, records);
}

}  // namespace gamedata
