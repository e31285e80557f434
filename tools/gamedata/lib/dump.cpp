/*
 * Turns a game data file held in memory into a text listing with one section per chunk.
 * DumpGameData checks the FORM header, walks the file into a list of chunks, and goes over that
 * list to gather the bytecode version, the format flag and the code and object names. Then
 * Dumper::Chunk picks a reader by tag for each chunk, and the readers append to one shared output
 * string. The gathering must come first, since readers depend on the version and show names for
 * numbers. Faults become ERROR lines and the first is kept, so a damaged chunk does not end the
 * listing.
 */
#include "dump.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "game_data_builder.h"
#include "object_room_records.h"
#include "audio/audio_entry.h"
#include "datafile/data_image.h"
#include "core/runtime/scripts.h"
#include "draw/font.h"
#include "gfx/shaders.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "rooms/backgrounds.h"
#include "rooms/layer_data.h"
#include "sprites/sprite.h"
#include "records.h"
#include "rooms/room.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

namespace gamedata {

namespace {

// Upper limit on the bytes Preview shows of a chunk that has no reader here.
constexpr size_t kPreviewBytes = 32;

// Zero-pads to at least `digits` hex digits and never cuts a wider value: Hex(255, 6) gives
// 0x0000ff and Hex(255, 1) gives 0xff. A 64-bit value needs at most 16 digits, so the buffer is
// large enough as long as `digits` stays well under 30.
std::string Hex(uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// Gives both notations, since messages use decimal and hex viewers do not: 32 becomes "32 (0x20)".
std::string Offset(uint64_t value) {
    return std::to_string(value) + " (" + Hex(value, 1) + ")";
}

// std::to_chars without a precision writes the shortest text that reads back as the same float, so
// 0.1f prints as 0.1 and not 0.100000001. It also ignores the locale, which keeps the decimal
// point a point.
std::string FloatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars writes no terminating null, so the end of the text has to come from result.ptr.
    return std::string(buffer, result.ptr);
}

// A text in double quotes, with quotes, backslashes and control bytes escaped; other bytes as they are.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    // The bytes are taken as unsigned: with a signed char, bytes from 0x80 up would be negative,
    // pass the test for c < 0x20 and break UTF-8 text into escapes.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // An escape is four characters and a null, for example \x0a for a line feed, which
            // keeps each quoted text on one line of the listing.
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Appends one "label value" row. The label is padded to 18 columns so that values line up; a
// longer label pushes its value to the right, and one over 28 characters is cut by the buffer
// size.
void Line(std::string* out, const char* label, const std::string& value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "  %-18s ", label);
    *out += buffer;
    *out += value;
    *out += '\n';
}

// Reads the image directly with no bounds check of its own, so the chunk's payload must lie inside
// the image. The chunks passed here come from the walk in DumpGameData.
void Preview(std::string* out, const GameDataImage& image, const DataChunk& chunk) {
    const size_t count = chunk.size < kPreviewBytes ? chunk.size : kPreviewBytes;
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%02x", image.Data()[chunk.payloadOffset + i]);
        if (i != 0) bytes += ' ';
        bytes += buffer;
    }
    // The dots mean that bytes were left out: a chunk of exactly 32 bytes is shown whole without
    // them, one of 33 bytes gets them.
    if (count < chunk.size) bytes += " ...";
    Line(out, "bytes", bytes);
}

// Prints the bytes in stored order, with no swapping of the leading fields. Bytes 00 to 0f give
// 00010203-0405-0607-0809-0a0b0c0d0e0f.
std::string GuidText(const uint8_t guid[16]) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%02x", guid[i]);
        // A hyphen goes in before bytes 4, 6, 8 and 10, which makes groups of 8, 4, 4, 4 and 12
        // digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += buffer;
    }
    return text;
}

// The names a listing shows in place of numbers: code entries (CODE) and objects (OBJT).
struct Names {
    // Position in the list is the code index. It stays empty when there is no readable CODE chunk,
    // and listings then fall back to bare numbers.
    std::vector<std::string> code;
    std::vector<std::string> objects;  // by object index; "" for a free index

    // Accepts any index, so callers need no check of their own. With two names loaded, -1 gives
    // "(none)", 1 gives the second name followed by "(code 1)", and 5 gives "code 5". The negative
    // test must come before the cast to size_t, which would turn -1 into a huge number.
    std::string Code(int32_t index) const {
        if (index < 0) return "(none)";
        if (size_t(index) < code.size()) return code[size_t(index)] + " (code " + std::to_string(index) + ")";
        return "code " + std::to_string(index);
    }
    // Works like Code, but a free index inside the list also falls back to its number, so a
    // reference to an unused object stays visible as "object 7" rather than as an empty text.
    std::string Object(int32_t index) const {
        if (index < 0) return "(none)";
        if (size_t(index) < objects.size() && !objects[size_t(index)].empty()) return objects[size_t(index)];
        return "object " + std::to_string(index);
    }
};

// The code entries' names (CODE), as the runner's check reads them.
bool ReadCodeNames(const GameDataImage& image, const DataChunk& chunk, std::vector<std::string>* names,
                   std::string* error) {
    std::vector<std::string_view> views;
    // Clearing before the parse means that a failure leaves an empty list and no names from an
    // earlier call.
    names->clear();
    if (!GameData_ParseCodeNames(image, chunk, &views, error)) return false;
    // The views are copied into strings the caller owns, so the names do not depend on how long
    // the viewed text lives.
    names->assign(views.begin(), views.end());
    return true;
}

// The leading space belongs to the flag, so calls can be chained without separators: visible and
// solid give " visible solid", and a flag that is off adds nothing.
std::string Flag(bool on, const char* name) {
    return on ? std::string(" ") + name : std::string();
}

// Holds what the chunk readers share during one dump. It borrows the image and the output string,
// so both must outlive it. DumpGameData fills it by position with an initializer list, so the
// order of the fields must match that list.
struct Dumper {
    const GameDataImage& image;
    std::string* out;
    // Empty until a fault is seen, then fixed; DumpGameData returns it as the result of the whole
    // dump.
    std::string firstError;
    // Options, Objects, Rooms and Fonts hand this to their parsers, so it must be set before they
    // run. It stays 0 if no header chunk can be read.
    uint8_t bytecodeVersion = 0;
    // Passed to the sprite and background loaders. The true here holds unless a readable GEN8
    // chunk says otherwise.
    bool gameFormat2 = true;
    // Filled before the first chunk is listed, so a room can name an object even if OBJT comes
    // later in the file.
    Names names;

    // Each fault is written at the place in the listing where it occurs, but later ones do not
    // replace the first, as they may follow from it. It does not stop anything; the calling reader
    // decides whether to return or go on.
    void Error(const std::string& message) {
        *out += "  ERROR: " + message + "\n";
        if (firstError.empty()) firstError = message;
    }

    // Optional fields are printed just when the parser says they were there, so a row that is
    // absent differs from a row with a zero value.
    void Header(const DataChunk& chunk) {
        GameDataHeader h;
        std::string error;
        if (!GameData_ParseHeader(image, chunk, &h, &error)) {
            Error(error);
            return;
        }
        if (chunk.tag != DataTag("GEN8"))
            Line(out, "note", "read only by code loading; the chunk walk reports this tag as unknown");
        // The chunks listed after this one are parsed with this version.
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
            // This local text hides the member of the same name inside the block, so code and
            // object names cannot be looked up here without this->.
            const std::string names = FlagNames_Describe(InfoFlagNames(), h.infoFlags);
            Line(out, "info flags", Hex(h.infoFlags, 8) + (names.empty() ? "" : " (" + names + ")"));
        }
        if (h.hasDisplayName) Line(out, "display name", Quote(h.displayName));
        Line(out, "feature mask", Hex(h.featureMask, 16));
        // Builds the count and then the room indices in play order, for example "3: 0 2 1". With
        // no rooms it is just "0", with no colon.
        std::string rooms = std::to_string(h.roomOrder.size());
        for (size_t i = 0; i < h.roomOrder.size(); ++i)
            rooms += (i == 0 ? ": " : " ") + std::to_string(h.roomOrder[i]);
        Line(out, "room order", rooms);
        if (h.hasGameSpeed) Line(out, "game speed", FloatText(h.gameSpeed) + " frames per second");
    }

    // Needs bytecodeVersion, which the parser takes as input.
    void Options(const DataChunk& chunk) {
        GameDataOptions o;
        std::string error;
        if (!GameData_ParseOptions(image, chunk, bytecodeVersion, &o, &error)) {
            Error(error);
            return;
        }
        // In this case the layout row is all that is printed: the rows below would show fields
        // that do not apply to such a chunk.
        if (o.layout == GameDataOptions::Layout::kUnknownNew) {
            Line(out, "layout",
                 "new, version " + std::to_string(o.layoutVersion) + " (not 2: the runner ignores it)");
            return;
        }
        Line(out, "layout", o.layout == GameDataOptions::Layout::kNew ? "new, version 2" : "old");
        const std::string names = FlagNames_Describe(OptionFlagNames(), o.flags);
        Line(out, "flags", Hex(o.flags, 16) + (names.empty() ? "" : " (" + names + ")"));
        // Six digits is a minimum, so a value with bits above the low 24 still shows them.
        Line(out, "window colour", Hex(o.windowColour, 6));
        Line(out, "constants", std::to_string(o.constants.size()));
        // A constant without a name or value is told apart from one whose text is empty, which
        // would print as "".
        for (const GameOptionConstant& c : o.constants) {
            *out += "    " + (c.hasName ? Quote(c.name) : std::string("(no name)")) + " = " +
                    (c.hasValue ? Quote(c.value) : std::string("(no value)")) + "\n";
        }
    }

    // The chunk holds a count and then that many 32-bit file offsets, one for each string.
    void Strings(const DataChunk& chunk) {
        DataChunkReader r(image, chunk);
        const uint32_t count = r.U32("string count");
        // Dividing the remaining bytes avoids the overflow that count * 4 could have in 32 bits.
        // With 10 bytes left, 2 offsets fit and a count of 3 is refused. The check also keeps a
        // damaged count from driving the loop below billions of times.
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
            // The offsets are independent of each other, so a bad one is reported with its index
            // and the remaining strings are still listed.
            if (!image.PooledStringAt(entry, &text, &error)) {
                Error(DataChunk_Describe(chunk) + ": string " + std::to_string(i) + ": " + error);
                continue;
            }
            *out += "    [" + std::to_string(i) + "] " + Hex(entry, 8) + " " + Quote(text) + "\n";
        }
    }

    // Reads the chunk again although DumpGameData has already taken the names from it, because
    // that first pass drops its errors and this is where they get reported.
    void CodeNames(const DataChunk& chunk) {
        std::vector<std::string> list;
        std::string error;
        if (!ReadCodeNames(image, chunk, &list, &error)) {
            Error(error);
            return;
        }
        Line(out, "code entries", std::to_string(list.size()));
        for (size_t i = 0; i < list.size(); ++i) *out += "    [" + std::to_string(i) + "] " + list[i] + "\n";
    }

    // Builds "event subtype -> code". If type 99 has no source name, subtype 2 with code index -1
    // gives "type 99 2 -> (none)".
    std::string EventText(const ObjectChunkEvent& e) const {
        const char* type = EventType_SourceName(e.type);
        std::string text = type[0] != '\0' ? std::string(type) : "type " + std::to_string(e.type);
        // For type 4 the subtype is the index of another object and is shown by name; for the
        // other types it is printed as a plain number.
        text += e.type == 4 ? " " + names.Object(e.subtype) : " " + std::to_string(e.subtype);
        return text + " -> " + names.Code(e.codeIndex);
    }

    void Objects(const DataChunk& chunk) {
        std::vector<ObjectChunkRecord> objects;
        uint32_t count = 0;
        std::string error;
        if (!Object_ParseChunk(image, chunk, bytecodeVersion, &objects, &count, &error)) {
            Error(error);
            return;
        }
        // The count covers every index, free ones included, while the vector holds the used ones.
        // The number in brackets is therefore the record's own index and not its position in the
        // vector.
        Line(out, "objects", std::to_string(count) + " (" + std::to_string(objects.size()) + " used)");
        for (const ObjectChunkRecord& o : objects) {
            *out += "    [" + std::to_string(o.index) + "] " + (o.hasName ? Quote(o.name) : "(no name)") +
                    " parent " + names.Object(o.parent) + ", sprite " + std::to_string(o.sprite) + ", mask " +
                    std::to_string(o.mask) + ", depth " + std::to_string(o.depth) + Flag(o.visible, "visible") +
                    Flag(o.solid, "solid") + Flag(o.persistent, "persistent") + Flag(o.managed, "managed") +
                    Flag(o.usesPhysics, "physics") + "\n";
            for (const ObjectChunkEvent& e : o.events) *out += "      " + EventText(e) + "\n";
        }
    }

    // Prints each used room with its parts in a fixed order: backgrounds, views, instances, layers
    // and tiles. References to code and objects go through Names, so bad or negative indices still
    // give a readable text.
    void Rooms(const DataChunk& chunk) {
        std::vector<std::pair<uint32_t, RoomRecord>> rooms;
        uint32_t count = 0;
        std::string error;
        if (!Room_ParseChunk(image, chunk, bytecodeVersion, &rooms, &count, &error)) {
            Error(error);
            return;
        }
        Line(out, "rooms", std::to_string(count) + " (" + std::to_string(rooms.size()) + " used)");
        for (const auto& [index, r] : rooms) {
            *out += "    [" + std::to_string(index) + "] " + Quote(r.name) + " " + std::to_string(r.width) + " x " +
                    std::to_string(r.height) + ", speed " + std::to_string(r.speed) + ", colour " +
                    Hex(r.colour, 6) + (r.hasCaption ? ", caption " + Quote(r.caption) : std::string()) +
                    ", creation code " + names.Code(r.creationCode) + Flag(r.persistent, "persistent") +
                    Flag(r.physics, "physics") + "\n";
            for (size_t i = 0; i < r.backgrounds.size(); ++i) {
                const RoomRecord::Background& b = r.backgrounds[i];
                // Skips slots that are hidden and have no image. A hidden background with a valid
                // index is kept, and so is a visible one without an image. The slot number is
                // printed, so gaps in the list do not mislead.
                if (!b.visible && b.index < 0) continue;
                *out += "      background " + std::to_string(i) + ": index " + std::to_string(b.index) + " at " +
                        std::to_string(b.x) + " " + std::to_string(b.y) + ", speed " + std::to_string(b.hspeed) +
                        " " + std::to_string(b.vspeed) + Flag(b.visible, "visible") +
                        Flag(b.foreground, "foreground") + Flag(b.tileH, "tiled-x") + Flag(b.tileV, "tiled-y") +
                        Flag(b.stretch, "stretched") + "\n";
            }
            for (size_t i = 0; i < r.views.size(); ++i) {
                const RoomRecord::View& v = r.views[i];
                // Disabled views are left out, whatever values they hold; the printed number is
                // still the slot in the room.
                if (!v.enabled) continue;
                *out += "      view " + std::to_string(i) + ": view " + std::to_string(v.x) + " " +
                        std::to_string(v.y) + " " + std::to_string(v.w) + " x " + std::to_string(v.h) + ", port " +
                        std::to_string(v.portX) + " " + std::to_string(v.portY) + " " + std::to_string(v.portW) +
                        " x " + std::to_string(v.portH) + ", follows " + names.Object(v.object) + "\n";
            }
            // Here `i` is an instance record, not a counter as in the two loops above.
            for (const RoomInstanceRecord& i : r.instances) {
                *out += "      instance " + std::to_string(i.id) + ": " + names.Object(i.object) + " at " +
                        std::to_string(i.x) + " " + std::to_string(i.y) + ", creation code " +
                        names.Code(i.creationCode) +
                        (i.preCreateCode >= 0 ? ", pre-create code " + names.Code(i.preCreateCode) : std::string()) +
                        "\n";
            }
            // LayerText ends its own lines, as a tile layer takes several of them, so no newline
            // is added here.
            for (const LayerDataRecord& l : r.layers) *out += LayerText(l);
            for (const RoomTileRecord& t : r.tiles) {
                *out += "      tile " + std::to_string(t.id) + ": background " + std::to_string(t.background) +
                        " at " + std::to_string(t.x) + " " + std::to_string(t.y) + ", depth " +
                        std::to_string(t.depth) + "\n";
            }
        }
    }

    // Writes the part common to all layers first and then the details of kinds 1 to 4. Kind 6 and
    // unknown kinds end after the common part.
    std::string LayerText(const LayerDataRecord& l) const {
        // Indexed by the layer kind. The empty entries at 0 and 5 mark kinds that have no word
        // here.
        static const char* const kKinds[] = {"", "background", "instances", "assets", "tiles", "", "effect"};
        // The range is tested before the table is read. The word "kind" then stands for "no name
        // known" and makes the next statement add the number: kind 4 prints "tiles", while 5 and 9
        // print "kind 5" and "kind 9". A new table entry also needs the upper limit 6 raised.
        const char* kind = l.kind >= 1 && l.kind <= 6 && kKinds[l.kind][0] != '\0' ? kKinds[l.kind] : "kind";
        std::string text = "      layer " + std::to_string(l.id) + " " + (l.name != nullptr ? Quote(l.name) : "(no name)") +
                           ": " + kind + (std::string(kind) == "kind" ? " " + std::to_string(l.kind) : "") + ", depth " +
                           std::to_string(l.depth) + ", offset " + FloatText(l.xOffset) + " " + FloatText(l.yOffset) +
                           ", speed " + FloatText(l.hspeed) + " " + FloatText(l.vspeed) + Flag(l.visible, "visible");
        if (l.kind == 1) {
            const LayerDataRecord::Background& b = l.background;
            text += ", sprite " + std::to_string(b.sprite) + ", colour " + Hex(b.colour, 8) + Flag(b.htiled, "tiled-x") +
                    Flag(b.vtiled, "tiled-y") + Flag(b.stretch, "stretched") + Flag(b.foreground, "foreground");
        } else if (l.kind == 2) {
            text += ", instances";
            for (int32_t id : l.instanceIds) text += " " + std::to_string(id);
        } else if (l.kind == 3) {
            // An asset layer shows just how many elements of each sort it has, not the elements
            // themselves.
            text += ", " + std::to_string(l.legacyTiles.size()) + " tiles, " + std::to_string(l.sprites.size()) +
                    " sprites, " + std::to_string(l.sequences.size()) + " sequences, " +
                    std::to_string(l.particles.size()) + " particle systems";
        } else if (l.kind == 4) {
            text += ", tile set " + std::to_string(l.tileSet) + ", " + std::to_string(l.tilesWide) + " x " +
                    std::to_string(l.tilesHigh) + " tiles";
            // The heading line must be closed before the grid starts. Each row then ends its own
            // line, which is why this branch returns here and does not reach the newline added at
            // the end.
            text += "\n";
            for (int32_t row = 0; row < l.tilesHigh; ++row) {
                text += "        ";
                for (int32_t column = 0; column < l.tilesWide; ++column) {
                    // The grid is stored row by row with four bytes a cell. In a layer 10 tiles
                    // wide, row 2, column 3 is cell 23 and starts at byte 92. The casts to size_t
                    // come before the multiplication, so a large grid does not overflow 32-bit
                    // arithmetic.
                    const uint8_t* word = l.tileWords + 4 * (size_t(row) * size_t(l.tilesWide) + size_t(column));
                    // The whole 32-bit word is printed undivided, including any bits that do not
                    // belong to the tile's index.
                    text += (column == 0 ? "" : " ") + std::to_string(ReadLE32(word));
                }
                text += "\n";
            }
            return text;
        }
        return text + "\n";
    }

    void Paths(const DataChunk& chunk) {
        std::vector<PathChunkRecord> paths;
        uint32_t count = 0;
        std::string error;
        if (!Path_ParseChunk(image.Data() + chunk.payloadOffset, chunk.size, image.Data(), image.Size(), &paths, &count,
                             &error)) {
            Error(error);
            return;
        }
        Line(out, "paths", std::to_string(count) + " (" + std::to_string(paths.size()) + " used)");
        // Kind 1 is printed as smooth and any other value as straight, so an unexpected kind does
        // not show up in the text.
        for (const PathChunkRecord& p : paths) {
            *out += "    [" + std::to_string(p.slot) + "] " + Quote(p.name) + " " +
                    (p.kind == 1 ? "smooth" : "straight") + (p.closed ? ", closed" : ", open") + ", precision " +
                    std::to_string(p.precision) + ", " + std::to_string(p.points.size()) + " points\n";
            for (const PathPoint& point : p.points) {
                *out += "      " + FloatText(point.x) + " " + FloatText(point.y) + " speed " + FloatText(point.speed) + "\n";
            }
        }
    }

    void Timelines(const DataChunk& chunk) {
        std::vector<TimelineChunkRecord> timelines;
        uint32_t count = 0;
        std::string error;
        if (!TimeLine_ParseChunk(image, chunk, &timelines, &count, &error)) {
            Error(error);
            return;
        }
        Line(out, "timelines", std::to_string(count) + " (" + std::to_string(timelines.size()) + " used)");
        for (const TimelineChunkRecord& t : timelines) {
            *out += "    [" + std::to_string(t.slot) + "] " + (t.hasName ? Quote(t.name) : "(no name)") + ", " +
                    std::to_string(t.moments.size()) + " moments\n";
            // Each moment is a step number and the code that runs there; a negative code index
            // shows as "(none)".
            for (const TimelineChunkRecord::Moment& m : t.moments) {
                *out += "      step " + std::to_string(m.time) + " -> " + names.Code(m.codeIndex) + "\n";
            }
        }
    }

    void Scripts(const DataChunk& chunk) {
        std::vector<ScriptChunkRecord> scripts;
        std::string error;
        if (!Script_ParseChunk(image, chunk, &scripts, &error)) {
            Error(error);
            return;
        }
        // This count includes entries without a name, which the loop passes over, so it can be
        // higher than the number of lines below it.
        Line(out, "scripts", std::to_string(scripts.size()));
        for (size_t i = 0; i < scripts.size(); ++i) {
            // codeIndex holds a code number together with SCRIPT_CONSTRUCTOR_MARK. The mark has to
            // be masked off before the name lookup, or the index would match no code entry; it is
            // then shown as the word "constructor".
            const ScriptChunkRecord& s = scripts[i];
            if (s.name == nullptr) continue;
            *out += "    [" + std::to_string(i) + "] " + Quote(s.name) + " -> " +
                    names.Code(int32_t(s.codeIndex & ~SCRIPT_CONSTRUCTOR_MARK)) +
                    ((s.codeIndex & SCRIPT_CONSTRUCTOR_MARK) != 0 ? " constructor" : "") + "\n";
        }
    }

    // The record offsets of an asset list {u32 count, count x u32 offset (0: a free index)}.
    bool AssetOffsets(const DataChunk& chunk, const char* what, std::vector<uint32_t>* offsets) {
        DataChunkReader r(image, chunk);
        const uint32_t count = r.U32("count");
        // Checked by division, as in Strings, before the loop appends anything, so a damaged count
        // cannot make the vector grow beyond what the chunk could hold.
        if (r.Ok() && count > r.Remaining() / 4) r.Fail(std::string(what) + " count " + std::to_string(count) + " needs more bytes than the chunk holds");
        offsets->clear();
        // Zero offsets are kept in the list, because the position in it is the asset's index; the
        // callers decide what to do with them.
        for (uint32_t i = 0; r.Ok() && i < count; ++i) offsets->push_back(r.U32("record offset"));
        // The error is reported here, so a caller that gets false has nothing to do but return.
        // The list may then be incomplete and must not be used.
        if (!r.Ok()) Error(r.Error());
        return r.Ok();
    }

    // Each asset record of these chunks is read by the loader's own record reader, into an object
    // that no table holds.
    void Sprites(const DataChunk& chunk) {
        std::vector<uint32_t> offsets;
        if (!AssetOffsets(chunk, "sprite", &offsets)) return;
        Line(out, "sprites", std::to_string(offsets.size()));
        // The reader covers the whole image and not just this chunk, since the record and name
        // offsets count from the start of the file.
        DataImageReader in(image.Data(), image.Size(), "SPRT");
        for (size_t i = 0; i < offsets.size(); ++i) {
            // A free index gets no line, but `i` still advances, so the sprites after it keep
            // their right numbers.
            if (offsets[i] == 0) continue;
            const char* name = nullptr;
            uint32_t nameOffset = 0;
            CSprite sprite;
            // The order matters: the name's offset is read first, then the text it points to, then
            // the record itself. The first failure stops the chain, and all three steps leave
            // their message in the same reader.
            if (!in.U32(offsets[i], &nameOffset, "sprite name offset") || !in.Text(nameOffset, &name, "sprite name") ||
                !sprite.LoadFromChunk(in, offsets[i], gameFormat2)) {
                // A bad record ends the listing of this chunk. Lines for the sprites before it are
                // already in the output, and the next chunk is still processed.
                Error(in.Error());
                return;
            }
            // The index is checked against 0 to 2 before this table is used, so another mode
            // prints as "mode ?" and does not read past its end.
            static const char* const kBoxModes[] = {"automatic", "full image", "manual"};
            const bool masks = sprite.fileMaskCount > 0;
            *out += "    [" + std::to_string(i) + "] " + Quote(name) + " " + std::to_string(sprite.width) + " x " +
                    std::to_string(sprite.height) + ", origin " + std::to_string(sprite.xOrigin) + " " +
                    std::to_string(sprite.yOrigin) + ", " + std::to_string(sprite.frameCount) + " frames, speed " +
                    FloatText(sprite.playbackSpeed) + (sprite.playbackSpeedType == 0 ? " fps" : " per step") +
                    ", box " + FloatText(sprite.bbox.left) + " " + FloatText(sprite.bbox.top) + " " +
                    FloatText(sprite.bbox.right) + " " + FloatText(sprite.bbox.bottom) + " (" +
                    (sprite.bboxMode >= 0 && sprite.bboxMode <= 2 ? kBoxModes[sprite.bboxMode] : "mode ?") + "), " +
                    (sprite.precise ? "precise" : sprite.rotatedRectangle ? "rotated rectangle" : "rectangle") +
                    (masks ? ", " + std::to_string(sprite.fileMaskCount) + " masks" : std::string()) +
                    Flag(sprite.smooth, "smooth") + "\n";
        }
    }

    void Backgrounds(const DataChunk& chunk) {
        std::vector<uint32_t> offsets;
        if (!AssetOffsets(chunk, "background", &offsets)) return;
        Line(out, "backgrounds", std::to_string(offsets.size()));
        DataImageReader in(image.Data(), image.Size(), "BGND");
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == 0) continue;
            const char* name = nullptr;
            uint32_t nameOffset = 0;
            CBackgroundImage background;
            // The loader also gets the end of the chunk as a limit. The sum is made in 64 bits
            // because two 32-bit values near the top of the range would wrap around to a small
            // one.
            if (!in.U32(offsets[i], &nameOffset, "background name offset") ||
                !in.Text(nameOffset, &name, "background name") ||
                !background.LoadFromChunk(in, offsets[i], uint64_t(chunk.payloadOffset) + chunk.size, gameFormat2)) {
                Error(in.Error());
                return;
            }
            *out += "    [" + std::to_string(i) + "] " + Quote(name) + " " + std::to_string(background.width) + " x " +
                    std::to_string(background.height);
            // A background with no tile width is a plain image, so the tile figures are left out.
            if (background.tileWidth > 0) {
                *out += ", tiles " + std::to_string(background.tileWidth) + " x " + std::to_string(background.tileHeight) +
                        ", " + std::to_string(background.tileColumns) + " columns, " +
                        std::to_string(background.tileCount) + " tiles, " + std::to_string(background.framesPerTile) +
                        " frames a tile";
            }
            *out += "\n";
        }
    }

    void Fonts(const DataChunk& chunk) {
        std::vector<uint32_t> offsets;
        if (!AssetOffsets(chunk, "font", &offsets)) return;
        Line(out, "fonts", std::to_string(offsets.size()));
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == 0) continue;
            CFontCV font;
            std::string error;
            // This reader serves just to fetch the name. The font loader works on the raw image
            // and has its own error text, hence the two separate failure branches below.
            DataImageReader in(image.Data(), image.Size(), "FONT");
            uint32_t nameOffset = 0;
            const char* name = nullptr;
            if (!in.U32(offsets[i], &nameOffset, "font record") || !in.Text(nameOffset, &name, "font name")) {
                Error(in.Error());
                return;
            }
            if (!font.LoadFromChunk(image.Data(), image.Size(), offsets[i], bytecodeVersion, &error)) {
                Error(error);
                return;
            }
            size_t glyphs = 0;
            // Entries can be null, so the number of glyphs may be smaller than the character range
            // suggests. Counting the pointers that are set gives the real figure.
            for (const FontGlyph* g : font.glyphs) glyphs += g != nullptr ? 1 : 0;
            *out += "    [" + std::to_string(i) + "] " + Quote(name) + " face " + Quote(font.name) + " size " + FloatText(font.size) +
                    Flag(font.bold, "bold") + Flag(font.italic, "italic") + ", characters " +
                    std::to_string(font.first) + " to " + std::to_string(font.last) + ", " + std::to_string(glyphs) +
                    " glyphs, line height " + std::to_string(font.lineHeight) + ", ascender " +
                    std::to_string(font.ascender) + "\n";
        }
    }

    void Sounds(const DataChunk& chunk) {
        std::vector<SoundChunkRecord> sounds;
        std::string error;
        // The parser gets the chunk's payload and the whole image as two separate ranges.
        if (!Audio_ParseSoundChunk(image.Data() + chunk.payloadOffset, chunk.size, image.Data(), image.Size(), &sounds,
                                   &error)) {
            Error(error);
            return;
        }
        Line(out, "sounds", std::to_string(sounds.size()));
        for (size_t i = 0; i < sounds.size(); ++i) {
            const SoundChunkRecord& r = sounds[i];
            // Absent entries are skipped here but counted in the row above, and the printed index
            // is the position in the full list.
            if (!r.present) continue;
            // Ends in the bare word "kind" for a value outside 100 to 103. The text below
            // recognises that word and adds the number, so 7 prints as "kind 7".
            const char* kind = r.kind == 100   ? "streamed"
                               : r.kind == 101 ? "uncompressed"
                               : r.kind == 102 ? "compressed"
                               : r.kind == 103 ? "decompressed on load"
                                               : "kind";
            *out += "    [" + std::to_string(i) + "] " + Quote(r.name != nullptr ? r.name : "") + " " + kind +
                    (std::string(kind) == "kind" ? " " + std::to_string(r.kind) : "") + ", group " +
                    std::to_string(r.group) + ", audio " + std::to_string(r.audioIndex) + ", volume " +
                    FloatText(r.volume) + ", pitch " + FloatText(r.pitch) +
                    (r.fileName != nullptr ? ", file " + Quote(r.fileName) : std::string()) + "\n";
        }
    }

    void AudioGroups(const DataChunk& chunk) {
        std::vector<uint32_t> offsets;
        if (!AssetOffsets(chunk, "audio group", &offsets)) return;
        Line(out, "audio groups", std::to_string(offsets.size()));
        DataImageReader in(image.Data(), image.Size(), "AGRP");
        // Groups after the first are printed with a file name made from their index: group 2 gets
        // "audiogroup2.dat", while group 0 gets none.
        for (size_t i = 0; i < offsets.size(); ++i) {
            uint32_t nameOffset = 0;
            const char* name = nullptr;
            if (!in.U32(offsets[i], &nameOffset, "audio group record") || !in.Text(nameOffset, &name, "audio group name")) {
                Error(in.Error());
                return;
            }
            *out += "    [" + std::to_string(i) + "] " + Quote(name) + (i > 0 ? " (audiogroup" + std::to_string(i) + ".dat)" : "") + "\n";
        }
    }

    // Each offset leads to a 32-bit length followed by that many bytes of audio. The length and
    // the first four bytes are all that is looked at; nothing is decoded.
    void AudioEntries(const DataChunk& chunk) {
        std::vector<uint32_t> offsets;
        if (!AssetOffsets(chunk, "audio entry", &offsets)) return;
        Line(out, "audio entries", std::to_string(offsets.size()));
        for (size_t i = 0; i < offsets.size(); ++i) {
            // The four length bytes must lie inside the file before they are read. An entry that
            // fails this gets no line, though it is part of the count above.
            if (offsets[i] == 0 || uint64_t(offsets[i]) + 4 > image.Size()) continue;
            const uint32_t length = ReadLE32(image.Data() + offsets[i]);
            // Added in 64 bits, so a huge length cannot wrap and seem to fit. In a file of 1000
            // bytes, an entry at 900 may have a length of up to 96; with 97 it is marked as
            // running past the end.
            const bool fits = uint64_t(offsets[i]) + 4 + length <= image.Size();
            std::string kind = "data";
            // Both conditions guard the next read: the data must lie in the file and have at least
            // the four bytes that are compared. Otherwise the kind stays "data".
            if (fits && length >= 4) {
                const std::string magic(reinterpret_cast<const char*>(image.Data() + offsets[i] + 4), 4);
                kind = magic == "RIFF" ? "WAV" : magic == "OggS" ? "Ogg" : "data";
            }
            *out += "    [" + std::to_string(i) + "] " + kind + ", " + std::to_string(length) + " bytes" +
                    (fits ? "" : " (runs past the end of the file)") + "\n";
        }
    }

    void Shaders(const DataChunk& chunk) {
        std::vector<std::unique_ptr<ShaderRecord>> shaders;
        std::string error;
        if (!Shader_ParseChunk(image.Data() + chunk.payloadOffset, chunk.size, image.Data(), image.Size(), &shaders,
                               &error)) {
            Error(error);
            return;
        }
        Line(out, "shaders", std::to_string(shaders.size()));
        for (const auto& r : shaders) {
            std::string attributes;
            // Puts a space before each attribute except the first, so the list has no separator at
            // either end.
            for (const char* a : r->attributes) attributes += std::string(attributes.empty() ? "" : " ") + a;
            *out += "    [" + std::to_string(r->index) + "] " + Quote(r->name) + " kind " + std::to_string(r->kind) +
                    (r->hasStage[0] ? ", vertex" : "") + (r->hasStage[1] ? ", pixel" : "") +
                    (attributes.empty() ? "" : ", attributes " + attributes) +
                    (r->hasError ? ", error " + Quote(r->errorText) : std::string()) + "\n";
        }
    }

    // GLOB and CVEN: a count and code indices, in run order.
    void CodeList(const DataChunk& chunk, const char* what) {
        DataChunkReader r(image, chunk);
        const uint32_t count = r.U32("count");
        // Same limit as in AssetOffsets: no more indices than the remaining bytes can hold,
        // checked before the first one is read.
        if (r.Ok() && count > r.Remaining() / 4) r.Fail("count " + std::to_string(count) + " needs more bytes than the chunk holds");
        std::vector<uint32_t> codes;
        for (uint32_t i = 0; r.Ok() && i < count; ++i) codes.push_back(r.U32("code index"));
        if (!r.Ok()) {
            Error(r.Error());
            return;
        }
        Line(out, what, std::to_string(codes.size()));
        // The cast lets a stored 0xFFFFFFFF become -1, which Code prints as "(none)" and not as a
        // very large index.
        for (uint32_t code : codes) *out += "    " + names.Code(int32_t(code)) + "\n";
    }

    // Writes the heading of one chunk and hands it to the reader for its tag. To support another
    // chunk, add a branch to the chain below; any shared value it needs must be collected in
    // DumpGameData first.
    void Chunk(const DataChunk& chunk) {
        *out += DataTag_Text(chunk.tag) + " at " + Offset(chunk.headerOffset) + ", size " +
                std::to_string(chunk.size);
        bool known = false;
        // Known means that the tag occurs in the dispatch order. That affects just the heading: a
        // known tag may still have no reader here, and then its bytes are previewed.
        for (const std::string& tag : ChunkDispatchOrder()) known = known || TagValue(tag) == chunk.tag;
        // Returning here keeps empty chunks away from the readers, which would report a fault when
        // they looked for a count or header.
        if (chunk.size == 0) {
            *out += " (empty: skipped)\n";
            return;
        }
        // The header tags are tested separately, so they are never labelled unknown, whether or
        // not the dispatch order lists them.
        const bool header =
            chunk.tag == DataTag("GEN8") || chunk.tag == DataTag("GEN7") || chunk.tag == DataTag("GENL");
        *out += (!known && !header) ? " (unknown tag)\n" : "\n";
        if (header) {
            Header(chunk);
        } else if (chunk.tag == DataTag("OPTN")) {
            Options(chunk);
        } else if (chunk.tag == DataTag("STRG")) {
            Strings(chunk);
        } else if (chunk.tag == DataTag("CODE")) {
            CodeNames(chunk);
        } else if (chunk.tag == DataTag("OBJT")) {
            Objects(chunk);
        } else if (chunk.tag == DataTag("ROOM")) {
            Rooms(chunk);
        } else if (chunk.tag == DataTag("SPRT")) {
            Sprites(chunk);
        } else if (chunk.tag == DataTag("BGND")) {
            Backgrounds(chunk);
        } else if (chunk.tag == DataTag("FONT")) {
            Fonts(chunk);
        } else if (chunk.tag == DataTag("SOND")) {
            Sounds(chunk);
        } else if (chunk.tag == DataTag("AGRP")) {
            AudioGroups(chunk);
        } else if (chunk.tag == DataTag("AUDO")) {
            AudioEntries(chunk);
        } else if (chunk.tag == DataTag("SHDR")) {
            Shaders(chunk);
        } else if (chunk.tag == DataTag("PATH")) {
            Paths(chunk);
        } else if (chunk.tag == DataTag("TMLN")) {
            Timelines(chunk);
        } else if (chunk.tag == DataTag("SCPT")) {
            Scripts(chunk);
        } else if (chunk.tag == DataTag("GLOB")) {
            CodeList(chunk, "global scripts");
        } else if (chunk.tag == DataTag("CVEN")) {
            CodeList(chunk, "game-end scripts");
        } else {
            // Reached by unknown tags and by known ones without a branch above, so no chunk with
            // content goes by without showing some of it.
            Preview(out, image, chunk);
        }
    }
};

}  // namespace

// Appends to `out` without clearing it, but does clear `error`. Returns true when no fault was
// found; after false, `out` can still hold a full listing, and `error` has the first fault. A bad
// FORM header or a file that is too large ends the dump before any chunk is listed.
bool DumpGameData(const uint8_t* data, size_t size, std::string* out, std::string* error) {
    error->clear();
    GameDataImage image(data, size);
    if (!image.CheckFormHeader(error)) return false;
    *out +=
        "FORM: file " + std::to_string(size) + " bytes, FORM size " + std::to_string(image.FormSize()) + "\n";
    Dumper dumper{image, out, {}, 0, true, {}};
    if (!image.FormSizeMatches()) {
        // Report the mismatch but still list what the chunks hold: that is usually what went wrong.
        dumper.firstError = "FORM size " + std::to_string(image.FormSize()) +
                            " at offset 4 does not match the file: " + std::to_string(size) +
                            " bytes hold a FORM size of " + std::to_string(size - 8);
        *out += "  ERROR: " + dumper.firstError + "\n";
    }
    // This must come before the walk, which casts offsets to 32 bits; in a larger file the cast
    // would drop the high bits and read from the wrong place.
    if (size > UINT32_MAX) {
        *error = "data file of " + std::to_string(size) + " bytes is too large: offsets are 32-bit";
        return false;
    }
    std::vector<DataChunk> chunks;
    std::string walkError;
    // The next header starts right where the payload ends: a payload at 16 with size 20 puts it at
    // 36. The offset is kept in 64 bits so that this sum cannot wrap and send the walk back to the
    // start.
    for (uint64_t offset = GameDataImage::kHeaderSize; offset < size;) {
        DataChunk chunk;
        // After a bad header there is no way to find the next one, so the walk stops. The chunks
        // found so far are still listed, and the error is reported after them.
        if (!image.ChunkAt(static_cast<uint32_t>(offset), &chunk, &walkError)) break;
        chunks.push_back(chunk);
        offset = static_cast<uint64_t>(chunk.payloadOffset) + chunk.size;
    }
    // Names first, wherever their chunks lie, so that records can show names instead of numbers.
    // Faults of these chunks are reported where the chunks are listed.
    for (const DataChunk& chunk : chunks) {
        std::string ignored;
        GameDataHeader header;
        // The header is parsed here for these two values and again when it is listed. If parsing
        // fails, the defaults in the dumper stay as they are.
        if (chunk.tag == DataTag("GEN8") && GameData_ParseHeader(image, chunk, &header, &ignored)) {
            dumper.bytecodeVersion = header.bytecodeVersion;
            dumper.gameFormat2 = header.gameFormat2;
        } else if (chunk.tag == DataTag("CODE") && chunk.size != 0) {
            ReadCodeNames(image, chunk, &dumper.names.code, &ignored);
        }
    }
    // A separate pass, because reading objects needs the bytecode version and the GEN8 chunk might
    // come after OBJT in the file.
    for (const DataChunk& chunk : chunks) {
        std::vector<ObjectChunkRecord> objects;
        uint32_t count = 0;
        std::string ignored;
        if (chunk.tag != DataTag("OBJT") || chunk.size == 0 ||
            !Object_ParseChunk(image, chunk, dumper.bytecodeVersion, &objects, &count, &ignored))
            continue;
        // Sized by the full count, not by the used records, so that an object's index can be used
        // directly as the position. Free indices keep an empty name, which Names::Object shows as
        // a number.
        dumper.names.objects.assign(count, std::string());
        for (const ObjectChunkRecord& o : objects) dumper.names.objects[size_t(o.index)] = std::string(o.name);
    }
    for (const DataChunk& chunk : chunks) dumper.Chunk(chunk);
    // The walk ended after the last listed chunk, so its error is written last. It becomes the
    // returned error just when no chunk and no size check reported one earlier.
    if (!walkError.empty()) {
        *out += "  ERROR: " + walkError + "\n";
        if (dumper.firstError.empty()) dumper.firstError = walkError;
    }
    *error = dumper.firstError;
    return error->empty();
}

}  // namespace gamedata
