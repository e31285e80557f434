#include "dump.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "runner/game_data_container.h"
#include "runner/game_data_records.h"

namespace gamedata {

namespace {

constexpr size_t kPreviewBytes = 32;

std::string Hex(uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

std::string Offset(uint64_t value) {
    return std::to_string(value) + " (" + Hex(value, 1) + ")";
}

std::string FloatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// A text in double quotes, with quotes, backslashes and control bytes escaped; other bytes as they are.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Line(std::string* out, const char* label, const std::string& value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "  %-18s ", label);
    *out += buffer;
    *out += value;
    *out += '\n';
}

void Preview(std::string* out, const GameDataImage& image, const DataChunk& chunk) {
    const size_t count = chunk.size < kPreviewBytes ? chunk.size : kPreviewBytes;
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%02x", image.Data()[chunk.payloadOffset + i]);
        if (i != 0) bytes += ' ';
        bytes += buffer;
    }
    if (count < chunk.size) bytes += " ...";
    Line(out, "bytes", bytes);
}

std::string GuidText(const uint8_t guid[16]) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%02x", guid[i]);
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += buffer;
    }
    return text;
}

struct Dumper {
    const GameDataImage& image;
    std::string* out;
    std::string firstError;
    uint8_t bytecodeVersion = 0;

    void Error(const std::string& message) {
        *out += "  ERROR: " + message + "\n";
        if (firstError.empty()) firstError = message;
    }

    void Header(const DataChunk& chunk) {
        GameDataHeader h;
        std::string error;
        if (!GameData_ParseHeader(image, chunk, &h, &error)) {
            Error(error);
            return;
        }
        if (chunk.tag != DataTag("GEN8"))
            Line(out, "note", "read only by code loading; the chunk walk reports this tag as unknown");
        bytecodeVersion = h.bytecodeVersion;
        Line(out, "debug disabled", h.debugDisabled ? "yes" : "no");
        Line(out, "bytecode version", std::to_string(h.bytecodeVersion));
        Line(out, "name", Quote(h.name));
        Line(out, "config", h.hasConfig ? Quote(h.config) : "(none: \"Default\")");
        Line(out, "last instance id", std::to_string(h.lastInstanceId));
        Line(out, "last tile id", std::to_string(h.lastTileId));
        Line(out, "game id", std::to_string(h.gameId));
        Line(out, "guid", GuidText(h.guid));
        Line(out, "project name", Quote(h.gameName));
        Line(out, "major version", std::to_string(h.majorVersion) + (h.gameFormat2 ? " (format 2)" : ""));
        if (h.hasWindow) {
            Line(out, "window", std::to_string(h.windowWidth) + " x " + std::to_string(h.windowHeight));
            const std::string names = FlagNames_Describe(InfoFlagNames(), h.infoFlags);
            Line(out, "info flags", Hex(h.infoFlags, 8) + (names.empty() ? "" : " (" + names + ")"));
        }
        if (h.hasDisplayName) Line(out, "display name", Quote(h.displayName));
        Line(out, "feature mask", Hex(h.featureMask, 16));
        std::string rooms = std::to_string(h.roomOrder.size());
        for (size_t i = 0; i < h.roomOrder.size(); ++i)
            rooms += (i == 0 ? ": " : " ") + std::to_string(h.roomOrder[i]);
        Line(out, "room order", rooms);
        if (h.hasGameSpeed) Line(out, "game speed", FloatText(h.gameSpeed) + " frames per second");
    }

    void Options(const DataChunk& chunk) {
        GameDataOptions o;
        std::string error;
        if (!GameData_ParseOptions(image, chunk, bytecodeVersion, &o, &error)) {
            Error(error);
            return;
        }
        if (o.layout == GameDataOptions::Layout::kUnknownNew) {
            Line(out, "layout",
                 "new, version " + std::to_string(o.layoutVersion) + " (not 2: the runner ignores it)");
            return;
        }
        Line(out, "layout", o.layout == GameDataOptions::Layout::kNew ? "new, version 2" : "old");
        const std::string names = FlagNames_Describe(OptionFlagNames(), o.flags);
        Line(out, "flags", Hex(o.flags, 16) + (names.empty() ? "" : " (" + names + ")"));
        Line(out, "window colour", Hex(o.windowColour, 6));
        Line(out, "constants", std::to_string(o.constants.size()));
        for (const GameOptionConstant& c : o.constants) {
            *out += "    " + (c.hasName ? Quote(c.name) : std::string("(no name)")) + " = " +
                    (c.hasValue ? Quote(c.value) : std::string("(no value)")) + "\n";
        }
    }

    void Strings(const DataChunk& chunk) {
        DataChunkReader r(image, chunk);
        const uint32_t count = r.U32("string count");
        if (r.Ok() && count > r.Remaining() / 4) {
            r.Fail("string count " + std::to_string(count) + " needs more bytes than the chunk holds");
        }
        if (!r.Ok()) {
            Error(r.Error());
            return;
        }
        Line(out, "strings", std::to_string(count));
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = r.U32("string offset");
            std::string_view text;
            std::string error;
            if (!image.PooledStringAt(entry, &text, &error)) {
                Error(DataChunk_Describe(chunk) + ": string " + std::to_string(i) + ": " + error);
                continue;
            }
            *out += "    [" + std::to_string(i) + "] " + Hex(entry, 8) + " " + Quote(text) + "\n";
        }
    }

    void Chunk(const DataChunk& chunk) {
        *out += DataTag_Text(chunk.tag) + " at " + Offset(chunk.headerOffset) + ", size " +
                std::to_string(chunk.size);
        bool known = false;
        for (const std::string& tag : ChunkDispatchOrder()) known = known || TagValue(tag) == chunk.tag;
        if (chunk.size == 0) {
            *out += " (empty: skipped)\n";
            return;
        }
        const bool header =
            chunk.tag == DataTag("GEN8") || chunk.tag == DataTag("GEN7") || chunk.tag == DataTag("GENL");
        *out += (!known && !header) ? " (unknown tag)\n" : "\n";
        if (header) {
            Header(chunk);
        } else if (chunk.tag == DataTag("OPTN")) {
            Options(chunk);
        } else if (chunk.tag == DataTag("STRG")) {
            Strings(chunk);
        } else {
            Preview(out, image, chunk);
        }
    }
};

}  // namespace

bool DumpGameData(const uint8_t* data, size_t size, std::string* out, std::string* error) {
    error->clear();
    GameDataImage image(data, size);
    if (!image.CheckFormHeader(error)) return false;
    *out +=
        "FORM: file " + std::to_string(size) + " bytes, FORM size " + std::to_string(image.FormSize()) + "\n";
    Dumper dumper{image, out, {}, 0};
    if (!image.FormSizeMatches()) {
        // Report the mismatch but still list what the chunks hold: that is usually what went wrong.
        dumper.firstError = "FORM size " + std::to_string(image.FormSize()) +
                            " at offset 4 does not match the file: " + std::to_string(size) +
                            " bytes hold a FORM size of " + std::to_string(size - 8);
        *out += "  ERROR: " + dumper.firstError + "\n";
    }
    if (size > UINT32_MAX) {
        *error = "data file of " + std::to_string(size) + " bytes is too large: offsets are 32-bit";
        return false;
    }
    uint64_t offset = GameDataImage::kHeaderSize;
    while (offset < size) {
        DataChunk chunk;
        std::string chunkError;
        if (!image.ChunkAt(static_cast<uint32_t>(offset), &chunk, &chunkError)) {
            *out += "  ERROR: " + chunkError + "\n";
            if (dumper.firstError.empty()) dumper.firstError = chunkError;
            break;
        }
        dumper.Chunk(chunk);
        offset = static_cast<uint64_t>(chunk.payloadOffset) + chunk.size;
    }
    *error = dumper.firstError;
    return error->empty();
}

}  // namespace gamedata
