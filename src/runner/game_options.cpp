#include "runner/game_options.h"

#include <cstring>

#include "core/console.h"
#include "core/script_array.h"
#include "files/load_save.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"

namespace {

GameOptions g_options;

constexpr size_t kNewHeaderSize = 64;   // constants count at 60, constants from 64
constexpr size_t kOldHeaderSize = 144;  // constants count at 140, constants from 144

// Bits the new layout does not read: they keep their values.
constexpr uint64_t kNewLayoutUnread = (1ull << 7) | (1ull << 19) | (1ull << 26);

// Old layout: one i32 per option at these offsets, filling these bits.
struct OldField {
    size_t offset;
    int bit;
};
constexpr OldField kOldFields[] = {
    {0, 0},    {4, 1},    {8, 2},    {12, 3},   {16, 4},   {24, 5},   {28, 6},  {52, 8},
    {60, 9},   {64, 10},  {68, 11},  {72, 12},  {76, 13},  {80, 14},  {88, 15}, {92, 16},
    {108, 17}, {116, 18}, {124, 20}, {128, 21}, {132, 22}, {136, 23},
};

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}
uint64_t ReadU64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadU32(p)) | (static_cast<uint64_t>(ReadU32(p + 4)) << 32);
}

std::string Describe(const char* what, size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

// A zero-terminated text at an image offset. Offset 0 is no text (ok, empty view, present false).
bool ReadImageText(std::span<const uint8_t> image, uint32_t offset, std::string_view& text, bool& present) {
    present = false;
    text = {};
    if (offset == 0) return true;
    if (offset >= image.size()) return false;
    const void* end = std::memchr(image.data() + offset, 0, image.size() - offset);
    if (end == nullptr) return false;
    text = std::string_view(reinterpret_cast<const char*>(image.data() + offset),
                            static_cast<const uint8_t*>(end) - (image.data() + offset));
    present = true;
    return true;
}

}  // namespace

GameOptions& GameOptions_Get() {
    return g_options;
}

void GameOptions_ResetToStart() {
    g_options = GameOptions{};
    Array_SetCopyOnWrite(g_options.Has(kOptionArrayCopyOnWrite));
}

void GameOptions_SetDefaults() {
    g_options.flags |= kOptionShowCursor | kOptionAltEnterFullScreen;
    g_options.flags &= ~(kOptionFreezeWhenInactive | kOptionAbortOnError);
    // -noerrors keeps dialogs away for the whole run, as -inawindow holds through the options.
    Runner_Settings().errorDialogs = !Runner_Settings().noErrorsSwitch;
}

OptnStatus OPTN_Parse(const uint8_t* payload, size_t size, std::span<const uint8_t> image,
                      int bytecodeVersion, OptnChunk& out, std::string& error) {
    out = OptnChunk{};
    error.clear();
    if (payload == nullptr || size < 4) {
        error = Describe("OPTN chunk too short for its first field", 0);
        return OptnStatus::Malformed;
    }
    size_t constantsAt;
    size_t countAt;
    if (ReadI32(payload) < 0) {
        if (size < 8) {
            error = Describe("OPTN chunk too short for its layout version", 4);
            return OptnStatus::Malformed;
        }
        if (ReadI32(payload + 4) != 2) return OptnStatus::OtherVersion;
        if (size < kNewHeaderSize) {
            error = "OPTN chunk of " + std::to_string(size) + " bytes is shorter than its " +
                    std::to_string(kNewHeaderSize) + "-byte header";
            return OptnStatus::Malformed;
        }
        out.newLayout = true;
        out.flagMask = ~kNewLayoutUnread;
        out.flags = ReadU64(payload + 8) & out.flagMask;
        out.windowColour = ReadU32(payload + 20);
        countAt = 60;
        constantsAt = kNewHeaderSize;
    } else {
        if (size < kOldHeaderSize) {
            error = "OPTN chunk (old layout) of " + std::to_string(size) + " bytes is shorter than its " +
                    std::to_string(kOldHeaderSize) + "-byte header";
            return OptnStatus::Malformed;
        }
        for (const OldField& field : kOldFields) {
            if (field.offset == 136 && bytecodeVersion < 5) continue;
            const uint64_t bit = 1ull << field.bit;
            out.flagMask |= bit;
            if (ReadI32(payload + field.offset) != 0) out.flags |= bit;
        }
        out.windowColour = ReadU32(payload + 32);
        countAt = 140;
        constantsAt = kOldHeaderSize;
    }

    const int32_t count = ReadI32(payload + countAt);
    if (count < 0) {
        error = "OPTN chunk: negative constant count " + std::to_string(count) + " at offset " +
                std::to_string(countAt);
        return OptnStatus::Malformed;
    }
    if (static_cast<size_t>(count) > (size - constantsAt) / 8) {
        error = "OPTN chunk: " + std::to_string(count) + " constants need " +
                std::to_string(static_cast<uint64_t>(count) * 8) + " bytes from offset " +
                std::to_string(constantsAt) + ", the chunk has " + std::to_string(size - constantsAt);
        return OptnStatus::Malformed;
    }
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = constantsAt + static_cast<size_t>(i) * 8;
        std::string_view name;
        std::string_view value;
        bool hasName = false;
        bool hasValue = false;
        if (!ReadImageText(image, ReadU32(payload + at), name, hasName)) {
            error = Describe("OPTN chunk: constant name offset outside the data file or unterminated", at);
            return OptnStatus::Malformed;
        }
        if (!ReadImageText(image, ReadU32(payload + at + 4), value, hasValue)) {
            error =
                Describe("OPTN chunk: constant value offset outside the data file or unterminated", at + 4);
            return OptnStatus::Malformed;
        }
        if (hasName && hasValue) out.constants.emplace_back(name, value);
    }
    return OptnStatus::Ok;
}

bool OPTN_Load(const uint8_t* payload, size_t size, std::span<const uint8_t> image, int bytecodeVersion) {
    OptnChunk chunk;
    std::string error;
    const OptnStatus status = OPTN_Parse(payload, size, image, bytecodeVersion, chunk, error);
    if (status == OptnStatus::OtherVersion) return false;
    if (status == OptnStatus::Malformed) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }

    RunnerSettings& settings = Runner_Settings();
    g_options.flags = (g_options.flags & ~chunk.flagMask) | chunk.flags;
    if (settings.inAWindow) g_options.flags &= ~kOptionFullScreen;
    g_options.windowColour = chunk.windowColour;
    LoadSave_SetSandboxEnabled(!g_options.Has(kOptionLeaveSandbox));
    Array_SetCopyOnWrite(g_options.Has(kOptionArrayCopyOnWrite));

    // Constant texts are zero-terminated in the image, so their data pointers read as C texts.
    for (const auto& [name, value] : chunk.constants) {
        if (name == "@@SleepMargin") {
            const int margin = Runner_TextToInt(value.data());
            Platform_SetSleepMargin(margin < 0 ? 0 : margin);
        } else if (name == "@@DrawColour") {
            g_options.drawColour = Runner_TextToUnsignedPrefixed(value.data());
            g_options.drawColourSet = true;
        }
    }
    for (const auto& [name, value] : chunk.constants) {
        if (name == "VersionMajor") {
            settings.gameVersionMajor = Runner_TextToInt(value.data());
        } else if (name == "VersionMinor") {
            settings.gameVersionMinor = Runner_TextToInt(value.data());
        }
    }
    return true;
}
