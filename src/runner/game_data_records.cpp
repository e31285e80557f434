/*
 * Decodes two chunks of the game data file, the header and the options, into plain structs. Both
 * parsers reset their output, read through a bounds-checking DataChunkReader and test for failure
 * at the end, copying the reader's message to the caller. Fixed fields are reached by seeking from
 * the payload start, because layouts differ by bytecode version or by a leading marker. Counts are
 * checked against the bytes left before memory is sized from them.
 */
#include "runner/game_data_records.h"

#include <cstring>

// The offset grows as versions insert fields before the room order, so it must stay in step with
// the seeks in GameData_ParseHeader. Version 12, for example, has its 8-byte feature mask at 112
// and the room order at 120.
uint32_t GameHeader_RoomOrderOffset(uint8_t bytecodeVersion) {
    if (bytecodeVersion < 8) return 44;
    if (bytecodeVersion < 10) return 100;
    if (bytecodeVersion == 10) return 104;
    if (bytecodeVersion == 11) return 112;
    if (bytecodeVersion == 12) return 120;
    if (bytecodeVersion == 13) return 124;
    return 128;
}

// On false the header may be partly filled, so callers should use it after true alone; error is
// written on failure only.
bool GameData_ParseHeader(const GameDataImage& image, const DataChunk& chunk, GameDataHeader* header,
                          std::string* error) {
    *header = GameDataHeader();
    DataChunkReader r(image, chunk);
    const uint32_t base = chunk.payloadOffset;
    header->debugDisabled = r.U8("debug-disabled flag");
    header->bytecodeVersion = r.U8("bytecode version");
    r.Skip(2, "header padding");
    header->name = r.String("game name");
    header->config = r.String("configuration name", true, &header->hasConfig);
    header->lastInstanceId = r.U32("last instance id");
    header->lastTileId = r.U32("last tile id");
    header->gameId = r.U32("game id");
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = r.U32("game GUID");
        // Stores each word low byte first: 0x44332211 becomes 11 22 33 44.
        for (int b = 0; b < 4; ++b) header->guid[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    header->gameName = r.String("project name");
    const uint8_t version = header->bytecodeVersion;
    const uint32_t roomOrderOffset = GameHeader_RoomOrderOffset(version);
    // Below version 8, offset 44 already holds the room order count, which would otherwise be
    // taken for the major version.
    if (roomOrderOffset > 44) {
        header->majorVersion = r.U32("major version");
        header->gameFormat2 = header->majorVersion >= 2;
    }
    if (version >= 8) {
        r.Seek(base + 60, "window size");
        header->hasWindow = true;
        header->windowWidth = r.U32("window width");
        header->windowHeight = r.U32("window height");
        header->infoFlags = r.U32("info flags");
    }
    if (version >= 10) {
        r.Seek(base + 100, "display name");
        header->hasDisplayName = true;
        header->displayName = r.String("display name");
    }
    if (version >= 12) {
        r.Seek(base + 112, "feature mask");
        header->featureMask = r.U64("feature mask");
    }
    r.Seek(base + roomOrderOffset, "room order");
    const uint32_t count = r.U32("room order count");
    // Dividing the remaining bytes avoids the overflow that count * 4 could cause. With 10 bytes
    // left, at most 2 entries pass.
    if (r.Ok() && count > r.Remaining() / 4) {
        r.Fail("room order count " + std::to_string(count) + " needs more bytes than the chunk holds");
    }
    // Without this guard a rejected count would still reach reserve.
    if (r.Ok()) {
        header->roomOrder.reserve(count);
        for (uint32_t i = 0; i < count; ++i) header->roomOrder.push_back(r.U32("room order entry"));
    }
    if (version >= 14 && header->gameFormat2) {
        // This position depends on the room count, so it is skipped to, not sought. With 3 rooms
        // at offset 128, the order ends at 144 and the game speed is at 184.
        r.Skip(40, "header values after the room order");
        header->hasGameSpeed = true;
        header->gameSpeed = r.F32("game speed");
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    return true;
}

namespace {

// Options of the old layout: the offset of each i32 and the bit of the new flag word it fills.
struct OldOption {
    uint32_t offset;
    int bit;
};
// Bits 7 and 19 have no entry, so the old layout leaves them clear.
constexpr OldOption kOldOptions[] = {
    {0, 0},    {4, 1},    {8, 2},    {12, 3},   {16, 4},   {24, 5},   {28, 6},  {52, 8},
    {60, 9},   {64, 10},  {68, 11},  {72, 12},  {76, 13},  {80, 14},  {88, 15}, {92, 16},
    {108, 17}, {116, 18}, {124, 20}, {128, 21}, {132, 22}, {136, 23},
};
constexpr uint32_t kOldWindowColourOffset = 32;
constexpr uint32_t kOldConstantsOffset = 140;
constexpr uint32_t kNewWindowColourOffset = 20;
constexpr uint32_t kNewConstantsOffset = 60;

void ReadConstants(DataChunkReader& r, GameDataOptions* options) {
    const uint32_t count = r.U32("constant count");
    if (!r.Ok()) return;
    // Each constant takes 8 bytes, a 4-byte reference each for name and value.
    if (count > r.Remaining() / 8) {
        r.Fail("constant count " + std::to_string(count) + " needs more bytes than the chunk holds");
        return;
    }
    options->constants.resize(count);
    for (GameOptionConstant& constant : options->constants) {
        constant.name = r.String("constant name", true, &constant.hasName);
        constant.value = r.String("constant value", true, &constant.hasValue);
    }
}

}  // namespace

bool GameData_ParseOptions(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion,
                           GameDataOptions* options, std::string* error) {
    *options = GameDataOptions();
    DataChunkReader r(image, chunk);
    const uint32_t base = chunk.payloadOffset;
    const int32_t first = r.I32("options marker");
    // A negative first value marks the new layout. In the old one the same word is the option at
    // offset 0, which the loop reads again.
    if (r.Ok() && first < 0) {
        options->layoutVersion = r.I32("options layout version");
        if (r.Ok() && options->layoutVersion != 2) {
            options->layout = GameDataOptions::Layout::kUnknownNew;
            // An unknown layout version counts as success, with flags, colour and constants left
            // at their defaults, so callers must check layout.
            return true;
        }
        options->layout = GameDataOptions::Layout::kNew;
        options->flags = r.U64("option flags");
        r.Seek(base + kNewWindowColourOffset, "window colour");
        options->windowColour = r.U32("window colour");
        r.Seek(base + kNewConstantsOffset, "constants");
        ReadConstants(r, options);
    } else if (r.Ok()) {
        options->layout = GameDataOptions::Layout::kOld;
        for (const OldOption& option : kOldOptions) {
            // Before bytecode version 5 this word is not read and bit 23 stays clear; the
            // constants still start at 140.
            if (option.offset == 136 && bytecodeVersion < 5) continue;
            r.Seek(base + option.offset, "option");
            // Any nonzero value sets the bit: a 1 at offset 108 gives 0x20000, bit 17.
            if (r.I32("option") != 0) options->flags |= 1ull << option.bit;
        }
        r.Seek(base + kOldWindowColourOffset, "window colour");
        options->windowColour = r.U32("window colour");
        r.Seek(base + kOldConstantsOffset, "constants");
        ReadConstants(r, options);
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    return true;
}
