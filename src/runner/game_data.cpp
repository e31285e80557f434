/*
 * Reads a game's data file into memory and turns its chunks into the tables the runner works with.
 * RunnerLoadGame locates and reads the file; GameData_ProcessChunks then initialises the
 * subsystems, checks the container and passes each chunk, in file order, to its handler in
 * kDispatch. g_state carries results between these steps, for example the bytecode version that
 * GEN8 supplies to later chunks and the page list that TPAG leaves for TXTR_Load. Some loaders
 * write ids into the image itself and page entries are registered by address, so the image has to
 * stay writable and allocated until GameData_Free.
 */
#include "runner/game_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/audio_entry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/source_lines.h"
#include "core/vm/vm_code.h"
#include "draw/draw_entry.h"
#include "files/load_save.h"
#include "gfx/graphics_entry.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/run_frame.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "runner/dialogs.h"
#include "runner/game_options.h"
#include "objects/game_speed.h"
#include "runner/options_ini.h"
#include "runner/runner_main.h"
#include "runner/runtime_calls.h"
#include "sequences/sequences_entry.h"
#include "sprites/sprites_entry.h"
#include "system/system_entry.h"

namespace {

// Filled by the loaders below and replaced as a whole in GameData_Free. The blocks behind image
// and debugImage are freed there by hand, before the record is reset.
GameDataState g_state;

// Gives a number in both notations for log lines: 255 becomes "255 (0xff)".
std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu (0x%llx)", static_cast<unsigned long long>(value),
                  static_cast<unsigned long long>(value));
    return text;
}

// The working directory of the game: the path up to and including its last '/' (else '\'); none
// for a path without separator. Recorded once.
void RecordWorkingDirectory(const std::string& path) {
    if (g_state.workingDirectoryRecorded) return;
    size_t separator = path.find_last_of('/');
    // A backslash counts only when the path has no slash at all, so a\b/c.bin is split at the
    // slash and gives a\b/.
    if (separator == std::string::npos) separator = path.find_last_of('\\');
    // Set even when no separator was found, so an empty result also stands and later calls change
    // nothing.
    g_state.workingDirectoryRecorded = true;
    if (separator == std::string::npos) {
        g_state.workingDirectory.clear();
        return;
    }
    g_state.workingDirectory = path.substr(0, separator + 1);
    const std::string rule(73, '#');
    DebugConsole().Output("%s\n", rule.c_str());
    DebugConsole().Output("####!!!!$$$$$$ pwd - %s\n", g_state.workingDirectory.c_str());
    DebugConsole().Output("%s\n", rule.c_str());
}

// A list chunk {u32 count, count x u32}, checked against the chunk.
bool ReadU32List(const GameDataImage& image, const DataChunk& chunk, std::vector<uint32_t>* out) {
    DataChunkReader reader(image, chunk);
    const uint32_t count = reader.U32("entry count");
    // Dividing what is left avoids count * 4, which could wrap in 32 bits and let a huge count
    // pass. With 40 bytes left, at most 10 entries are accepted.
    if (reader.Ok() && count > reader.Remaining() / 4) {
        reader.Fail("entry count " + std::to_string(count) + " at " + reader.Where(chunk.payloadOffset) +
                    " needs " + std::to_string(static_cast<uint64_t>(count) * 4) + " bytes, the chunk has " +
                    std::to_string(reader.Remaining()) + " left");
    }
    out->clear();
    for (uint32_t i = 0; reader.Ok() && i < count; ++i) out->push_back(reader.U32("entry"));
    if (!reader.Ok()) {
        ErrorConsole().Output("%s\n", reader.Error().c_str());
        // A list that breaks off midway is not kept: the caller gets all the entries or none.
        out->clear();
        return false;
    }
    return true;
}

// The debug file is optional. If it is absent, unreadable or has a wrong header, the function just
// returns, and errors inside it are only logged, so the game loads either way.
void ReadDebugData(const std::string& gameFile) {
    const std::string name = GameData_DebugFileName(gameFile);
    const std::string full = LoadSave_FullPath(name);
    if (full.empty() || !LoadSave_FileExists(full.c_str())) return;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(full.c_str(), &size);
    if (data == nullptr) return;
    // Stored before the checks, so GameData_Free releases the block even when one of them gives up
    // on the file.
    g_state.debugImage = data;
    g_state.debugSize = size;
    const GameDataImage image(data, size);
    std::string error;
    if (!image.CheckFormHeader(&error) || !image.FormSizeMatches()) return;
    std::vector<DataChunk> chunks;
    // A failed walk does not end the work here, unlike in GameData_ProcessChunks: the chunks
    // collected so far are still read, and the error is printed after them.
    const bool walked = image.WalkChunks(&chunks, &error);
    for (const DataChunk& chunk : chunks) {
        DebugConsole().Output("Process Chunk: %s   %d\n", DataTag_Text(chunk.tag).c_str(),
                              static_cast<int>(chunk.size));
        if (chunk.size == 0) continue;
        DataChunkReader reader(image, chunk);
        // Two tables follow each other: the first gives, for a code index, a position in the
        // second, and the second gives a byte offset in this file. DebugInfo_GetForCode follows
        // both steps.
        if (chunk.tag == DataTag("DBGI")) {
            const uint32_t n = reader.U32("code entry count");
            if (reader.Ok() && n > reader.Remaining() / 4) reader.Fail("code entry count too large");
            std::vector<int32_t> index;
            for (uint32_t i = 0; reader.Ok() && i < n; ++i) index.push_back(reader.I32("debug index"));
            const uint32_t m = reader.U32("offset count");
            if (reader.Ok() && m > reader.Remaining() / 4) reader.Fail("offset count too large");
            std::vector<uint32_t> offsets;
            for (uint32_t i = 0; reader.Ok() && i < m; ++i) offsets.push_back(reader.U32("debug offset"));
            // The tables are replaced together or not at all, because positions in the first mean
            // nothing without the matching second.
            if (reader.Ok()) {
                g_state.debugIndex = std::move(index);
                g_state.debugOffsets = std::move(offsets);
            }
        } else if (chunk.tag == DataTag("SCPT")) {
            if (chunk.size >= 4) {
                // The table starts after the first four bytes, and its length comes from the chunk
                // size: 44 bytes give (44 - 4) / 4 = 10 entries.
                g_state.debugSourceTable = chunk.payloadOffset + 4;
                g_state.debugSourceCount = (chunk.size - 4) / 4;
            }
        } else if (chunk.tag == DataTag("INST")) {
            g_state.debugInstanceCount = reader.U32("instance count");
            // Remembers where the reader stands after the count; what follows is not read here.
            g_state.debugInstanceOffset = reader.Position();
        }
        if (!reader.Ok()) ErrorConsole().Output("Debug data: %s\n", reader.Error().c_str());
    }
    if (!walked) ErrorConsole().Output("Debug data: %s\n", error.c_str());
}

// The chunk walk's dispatch context: the image and the running result.
struct Dispatch {
    // Must be writable, because FUNC_Load and TXTR_Load patch the file in place, while image is
    // the view of the same bytes that the parsers read through.
    uint8_t* data;
    size_t size;
    const GameDataImage* image;
};

using ChunkHandler = bool (*)(Dispatch& d, const DataChunk& chunk);

// A loader of another subsystem: (payload, size, image).
template <bool (*Loader)(const uint8_t*, uint32_t, const uint8_t*)>
bool Forward(Dispatch& d, const DataChunk& chunk) {
    return Loader(d.data + chunk.payloadOffset, chunk.size, d.data);
}

// A loader that checks offsets against the whole image: (payload, size, image, image size).
template <bool (*Loader)(const uint8_t*, uint32_t, const uint8_t*, size_t)>
bool ForwardSized(Dispatch& d, const DataChunk& chunk) {
    // The loader is a template argument, so each instance is an ordinary function that fits
    // ChunkHandler, and the table needs no second field for the loader.
    return Loader(d.data + chunk.payloadOffset, chunk.size, d.data, d.size);
}

// Marks a tag as known. Without a table entry the chunk would be reported as unknown and would
// fail the load.
bool Nothing(Dispatch&, const DataChunk&) {
    return true;
}

struct DispatchEntry {
    uint32_t tag;
    ChunkHandler handler;
};

// Looked up by tag, so the order here has no effect; the order in the file decides which handler
// runs first. Handlers that read g_state therefore depend on the file, for example on GEN8
// standing before OPTN and OBJT, and TPAG before TXTR. False marks the whole load as failed.
const DispatchEntry kDispatch[] = {
    {DataTag("GEN8"), [](Dispatch& d, const DataChunk& c) { return GEN8_Load(*d.image, c); }},
    {DataTag("OPTN"),
     [](Dispatch& d, const DataChunk& c) {
         // A new layout of another version is ignored: not an error. A malformed chunk is.
         GameDataOptions parsed;
         std::string error;
         // This parse only tells a well-formed chunk from a malformed one. Its result is dropped,
         // and OPTN_Load reads the chunk again.
         if (!GameData_ParseOptions(*d.image, c, g_state.bytecodeVersion, &parsed, &error)) {
             ErrorConsole().Output("%s\n", error.c_str());
             return false;
         }
         OPTN_Load(*d.image, c, g_state.bytecodeVersion);
         // Repeats the call made at the start of GameData_ProcessChunks, which could only see the
         // default options.
         Audio_SetEnabled(GameOptions_Get().Has(kOptionAudioGroups));
         return true;
     }},
    {DataTag("LANG"), ForwardSized<LANG_Load>},
    {DataTag("EXTN"), Nothing},  // read by Code_Load
    {DataTag("SOND"),
     [](Dispatch& d, const DataChunk& c) { return Audio_Load(d.data + c.payloadOffset, c.size, d.data, d.size); }},
    {DataTag("AGRP"),
     [](Dispatch& d, const DataChunk& c) {
         // Skipping the groups counts as success, so a game without the option or a run without
         // audio still loads.
         if (!GameOptions_Get().Has(kOptionAudioGroups) || Runner_Settings().noAudio) return true;
         return AudioGroup_Load(d.data + c.payloadOffset, c.size, d.data, d.size);
     }},
    {DataTag("SPRT"), ForwardSized<Sprite_Load>},
    {DataTag("BGND"), ForwardSized<Background_Load>},
    {DataTag("PATH"), ForwardSized<Path_Load>},
    {DataTag("SCPT"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         // Loaders of this kind return their message instead of printing it, so the handler has to
         // do that.
         if (Runtime_ScriptLoad(*d.image, c, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("GLOB"),
     [](Dispatch& d, const DataChunk& c) { return ReadU32List(*d.image, c, &g_state.globalScripts); }},
    {DataTag("SHDR"), ForwardSized<Shader_LoadChunk>},
    {DataTag("FONT"), ForwardSized<Font_Load>},
    {DataTag("TMLN"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         if (TimeLine_Load(*d.image, c, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("OBJT"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         if (Object_LoadChunk(*d.image, c, g_state.bytecodeVersion, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("FEDS"), ForwardSized<EffectDefs_Load>},
    {DataTag("ACRV"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         if (AnimCurve_Load(*d.image, c, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("SEQN"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         if (Sequence_Load(*d.image, c, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("TAGS"), ForwardSized<TAGS_Load>},
    {DataTag("ROOM"),
     [](Dispatch& d, const DataChunk& c) {
         std::string error;
         // Takes the header stored by GEN8_Load, so rooms depend on that chunk having been read.
         if (Room_LoadChunk(*d.image, c, g_state.header, &error)) return true;
         ErrorConsole().Output("%s\n", error.c_str());
         return false;
     }},
    {DataTag("DAFL"), Nothing},
    {DataTag("EMBI"),
     [](Dispatch& d, const DataChunk& c) {
         // The result is kept aside so that both particle steps run even when the load fails. The
         // overrides come after the shape textures have been created.
         const bool ok = EMBI_Load(d.data + c.payloadOffset, c.size, d.data, d.size);
         Particle_CreateShapeTextures();
         Particle_LoadShapeOverrides();
         return ok;
     }},
    {DataTag("TPAG"),
     [](Dispatch& d, const DataChunk& c) {
         std::vector<uint32_t> entries;
         // Read here only to validate the list. The entries are dropped and the chunk's place is
         // kept, since the pages can be patched only once TXTR_Load has texture ids.
         if (!ReadU32List(*d.image, c, &entries)) return false;
         g_state.hasTexturePages = true;
         g_state.texturePages = c;
         return true;
     }},
    {DataTag("TGIN"), ForwardSized<TextureGroup_Load>},
    {DataTag("CODE"),
     [](Dispatch& d, const DataChunk& c) {
         Runtime_CodeFixup(d.data + c.payloadOffset, c.size, d.data);
         return true;
     }},
    {DataTag("VARI"), Nothing},  // read by Code_Load
    {DataTag("FUNC"), [](Dispatch& d, const DataChunk& c) { return FUNC_Load(d.data, d.size, c); }},
    {DataTag("STRG"), Nothing},  // read by Code_Load
    {DataTag("TXTR"), [](Dispatch& d, const DataChunk& c) { return TXTR_Load(d.data, d.size, c); }},
    {DataTag("AUDO"),
     [](Dispatch& d, const DataChunk& c) {
         return Audio_WAVs(d.data + c.payloadOffset, c.size, d.data, d.size, 0);
     }},
    {DataTag("NINE"),
     [](Dispatch&, const DataChunk&) {
         // Printed as an error but returned as success, so a file with this chunk still loads.
         ErrorConsole().Output("Nine-slice resource type not handled yet\n");
         return true;
     }},
    {DataTag("CVEN"),
     [](Dispatch& d, const DataChunk& c) { return ReadU32List(*d.image, c, &g_state.gameEndScripts); }},
    {DataTag("FEAT"), Nothing},
    {DataTag("PSEM"), ForwardSized<ParticleEmitter_Load>},
    {DataTag("PSYS"), ForwardSized<ParticleSystem_Load>},
    {DataTag("HELP"), Nothing},
    {DataTag("RASP"), Nothing},
    {DataTag("PSPS"), Nothing},
    {DataTag("STAT"), Nothing},
};

// Null means the tag has no entry; the caller then reports the chunk and fails the load.
const DispatchEntry* FindHandler(uint32_t tag) {
    for (const DispatchEntry& entry : kDispatch) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

// Raises a load error ("Error on load\n...") and ends the run with exit code 1.
void FailBinding(const char* format, std::string_view name) {
    char text[1024];
    // A string_view need not end in a zero, which %s requires, so the name is copied first. The
    // format has to contain exactly one %s.
    const std::string copy(name);
    std::snprintf(text, sizeof text, format, copy.c_str());
    Error_Raise("%s", text);
    Runner_RequestExit(1);
}

// The part of the image a chain may patch: in a bytecode game the span of its code entries'
// bytecode (the chains run through the instructions, and nothing else may change once read), else
// the whole image.
struct ChainBounds {
    uint64_t low = 0;
    uint64_t high = 0;
    const char* name = "the file";
};
ChainBounds ChainBoundsOf(const uint8_t* image, size_t size) {
    ChainBounds bounds{0, size, "the file"};
    if (!VM_BytecodeGame()) return bounds;
    // Starts inverted, with low at the end and high at zero, so the first accepted record sets
    // both, and low < high afterwards shows that there was one.
    uint64_t low = size, high = 0;
    for (int32_t i = 0; i < VM_CodeRecordCount(); ++i) {
        const VMCodeRecord* record = VM_CodeRecord(i);
        // Records with bytecode outside this image are passed over here and below, since they
        // would stretch the range by addresses that are not offsets into the file.
        if (record == nullptr || record->bytes == nullptr || record->bytes < image) continue;
        const uint64_t start = static_cast<uint64_t>(record->bytes - image);
        if (start + static_cast<uint64_t>(record->length) > size) continue;
        low = std::min(low, start);
        high = std::max(high, start + static_cast<uint64_t>(record->length));
    }
    // The result is one span from the lowest start to the highest end: records at 100 to 140 and
    // 200 to 260 give 100 to 260, gap included. Without a usable record the whole file stays
    // allowed.
    if (low < high) bounds = ChainBounds{low, high, "the bytecode"};
    return bounds;
}

// Writes one bound id along an occurrence chain. Every occurrence must lie inside the image (in a
// bytecode game, inside its bytecode), and a chain can hold no more occurrences than the image has
// 32-bit words.
template <typename Patch>
bool PatchChain(uint8_t* image, size_t size, uint32_t first, uint32_t occurrences, uint32_t slotDelta,
                const DataChunkReader& where, const std::string& what, Patch patch) {
    // Compared with size / 4, because occurrences * 4 could wrap in 32 bits.
    if (occurrences > size / 4) {
        ErrorConsole().Output("%s: %s has %u occurrences, more than the file can hold\n",
                              DataChunk_Describe(where.Chunk()).c_str(), what.c_str(), occurrences);
        return false;
    }
    const ChainBounds bounds = ChainBoundsOf(image, size);
    // Signed and 64 bits wide, because a distance may lead backwards and the sum of many steps
    // must not wrap.
    int64_t offset = first;
    for (uint32_t i = 0; i < occurrences; ++i) {
        // The chain counts from occurrence to occurrence, while the id sits slotDelta bytes
        // further on. At offset 100 with a delta of 4, the word at 104 is patched; a distance of
        // 20 then leads to 120 and the word at 124.
        const int64_t slot = offset + slotDelta;
        // The sign has to be tested on its own: -4 cast to unsigned is a huge number that passes
        // the lower bound, and adding 4 wraps it to 0, which passes the upper one. The + 4 makes
        // sure the whole word fits.
        if (slot < 0 || static_cast<uint64_t>(slot) < bounds.low || static_cast<uint64_t>(slot) + 4 > bounds.high) {
            ErrorConsole().Output("%s: occurrence %u of %s lies outside %s at offset %s\n",
                                  DataChunk_Describe(where.Chunk()).c_str(), i, what.c_str(), bounds.name,
                                  Hex(static_cast<uint64_t>(offset)).c_str());
            // Words patched before this point stay patched, so the image is not usable for another
            // attempt.
            return false;
        }
        uint8_t* p = image + slot;
        uint32_t word = ReadLE32(p);
        // The link to the next occurrence is stored in the very word that receives the id, so
        // patch must take the distance out before it writes. This also means a chain can be walked
        // only once per image.
        const int32_t distance = patch(&word);
        // Written byte by byte, lowest first, to match ReadLE32 whatever the host's byte order and
        // the address's alignment.
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        p[2] = static_cast<uint8_t>(word >> 16);
        p[3] = static_cast<uint8_t>(word >> 24);
        offset += distance;
    }
    return true;
}

}  // namespace

GameDataState& GameData_State() {
    return g_state;
}

// Empty for a path without a folder, which makes RunnerLoadGame skip the options. The separator is
// cut off and a slash put in its place, so C:\games\a.bin gives C:\games/options.ini.
std::string GameData_OptionsFileName(const std::string& gameFile) {
    size_t separator = gameFile.find_last_of('/');
    if (separator == std::string::npos) separator = gameFile.find_last_of('\\');
    if (separator == std::string::npos) return {};
    return gameFile.substr(0, separator) + "/options.ini";
}

// Replaces the extension, so demo/data.bin gives demo/data.qpdebug. A name without a dot just gets
// the suffix appended.
std::string GameData_DebugFileName(const std::string& gameFile) {
    const size_t dot = gameFile.find_last_of('.');
    return (dot == std::string::npos ? gameFile : gameFile.substr(0, dot)) + ".qpdebug";
}

// True leaves the image and its size in g_state for the chunk pass. Both false returns come after
// an exit request with code 1, so the caller need not make one.
bool RunnerLoadGame() {
    RunnerSettings& settings = Runner_Settings();
    std::string path = settings.gameFile;
    const std::string given = path;  // as the command line named it, for the player's message
    DebugConsole().Output("RunnerLoadGame: %s\n", path.c_str());
    CodeLoad_FillCompiledCode();

    if (!path.empty()) {
        RecordWorkingDirectory(path);
        LoadSave_SetGameFile(path);
        std::string mapped;
        // Where the file is found sets inBundle, which later selects the function that reads it.
        // The save area is assumed without a test, so a file missing from both places shows up
        // only when the read fails.
        if (LoadSave_FileExists(LoadSave_FullPath(path).c_str())) {
            mapped = LoadSave_MapBundlePath(path);
            g_state.inBundle = true;
        } else {
            mapped = LoadSave_MapSavePath(path);
            DebugConsole().Output("not in bundle\n");
        }
        DebugConsole().Output("RunnerLoadGame() - %s\n", mapped.c_str());
        // If the mapping gives nothing, the path stays as it was, and the read below decides.
        if (!mapped.empty()) path = mapped;
    } else {
        // No game file: headless runs (and runs without dialogs) end here; otherwise the player picks one.
        std::string chosen;
        if (!settings.headless && !settings.noDialogs) chosen = Runner_AskGameFile();
        if (chosen.empty()) {
            Runner_RequestExit(1);
            return false;
        }
        path = chosen;
        // A picked file is read through the bundle function, with the path as the dialog returned
        // it and no mapping.
        g_state.inBundle = true;
        RecordWorkingDirectory(path);
        LoadSave_SetGameFile(path);
    }
    // From here the settings name the file that is really read, which may differ from the one on
    // the command line.
    settings.gameFile = path;

    DebugConsole().Output("QPG Game launching. Game file: %s\n", path.c_str());
    const std::string options = GameData_OptionsFileName(path);
    // The name only shows that the path has a folder part; OptionsIni_LoadForGame is given the
    // game's path, not this one.
    if (!options.empty()) OptionsIni_LoadForGame(path);

    ReadDebugData(path);

    DebugConsole().Output("Reading File %s\n", path.c_str());
    size_t size = 0;
    uint8_t* image = g_state.inBundle ? LoadSave_ReadBundleFile(path.c_str(), &size)
                                      : LoadSave_ReadSaveFile(path.c_str(), &size);
    if (image != nullptr) {
        DebugConsole().Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int>(size));
        g_state.image = image;
        g_state.size = size;
        // Only logs. A file without the tag still counts as loaded here, and its container is
        // checked in GameData_ProcessChunks. MROF is FORM with its bytes reversed.
        if (size >= 4 && (std::memcmp(image, "FORM", 4) == 0 || std::memcmp(image, "MROF", 4) == 0)) {
            DebugConsole().Output("IFF wad found\n");
        }
        // The first name is kept: GameData_Free carries it over, so loading another file does not
        // change it.
        if (g_state.messageGameFile.empty()) g_state.messageGameFile = path;
        return true;
    }
    OutputConsole().Output("FAILED to load File %s\n", path.c_str());
    // The message names the file the player gave; the place it was looked for (a mapped path in the
    // save area) is in the log line above.
    char text[1024];
    std::snprintf(text, sizeof text, "Unable to find game!!: %s", given.empty() ? path.c_str() : given.c_str());
    Win32_MessageBox(text);
    Runner_RequestExit(1);
    return false;
}

// True only if each chunk with a payload had a handler that succeeded and no exit was requested. A
// failed chunk does not stop the walk, so one run can log several bad chunks.
bool GameData_ProcessChunks(uint8_t* image, size_t size) {
    DebugConsole().Output("initialise everything! %p, %u\n", static_cast<void*>(image),
                          static_cast<unsigned>(size));

    // All of this set-up runs before the image is tested, so even a null image leaves the
    // subsystems initialised.
    Sprite_Init();
    Background_ClearAll();
    Path_InitList();
    Runtime_ScriptInit();
    Font_Init();
    TimeLine_Init();
    Object_Init();
    Room_Init();
    GameOptions_SetDefaults();
    Audio_SetEnabled(GameOptions_Get().Has(kOptionAudioGroups));
    if (g_state.gameFormat2) {
        Camera_ResetList();
        Layer_ResetManager();
    }

    CodeLoad_RegisterVariableNames();
    // The variable tables exist: from here on a raised script error is thrown.
    Error_SetCodeLoaded(true);
    // Switched off again before each return below, on failure as well as success; a new early
    // return has to do the same.
    Runtime_SetLoadGeneration(true);
    Runtime_CreateGlobalObject(
        std::max(CodeLoad_Info().globalVariableCount, CodeLoad_Info().instanceVariableCount));

    if (image == nullptr) {
        Runtime_SetLoadGeneration(false);
        return false;
    }
    const GameDataImage view(image, size);
    std::vector<DataChunk> chunks;
    std::string error;
    // The whole container is checked before any chunk is handed on, so no loader sees a file whose
    // later chunks are cut short. A wrong FORM size loads nothing and fails the load.
    if (size <= GameDataImage::kHeaderSize || !view.WalkChunks(&chunks, &error)) {
        // The size test leaves error empty, so its message is made here, while a failed walk
        // brings its own.
        if (error.empty()) error = "data file of " + std::to_string(size) + " bytes holds no chunks";
        ErrorConsole().Output("%s\n", error.c_str());
        Runtime_SetLoadGeneration(false);
        return false;
    }

    Dispatch dispatch{image, size, &view};
    bool result = true;
    for (const DataChunk& chunk : chunks) {
        const std::string tag = DataTag_Text(chunk.tag);
        DebugConsole().Output("Process Chunk: %s   %u  (%4.2fMB)\n", tag.c_str(), chunk.size,
                              static_cast<double>(chunk.size) / (1024.0 * 1024.0));
        // Skipped before the lookup, so an unknown tag without a payload is no error.
        if (chunk.size == 0) continue;
        const DispatchEntry* entry = FindHandler(chunk.tag);
        if (entry == nullptr) {
            ErrorConsole().Output("unknown Chunk %s:%d\n", tag.c_str(), static_cast<int>(chunk.tag));
            result = false;
            continue;
        }
        if (!entry->handler(dispatch, chunk)) result = false;
        // Stops the walk when a handler has led to an exit request. The result is then false,
        // whatever the chunks returned.
        if (Runner_State().endRequested) break;
    }

    Texture_FindFallback();
    Font_FinishLoad();
    // Runs after the walk, when the chunks have been handed on, and is left out for a run that is
    // ending.
    if (!Runner_State().endRequested) CodeLoad_BindNames();
    Runtime_SetLoadGeneration(false);
    return result && !Runner_State().endRequested;
}

bool GEN8_Load(const GameDataImage& image, const DataChunk& chunk) {
    // Parsed into a local first, so a malformed header leaves the stored one and the room settings
    // as they were.
    GameDataHeader header;
    std::string error;
    if (!GameData_ParseHeader(image, chunk, &header, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // The command line wins over the file. The bit is cleared before the header is stored, so
    // readers of g_state.header do not see it.
    if (Runner_Settings().inAWindow) header.infoFlags &= ~kInfoFullScreen;
    g_state.header = header;
    // Later chunks choose their layout by this number; FUNC_Load and VARI_Load switch at 15.
    g_state.bytecodeVersion = header.bytecodeVersion;
    Room_SetOrder(header.roomOrder);
    // Run-time instance and tile ids continue after the ids the data file placed.
    Room_SetLastInstanceId(static_cast<int32_t>(header.lastInstanceId));
    Room_SetLastTileId(static_cast<int32_t>(header.lastTileId));
    ObjectLists_SetFeatureMask(header.featureMask);
    g_state.headerLoaded = true;
    // A header without a speed leaves the current one in force.
    if (header.hasGameSpeed) GameSpeed_SetFPS(header.gameSpeed);
    return true;
}

// Finds the id of each named function and writes it into the places that use the function. From
// version 15 on, the chunk starts with a count and ends with a table of local names; before that
// it is nothing but 12-byte records.
bool FUNC_Load(uint8_t* data, size_t size, const DataChunk& chunk) {
    const GameDataImage image(data, size);
    DataChunkReader reader(image, chunk);
    const bool newFormat = g_state.bytecodeVersion >= 15;
    uint32_t count = 0;
    if (newFormat) {
        count = reader.U32("function count");
        // A record is three words: name, occurrence count and first occurrence. With 100 bytes
        // left, at most 8 records are accepted.
        if (reader.Ok() && count > reader.Remaining() / 12) {
            reader.Fail("function count " + std::to_string(count) + " needs " +
                        std::to_string(static_cast<uint64_t>(count) * 12) + " bytes, the chunk has " +
                        std::to_string(reader.Remaining()) + " left");
        }
    } else {
        // The older layout stores no count, so it follows from the size, and a remainder under 12
        // bytes is ignored.
        count = chunk.size / 12;
    }
    for (uint32_t i = 0; reader.Ok() && i < count; ++i) {
        const std::string_view name = reader.String("function name");
        const uint32_t occurrences = reader.U32("occurrence count");
        const uint32_t first = reader.U32("first occurrence");
        if (!reader.Ok()) break;
        // Starts negative, so a lookup that does not set it counts as not found.
        int32_t id = -1;
        Runtime_BuiltinFindId(std::string(name).c_str(), &id);
        if (id < 0) {
            FailBinding("Error on load\nUnable to find function %s\n", name);
            return false;
        }
        // In the newer layout the id's word is the occurrence itself, in the older one it lies
        // four bytes further: an occurrence at 200 patches the word at 200 or at 204.
        const bool ok = PatchChain(data, size, first, occurrences, newFormat ? 0 : 4, reader,
                                   "function " + std::string(name), [id](uint32_t* word) {
                                       // For functions the whole word is the distance and the
                                       // whole word becomes the id; the variable chains below also
                                       // keep some high bits.
                                       const int32_t distance = static_cast<int32_t>(*word);
                                       *word = static_cast<uint32_t>(id);
                                       return distance;
                                   });
        if (!ok) return false;
    }
    if (reader.Ok() && newFormat) {
        // The code-locals table: per code entry its name and the names of its locals.
        const uint32_t entries = reader.U32("code-locals count");
        // Eight bytes is the smallest entry, a local count and a code name with no locals. Each
        // local adds another eight, an index and a name.
        if (reader.Ok() && entries > reader.Remaining() / 8) reader.Fail("code-locals count too large");
        std::vector<GameDataState::CodeLocals> locals;
        for (uint32_t i = 0; reader.Ok() && i < entries; ++i) {
            GameDataState::CodeLocals record;
            const uint32_t k = reader.U32("local count");
            record.codeName = std::string(reader.String("code name"));
            if (reader.Ok() && k > reader.Remaining() / 8) reader.Fail("local count too large");
            for (uint32_t j = 0; reader.Ok() && j < k; ++j) {
                // Read only to step over it; localNames keeps the order of the file.
                reader.U32("local index");
                record.localNames.emplace_back(reader.String("local name"));
            }
            locals.push_back(std::move(record));
        }
        // Stored only when the table was read to its end, so a damaged one leaves the earlier list
        // in place.
        if (reader.Ok()) g_state.codeLocals = std::move(locals);
    }
    if (!reader.Ok()) {
        ErrorConsole().Output("%s\n", reader.Error().c_str());
        return false;
    }
    return true;
}

bool VARI_Load(uint8_t* data, size_t size, const DataChunk& chunk) {
    // The newer layout needs 32 bytes for its 12-byte head and one 20-byte entry. A smaller chunk
    // fails, but the name tables are still set up, with sizes of zero.
    if (chunk.size < 32) {
        Runtime_VariableInitNameTables(0, 0, 0);
        return false;
    }
    const GameDataImage image(data, size);
    DataChunkReader reader(image, chunk);
    if (g_state.bytecodeVersion >= 15) {
        const uint32_t globalCount = reader.U32("global count");
        reader.U32("instance count");
        const uint32_t flags = reader.U32("flags");
        // The globals are among the chunk's 20-byte entries: a larger count cannot be right, and it
        // sizes a table.
        if (reader.Ok() && globalCount > (chunk.size - 12) / 20) {
            reader.Fail("global count " + std::to_string(globalCount) + " at " +
                        reader.Where(chunk.payloadOffset) + " exceeds the " +
                        std::to_string((chunk.size - 12) / 20) + " entries the chunk holds");
            ErrorConsole().Output("%s\n", reader.Error().c_str());
            return false;
        }
        // The second size is the entry count rounded up, since size + 7 is size - 12 + 19: 112
        // bytes give 5 and 113 give 6.
        Runtime_VariableInitNameTables(static_cast<int32_t>(globalCount),
                                       static_cast<int32_t>((chunk.size + 7) / 20), flags);
        while (reader.Ok() && reader.Remaining() >= 20) {
            // Read as a plain offset, not through String, so that a zero can be seen before it is
            // resolved as a name. Zero ends the list without an error.
            const uint32_t nameOffset = reader.U32("variable name");
            if (nameOffset == 0) break;
            std::string error;
            std::string_view name;
            if (!image.StringAt(nameOffset, &name, &error)) {
                // The reader has already moved past the offset, so the message steps back four
                // bytes to name its place.
                reader.Fail("variable name at " + reader.Where(reader.Position() - 4) + ": " + error);
                break;
            }
            const int32_t instanceType = reader.I32("instance type");
            const int32_t variableId = reader.I32("variable id");
            const uint32_t occurrences = reader.U32("occurrence count");
            const uint32_t first = reader.U32("first occurrence");
            const std::string text(name);
            // A variable id of -6 takes the place of the entry's instance type in the lookup; with
            // other ids the type is used as read.
            const int32_t slot =
                Runtime_VariableSlotIdOnLoad(text.c_str(), variableId == -6 ? -6 : instanceType);
            if (slot < 0) {
                FailBinding("Error on load\nUnable to find variable %s\n", name);
                return false;
            }
            const bool ok = PatchChain(
                data, size, first, occurrences, 4, reader, "variable " + text, [slot](uint32_t* word) {
                    // The distance is the low 28 bits. Shifting up by 4 and back down drops the
                    // top bits and extends the sign, so 0x0FFFFFFC becomes -4.
                    const int32_t distance = static_cast<int32_t>(*word << 4) >> 4;
                    *word = (*word & 0xF8000000u) | (static_cast<uint32_t>(slot) & 0x07FFFFFFu);
                    return distance;
                });
            if (!ok) return false;
        }
    } else {
        // Older records have no instance type or id, so each name is looked up as a global. Fewer
        // than 12 remaining bytes end the loop without an error.
        while (reader.Ok() && reader.Remaining() >= 12) {
            const std::string_view name = reader.String("variable name");
            const uint32_t occurrences = reader.U32("occurrence count");
            const uint32_t first = reader.U32("first occurrence");
            if (!reader.Ok()) break;
            const std::string text(name);
            const int32_t slot = Runtime_VariableGlobalIdForName(text.c_str());
            if (slot < 0) {
                FailBinding("Error on load\nUnable to find variable %s\n", name);
                return false;
            }
            const bool ok = PatchChain(
                data, size, first, occurrences, 4, reader, "variable " + text, [slot](uint32_t* word) {
                    // Here the distance has 29 bits, hence a shift by 3 where the newer layout
                    // uses 4: 0x1FFFFFF8 becomes -8.
                    const int32_t distance = static_cast<int32_t>(*word << 3) >> 3;
                    *word = (*word & 0xF8000000u) | (static_cast<uint32_t>(slot) & 0x07FFFFFFu);
                    return distance;
                });
            if (!ok) return false;
        }
    }
    if (!reader.Ok()) {
        ErrorConsole().Output("%s\n", reader.Error().c_str());
        return false;
    }
    return true;
}

// Works in two steps: it creates a texture for each image in the file, then replaces the file's
// texture numbers in the page entries with the ids it got. The second step needs the chunk place
// recorded for TPAG and is left out without it.
bool TXTR_Load(uint8_t* data, size_t size, const DataChunk& chunk) {
    const GameDataImage image(data, size);
    DataChunkReader reader(image, chunk);
    const uint32_t count = reader.U32("texture count");
    if (reader.Ok() && count > reader.Remaining() / 4) reader.Fail("texture count too large for the chunk");
    std::vector<int> textures;
    for (uint32_t i = 0; reader.Ok() && i < count; ++i) {
        const uint32_t entry = reader.U32("texture entry");
        if (!reader.Ok()) break;
        uint32_t field[7];
        for (int f = 0; f < 7; ++f) {
            // The chunk lists only offsets. The seven words of an entry are read from the image at
            // that offset, so the chunk's reader does not move.
            if (!image.U32At(entry + 4 * f, &field[f])) {
                reader.Fail("texture entry " + std::to_string(i) + " at offset " + Hex(entry) +
                            " lies outside the file");
                // Leaves only the inner loop; the Ok test after it ends the outer one.
                break;
            }
        }
        if (!reader.Ok()) break;
        const uint32_t flags = field[0], valueA = field[1], imageSize = field[2], width = field[3],
                       height = field[4], valueB = field[5], dataOffset = field[6];
        // A data offset of zero is accepted as a texture without image data in the file, and is
        // then created from null with size 0.
        if (dataOffset != 0 && !image.Contains(dataOffset, imageSize)) {
            reader.Fail("image data of texture " + std::to_string(i) + " at offset " + Hex(dataOffset) +
                        " (" + std::to_string(imageSize) + " bytes) runs past the end of the file");
            break;
        }
        const int id = GR_Texture_CreateFromImage(dataOffset != 0 ? data + dataOffset : nullptr,
                                                  dataOffset != 0 ? imageSize : 0, (flags & 1) != 0);
        if (id >= 0) GR_Texture_SetFileInfo(id, static_cast<int>(i), valueB, valueA, width, height);
        // Failed textures are added too, with their negative id, so that a position in the list
        // keeps matching the number in the file.
        textures.push_back(id);
    }
    if (!reader.Ok()) {
        ErrorConsole().Output("%s\n", reader.Error().c_str());
        return false;
    }
    g_state.fileTextures = textures;

    if (g_state.hasTexturePages) {
        DataChunkReader pages(image, g_state.texturePages);
        const uint32_t pageCount = pages.U32("page count");
        // The count needs no check of its own: ReadU32List has already tested it for this chunk,
        // and the reader ends the loop if it runs out.
        for (uint32_t i = 0; pages.Ok() && i < pageCount; ++i) {
            const uint32_t entry = pages.U32("page entry");
            if (!pages.Ok()) break;
            if (!image.Contains(static_cast<uint64_t>(entry) + 20, 2)) {
                pages.Fail("texture page entry " + std::to_string(i) + " at offset " + Hex(entry) +
                           " lies outside the file");
                break;
            }
            // The entry is used in place through a cast pointer and not copied, so it has to lie
            // whole inside the image and at an even offset.
            if ((entry & 1) != 0 || !image.Contains(entry, sizeof(TexturePageEntry))) {
                pages.Fail("texture page entry " + std::to_string(i) + " at offset " + Hex(entry) +
                           " is not a whole, aligned entry");
                break;
            }
            // Scripts may hold this entry as a value: it is one the engine handed out.
            TPE_Register(reinterpret_cast<const TexturePageEntry*>(data + entry));
            uint8_t* field = data + entry + 20;
            // Read as signed, so 0xFFFF becomes -1 and fails the range test. A number outside the
            // file's textures is logged and left as it is, without failing the load.
            const int16_t number = static_cast<int16_t>(ReadLE16(field));
            if (number >= 0 && static_cast<uint32_t>(number) < count) {
                const int id = textures[static_cast<size_t>(number)];
                // A texture the device could not make keeps the file's number.
                if (id >= 0) {
                    // Stored as 16 bits, low byte first: id 260 is 0x0104 and is written as 4,
                    // then 1. This overwrites the file's number, so the step must run only once
                    // per image.
                    field[0] = static_cast<uint8_t>(id);
                    field[1] = static_cast<uint8_t>(id >> 8);
                }
            } else {
                ErrorConsole().Output("what!!!!\n");
            }
        }
        if (!pages.Ok()) {
            ErrorConsole().Output("%s\n", pages.Error().c_str());
            return false;
        }
    }
    TextureGroup_FinishLoad();
    return true;
}

// Follows two tables: with debugIndex[7] = 2 and debugOffsets[2] = 400, code 7 gives debugImage +
// 400. The pointer leads into the debug image, so it must not be used after GameData_Free.
const uint8_t* DebugInfo_GetForCode(int32_t codeIndex) {
    if (g_state.debugImage == nullptr || codeIndex < 0 ||
        static_cast<size_t>(codeIndex) >= g_state.debugIndex.size()) {
        return nullptr;
    }
    const int32_t j = g_state.debugIndex[static_cast<size_t>(codeIndex)];
    // A negative or too large position gives null, just like a code index without an entry, so
    // callers treat both as no debug data.
    if (j < 0 || static_cast<size_t>(j) >= g_state.debugOffsets.size()) return nullptr;
    const uint32_t offset = g_state.debugOffsets[static_cast<size_t>(j)];
    // Offset 0 is where the file's own header lies, so it cannot be debug data.
    if (offset == 0 || offset >= g_state.debugSize) return nullptr;
    return g_state.debugImage + offset;
}

void GameData_Free() {
    // Paths and timelines are freed while the image is still allocated, so anything they refer to
    // in it is still there.
    Path_FreeAll();
    TimeLine_Free();
    if (g_state.image != nullptr) MemoryManager_Deallocate(g_state.image);
    if (g_state.debugImage != nullptr) MemoryManager_Deallocate(g_state.debugImage);
    DebugInfo_ClearCache();
    VM_ResetListed();
    // Copied out first, because the assignment below replaces the whole record, strings included.
    const std::string working = g_state.workingDirectory;
    const bool recorded = g_state.workingDirectoryRecorded;
    const std::string messageFile = g_state.messageGameFile;
    // Also sets both image pointers to null, so a second call frees nothing twice, and drops the
    // debug tables whose offsets led into the freed block.
    g_state = GameDataState{};
    // The working directory and the file name for messages are runner globals, reset between passes.
    g_state.workingDirectory = working;
    g_state.workingDirectoryRecorded = recorded;
    g_state.messageGameFile = messageFile;
}
