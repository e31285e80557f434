// Builds a small data file with the builder library and hands its chunks to the engine's loaders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

class BuiltGameData {
public:
    // Builds the file; the header chunk is added when the builder has none.
    bool Build(gamedata::GameDataBuilder& builder, const gamedata::HeaderRecord& header = {}) {
        if (!builder.HasChunk("GEN8")) gamedata::WriteHeader(builder, header);
        std::string error;
        if (!builder.Build(&bytes, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        image = GameDataImage(bytes.data(), bytes.size());
        if (!image.WalkChunks(&chunks, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const DataChunk* gen8 = Find("GEN8");
        if (gen8 == nullptr || !GameData_ParseHeader(image, *gen8, &parsedHeader, &error)) {
            ADD_FAILURE() << "header: " << error;
            return false;
        }
        return true;
    }
    const DataChunk* Find(const char (&tag)[5]) const {
        for (const DataChunk& chunk : chunks) {
            if (chunk.tag == DataTag(tag)) return &chunk;
        }
        return nullptr;
    }
    // Replaces the image with edited bytes (the chunk list stays as walked).
    void Rebind() { image = GameDataImage(bytes.data(), bytes.size()); }
    void PutU32(uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
    }
    uint32_t GetU32(uint32_t offset) const { return ReadLE32(bytes.data() + offset); }
    // Goes back to the good bytes with one 32-bit word replaced.
    void CorruptFrom(const std::vector<uint8_t>& good, uint32_t offset, uint32_t value) {
        bytes = good;
        PutU32(offset, value);
        Rebind();
    }

    std::vector<uint8_t> bytes;
    GameDataImage image;
    std::vector<DataChunk> chunks;
    GameDataHeader parsedHeader;
};

// One corrupted word of a chunk and the text its load error must name.
struct CorruptWordCase {
    const char* what;
    uint32_t offset;
    uint32_t value;
    const char* expect;
};

// A chunk loader's error names the chunk, what was wrong and the offset.
inline void ExpectChunkOffsetError(const std::string& error, const char* tag, const char* expect) {
    EXPECT_NE(error.find(tag), std::string::npos) << error;
    EXPECT_NE(error.find(expect), std::string::npos) << error;
    EXPECT_NE(error.find("offset"), std::string::npos) << error;
}
