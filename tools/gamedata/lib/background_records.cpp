#include "background_records.h"

namespace gamedata {

void WriteBackgrounds(GameDataBuilder& builder, const std::vector<std::optional<BackgroundRecord>>& backgrounds) {
    ChunkWriter& w = builder.Chunk("BGND");
    w.U32(static_cast<uint32_t>(backgrounds.size()));
    std::vector<Label> records;
    for (const auto& b : backgrounds) {
        records.push_back(b ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundRecord& b = *backgrounds[i];
        w.Align4();
        w.Place(records[i]);
        w.String(b.name);
        w.U32(b.flag1 ? 1 : 0);
        w.U32(b.flag2 ? 1 : 0);
        w.U32(b.preload ? 1 : 0);
        w.RefOrNull(b.entry);
        w.I32(b.tileVersion);
        if (b.tileVersion < 2) continue;
        if (b.tileCount < 0 || b.framesPerTile < 0 ||
            b.frames.size() != size_t(b.tileCount) * size_t(b.framesPerTile)) {
            builder.Fail("background " + b.name + ": the frame table does not hold tile count x frames per tile entries");
            return;
        }
        for (int32_t v : {b.tileWidth, b.tileHeight, b.tileSeparatorX, b.tileSeparatorY, b.tileColumns,
                          b.framesPerTile, b.tileCount, 0}) {
            w.I32(v);
        }
        w.U64(static_cast<uint64_t>(b.frameLength));
        for (uint32_t f : b.frames) w.U32(f);
    }
}

}  // namespace gamedata
