/*
 * Builds the debug-data file from source texts and instance names, either into memory or onto
 * disk. Both ways run the same filling step on a fresh builder, so they describe the same two
 * chunks. Missing texts and names keep their numbered place in the tables, and the characters go
 * straight into the chunks.
 */
#include "debug_data_writer.h"


#include "game_data_builder.h"

namespace gamedata {

namespace {

// An empty text still takes one byte, the closing zero.
void Text(ChunkWriter& chunk, const std::string& text) {
    chunk.Raw(text.data(), text.size());
    chunk.U8(0);
}

void Fill(GameDataBuilder& builder, const DebugDataSource& source) {
    ChunkWriter& dbgi = builder.Chunk("DBGI");
    dbgi.U32(static_cast<uint32_t>(source.sources.size()));
    std::vector<Label> texts;
    for (const std::optional<std::string>& text : source.sources) {
        if (!text) {
            dbgi.I32(-1);
            continue;
        }
        // Numbers count only the texts present: for a text, a gap and a text the table reads 0,
        // -1, 1, and two offsets follow.
        dbgi.I32(static_cast<int32_t>(texts.size()));
        texts.push_back(dbgi.NewLabel());
    }
    dbgi.U32(static_cast<uint32_t>(texts.size()));
    for (const Label& label : texts) dbgi.Ref(label);
    size_t next = 0;
    for (const std::optional<std::string>& text : source.sources) {
        if (!text) continue;
        dbgi.Place(texts[next++]);
        Text(dbgi, *text);
    }

    ChunkWriter& inst = builder.Chunk("INST");
    inst.U32(static_cast<uint32_t>(source.instanceNames.size()));
    // Each name is reached in two steps, from table to slot to text. Both lists get an invalid
    // label for a missing name and so stay in step with the input.
    std::vector<Label> slots, names;
    for (const std::optional<std::string>& name : source.instanceNames) {
        slots.push_back(name ? inst.NewLabel() : Label());
        names.push_back(name ? inst.NewLabel() : Label());
        inst.RefOrNull(slots.back());
    }
    for (size_t i = 0; i < source.instanceNames.size(); ++i) {
        if (!slots[i].Valid()) continue;
        inst.Place(slots[i]);
        inst.Ref(names[i]);
    }
    for (size_t i = 0; i < source.instanceNames.size(); ++i) {
        if (!names[i].Valid()) continue;
        inst.Place(names[i]);
        Text(inst, *source.instanceNames[i]);
    }
}

}  // namespace

bool DebugData_Build(const DebugDataSource& source, std::vector<uint8_t>* out, std::string* error) {
    GameDataBuilder builder;
    Fill(builder, source);
    BuildOptions options;
    // Fill writes its texts as raw bytes and adds nothing to the builder's string table.
    options.omitStrings = true;
    return builder.Build(out, error, options);
}

bool DebugData_WriteFile(const std::string& path, const DebugDataSource& source, std::string* error) {
    GameDataBuilder builder;
    Fill(builder, source);
    BuildOptions options;
    options.omitStrings = true;
    return builder.WriteFile(path, error, options);
}

}  // namespace gamedata
