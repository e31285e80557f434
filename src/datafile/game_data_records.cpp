/*
 * Turns the header, options and code-name chunks of the game data image into plain values. Each
 * parser walks its chunk with a DataChunkReader and relies on the reader keeping a failure: fields
 * are read without a test after each one, and Ok() is asked before a count sizes an allocation and
 * again at the end, where the message goes to *error. The header parser comes first, because the
 * bytecode version it finds is an input of the options parser. The texts are views, so the image
 * must outlive the results.
 */
#include "datafile/game_data_records.h"

#include <cstring>

// The result counts from the start of the payload. The value 44 also tells GameData_ParseHeader
// that nothing lies between the project name and the room order.
uint32_t GameHeader_RoomOrderOffset(uint8_t bytecodeVersion) {
    if (bytecodeVersion < 8) return 44;
    if (bytecodeVersion < 10) return 100;
    if (bytecodeVersion == 10) return 104;
    if (bytecodeVersion == 11) return 112;
    if (bytecodeVersion == 12) return 120;
    if (bytecodeVersion == 13) return 124;
    return 128;
}

// On failure *header keeps the fields read so far, so it is meaningful only after a true result.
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
        // The lowest byte of each word is stored first, whatever the byte order of the host:
        // 0x04030201 becomes 1, 2, 3, 4.
        for (int b = 0; b < 4; ++b) header->guid[i * 4 + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    header->gameName = r.String("project name");
    const uint8_t version = header->bytecodeVersion;
    const uint32_t roomOrderOffset = GameHeader_RoomOrderOffset(version);
    // The fields up to the project name take 44 bytes. Before version 8 the next word is already
    // the room order count, so reading a major version here would consume it; majorVersion then
    // stays 0 and gameFormat2 false.
    if (roomOrderOffset > 44) {
        header->majorVersion = r.U32("major version");
        header->gameFormat2 = header->majorVersion >= 2;
    }
    if (version >= 8) {
        // The major version ends at offset 48, so this passes over 12 bytes that are not read.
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
    // The reader stands at a different place for each version. In version 13 the feature mask ends
    // at 120 but the room order starts at 124, so the seek can't be dropped.
    r.Seek(base + roomOrderOffset, "room order");
    const uint32_t count = r.U32("room order count");
    // Dividing the remaining bytes avoids the overflow of count * 4, which for 0x40000000 would
    // wrap to 0 in 32 bits. The test must precede reserve, or a corrupt count could request
    // gigabytes.
    if (r.Ok() && count > r.Remaining() / 4) {
        r.Fail("room order count " + std::to_string(count) + " needs more bytes than the chunk holds");
    }
    if (r.Ok()) {
        header->roomOrder.reserve(count);
        for (uint32_t i = 0; i < count; ++i) header->roomOrder.push_back(r.U32("room order entry"));
    }
    if (version >= 14 && header->gameFormat2) {
        // This skip is relative, so it lands correctly only because the loop above has consumed
        // exactly count entries.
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
// The offsets and bits have gaps: no option fills bit 7 or 19, so an old chunk leaves both out of
// flagMask. For example, the i32 at offset 24 fills bit 5.
constexpr OldOption kOldOptions[] = {
    {0, 0},    {4, 1},    {8, 2},    {12, 3},   {16, 4},   {24, 5},   {28, 6},  {52, 8},
    {60, 9},   {64, 10},  {68, 11},  {72, 12},  {76, 13},  {80, 14},  {88, 15}, {92, 16},
    {108, 17}, {116, 18}, {124, 20}, {128, 21}, {132, 22}, {136, 23},
};
constexpr uint32_t kOldLastOptionOffset = 136;  // read from bytecode version 5 on
constexpr uint8_t kOldLastOptionVersion = 5;
constexpr uint32_t kOldWindowColourOffset = 32;
// In both layouts the count is the last header field (140 + 4 = 144 and 60 + 4 = 64), so the
// constants start right where the header ends.
constexpr uint32_t kOldCountOffset = 140;
constexpr uint32_t kOldHeaderSize = 144;
constexpr uint32_t kNewFlagsOffset = 8;
constexpr uint32_t kNewWindowColourOffset = 20;
constexpr uint32_t kNewCountOffset = 60;
constexpr uint32_t kNewHeaderSize = 64;
constexpr int32_t kNewLayoutVersion = 2;
// Bits of the new layout's flag word that are not read: they keep their values.
constexpr uint64_t kNewLayoutUnread = (1ull << 7) | (1ull << 19) | (1ull << 26);

// An earlier failure returns at once, which keeps its message instead of replacing it with one
// about the size.
bool CheckHeaderSize(DataChunkReader& r, const char* layout, uint32_t headerSize) {
    if (!r.Ok()) return false;
    if (r.Chunk().size < headerSize) {
        r.Fail(std::string(layout) + " layout of " + std::to_string(r.Chunk().size) +
               " bytes is shorter than its " + std::to_string(headerSize) + "-byte header");
        return false;
    }
    return true;
}

// The constant count at countOffset and the constants that follow it.
void ReadConstants(DataChunkReader& r, uint32_t countOffset, GameDataOptions* options) {
    const uint32_t countAt = r.Chunk().payloadOffset + countOffset;
    r.Seek(countAt, "constant count");
    const int32_t count = r.I32("constant count");
    if (!r.Ok()) return;
    if (count < 0) {
        r.Fail("constant count " + std::to_string(count) + " at " + r.Where(countAt) + " is negative");
        return;
    }
    // A constant is two u32 text offsets, 8 bytes. With 20 bytes left, 20 / 8 allows 2 constants
    // and a count of 3 is refused before the resize.
    if (static_cast<uint32_t>(count) > r.Remaining() / 8) {
        r.Fail("constant count " + std::to_string(count) + " at " + r.Where(countAt) + " needs " +
               std::to_string(static_cast<uint64_t>(count) * 8) + " bytes from " + r.Where(r.Position()) +
               ", the chunk has " + std::to_string(r.Remaining()) + " left");
        return;
    }
    options->constants.resize(static_cast<uint32_t>(count));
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
    // A negative first word marks the new layout. In the old layout the same word is the option at
    // offset 0, so it is read again through the table below. If the read failed, CheckHeaderSize
    // turns the old branch away too.
    if (r.Ok() && first < 0) {
        options->layoutVersion = r.I32("options layout version");
        if (r.Ok() && options->layoutVersion != kNewLayoutVersion) {
            // flagMask is still 0 here, so the result claims no option bits.
            options->layout = GameDataOptions::Layout::kUnknownNew;
            return true;
        }
        if (CheckHeaderSize(r, "new", kNewHeaderSize)) {
            options->layout = GameDataOptions::Layout::kNew;
            options->flagMask = ~kNewLayoutUnread;
            r.Seek(base + kNewFlagsOffset, "option flags");
            options->flags = r.U64("option flags") & options->flagMask;
            r.Seek(base + kNewWindowColourOffset, "window colour");
            options->windowColour = r.U32("window colour");
            ReadConstants(r, kNewCountOffset, options);
        }
    } else if (CheckHeaderSize(r, "old", kOldHeaderSize)) {
        options->layout = GameDataOptions::Layout::kOld;
        for (const OldOption& option : kOldOptions) {
            // Skipping the option also keeps its bit out of flagMask, which means "not given"
            // rather than "off".
            if (option.offset == kOldLastOptionOffset && bytecodeVersion < kOldLastOptionVersion) continue;
            const uint64_t bit = 1ull << option.bit;
            // The mask bit is set even when the option is 0, so that an explicit "off" can be told
            // from an absent option.
            options->flagMask |= bit;
            r.Seek(base + option.offset, "option");
            if (r.I32("option") != 0) options->flags |= bit;
        }
        r.Seek(base + kOldWindowColourOffset, "window colour");
        options->windowColour = r.U32("window colour");
        ReadConstants(r, kOldCountOffset, options);
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    return true;
}

bool GameData_ParseCodeNames(const GameDataImage& image, const DataChunk& chunk,
                             std::vector<std::string_view>* names, std::string* error) {
    DataChunkReader r(image, chunk);
    names->clear();
    const uint32_t count = r.U32("code entry count");
    if (r.CheckCount(count, 4, "code entry count", chunk.payloadOffset)) {
        for (uint32_t i = 0; i < count && r.Ok(); ++i) {
            const uint32_t entry = r.U32("code entry");
            uint32_t nameOffset = 0;
            std::string_view name;
            std::string stringError;
            if (!r.Ok()) break;
            // If the entry itself can't be read, StringAt is not called and stringError stays
            // empty, which selects the "outside the file" wording below.
            if (!image.U32At(entry, &nameOffset) || !image.StringAt(nameOffset, &name, &stringError)) {
                r.Fail("name of code entry " + std::to_string(i) + " at offset " + std::to_string(entry) +
                       (stringError.empty() ? " lies outside the file" : ": " + stringError));
                break;
            }
            // A bad entry ends the parse instead of being skipped, so the index of a name equals
            // the index of its code entry.
            names->push_back(name);
        }
    }
    if (!r.Ok()) {
        names->clear();
        *error = r.Error();
        return false;
    }
    return true;
}
