// Fuzzes the game data file readers: the container walk, the header and options records as the
// runner reads them, the string table, the runner's two passes over the file (the code loader, then
// the chunk walk with its dispatch to every loader, after the check of the code chunk's names against
// a small code table) and the dump tool's listing of the same bytes.
//
// Besides "no crash, no read outside the image", it checks what callers rely on: a successful walk
// covers the file exactly with chunks that lie inside it, every text a parser hands back points into
// the image before a terminating zero, and the dump passes only files the walk accepts.
#include "runner/game_data.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "extension/extension_main.h"
#include "core/runtime/script_error.h"
#include "draw/draw_entry.h"
#include "dump.h"
#include "gfx/graphics_entry.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/room_world_services.h"
#include "objects/timeline.h"
#include "rooms/backgrounds.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"
#include "runner/runner_main.h"
#include "sprites/sprite.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_game_data: broken invariant: %s\n", what);
    std::abort();
}

// A text view handed back by a parser must lie inside the image, followed by its zero.
void CheckText(const GameDataImage& image, std::string_view text) {
    const uint8_t* begin = image.Data();
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    Check(start >= begin && start + text.size() < begin + image.Size(), "text view outside the image");
    Check(start[text.size()] == 0, "text view without its terminating zero");
}

void ReadHeader(const GameDataImage& image, const DataChunk& chunk, uint8_t* bytecodeVersion) {
    GameDataHeader header;
    std::string error;
    if (!GameData_ParseHeader(image, chunk, &header, &error)) {
        Check(!error.empty(), "header rejected without an error");
        return;
    }
    *bytecodeVersion = header.bytecodeVersion;
    CheckText(image, header.name);
    CheckText(image, header.gameName);
    if (header.hasConfig) CheckText(image, header.config);
    if (header.hasDisplayName) CheckText(image, header.displayName);
    Check(header.roomOrder.size() <= chunk.size / 4, "room order longer than its chunk");
}

void ReadOptions(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion) {
    // The old layout reads one field more from bytecode version 5 on: try both sides of that line.
    for (uint8_t version : {bytecodeVersion, static_cast<uint8_t>(bytecodeVersion < 5 ? 17 : 4)}) {
        GameDataOptions options;
        std::string error;
        if (!GameData_ParseOptions(image, chunk, version, &options, &error)) {
            Check(!error.empty(), "options rejected without an error");
            continue;
        }
        Check(options.constants.size() <= chunk.size / 8, "more constants than the chunk holds");
        for (const GameOptionConstant& constant : options.constants) {
            if (constant.hasName) CheckText(image, constant.name);
            if (constant.hasValue) CheckText(image, constant.value);
        }
    }
}

void ReadStrings(const GameDataImage& image, const DataChunk& chunk) {
    DataChunkReader reader(image, chunk);
    const uint32_t count = reader.U32("string count");
    for (uint32_t i = 0; i < count && reader.Ok(); ++i) {
        const uint32_t entry = reader.U32("string offset");
        if (!reader.Ok()) break;
        std::string_view text;
        std::string error;
        if (image.PooledStringAt(entry, &text, &error)) {
            CheckText(image, text);
        } else {
            Check(!error.empty(), "string entry rejected without an error");
        }
    }
}

// Objects at the file's version and at the two older layouts; a load that passes leaves a table
// whose every handler belongs to an existing object.
void ReadObjects(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion) {
    for (uint8_t version : {bytecodeVersion, uint8_t(8), uint8_t(5)}) {
        Object_Init();
        std::string error;
        if (!Object_LoadChunk(image, chunk, version, &error)) {
            Check(!error.empty(), "objects rejected without an error");
            Check(Object_Count() == 0, "a refused object chunk changed the table");
            continue;
        }
        Check(Object_Exists(Object_InternalIndex()), "no internal object after a load");
        for (auto* node = Object_Table().First(); node != nullptr; node = Object_Table().Next(node)) {
            for (const auto& entry : node->value->events) {
                Check(Object_Exists(entry.value->owner), "a handler whose owner does not exist");
            }
        }
    }
    Object_FreeAll();
}

void ReadRooms(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion) {
    GameDataHeader header;
    header.bytecodeVersion = bytecodeVersion;
    header.gameFormat2 = true;
    Room_Init();
    std::string error;
    if (Room_LoadChunk(image, chunk, header, &error)) {
        Check(Room_CountExisting() <= Room_Count(), "more rooms than slots");
    } else {
        Check(!error.empty(), "rooms rejected without an error");
        Check(Room_Count() == 0, "a refused room chunk changed the table");
    }
    Room_Free();
}

// Other chunks: read their words as optional string fields, the way asset records hold names.
void ReadWords(const GameDataImage& image, const DataChunk& chunk) {
    DataChunkReader reader(image, chunk);
    for (int i = 0; i < 64 && reader.Remaining() >= 4; ++i) {
        bool present = false;
        const std::string_view text = reader.String("field", true, &present);
        if (!reader.Ok()) break;
        if (present) CheckText(image, text);
    }
}

// The game's code table as the fuzzed files' code chunks may name it (the seeds' objects and rooms
// use these names), so that files naming it pass the code loader's check and reach the chunk walk.
void NoCode(CInstance*, CInstance*) {}
int FillModule(CompiledCodeDescriptor* descriptor) {
    static CodeTableEntry table[] = {CodeTable_EventEntry("cvx_Object_obj_base_Step_0", NoCode),
                                     CodeTable_EventEntry("cvx_Room_rm_0_Create", NoCode)};
    descriptor->codeCount = 2;
    descriptor->codeTable = table;
    return 0;
}

// The runner's load of the file, on a copy of its own (the loaders write bound ids into the image).
// What it keeps must have come from the file: no list longer than the file has words.
void LoadAsTheRunner(const uint8_t* data, size_t size) {
    static const bool moduleInstalled = [] {
        // As the runner installs them: object binding, and Room_Free's freeing of the run-time rooms.
        Instance_SetWorld(Objects_InstanceWorld());
        Room_SetWorld(Objects_RoomWorld());
        CompiledCode_SetModule(FillModule);
        CompiledCodeDescriptor descriptor;
        CompiledCode_FillInfo(&descriptor);
        return true;
    }();
    (void)moduleInstalled;
    Runner_ResetSettings();
    Runner_State() = RunnerState{};
    GameData_State() = GameDataState{};
    Error_ResetState();
    Error_SetCodeLoaded(false);
    std::vector<uint8_t> copy(data, data + size);
    try {
        if (Code_Load(copy.data(), copy.size())) GameData_ProcessChunks(copy.data(), copy.size());
    } catch (const QPCVXException&) {
        // A raised load error (an unbound name) leaves as a script exception: the runner hands it
        // to the unhandled-error path, which ends the process.
    }
    const GameDataState& state = GameData_State();
    Check(state.globalScripts.size() <= size / 4, "global-script list longer than the file");
    Check(state.gameEndScripts.size() <= size / 4, "game-end list longer than the file");
    Check(copy.size() == size, "the image changed size");
    // A background's frame table lies inside the image.
    for (int32_t i = 0; i < Background_Count(); ++i) {
        const CBackgroundImage* background = Background_Get(i);
        if (background == nullptr || background->FrameTableCount() == 0) continue;
        const uint8_t* end = background->frameTable + background->FrameTableCount() * 4;
        Check(background->frameTable >= copy.data() && end <= copy.data() + copy.size(),
              "background frame table outside the image");
    }
    // What the load made goes, as the runner's shutdown frees it.
    Background_Free();
    Room_Free();
    Object_FreeAll();
    TimeLine_Free();
    Particle_FreeAll();
    Sprite_FreeAll();
    Texture_FreeAll();
    Font_FreeAll();
    Extension_FreeAll();
    Path_FreeAll();
    GameData_State() = GameDataState{};
    Error_ResetState();
    Error_SetCodeLoaded(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    const bool walked = image.WalkChunks(&chunks, &error);
    if (walked) {
        uint64_t expected = GameDataImage::kHeaderSize;
        for (const DataChunk& chunk : chunks) {
            Check(chunk.headerOffset == expected, "chunks do not follow each other");
            Check(chunk.payloadOffset == chunk.headerOffset + 8, "payload not after its header");
            Check(image.Contains(chunk.payloadOffset, chunk.size), "chunk payload outside the image");
            expected = static_cast<uint64_t>(chunk.payloadOffset) + chunk.size;
        }
        Check(expected == size, "chunks do not cover the file");
    } else {
        Check(!error.empty(), "walk failed without an error");
    }

    // The runner's readers run on whatever the walk found, also when it stopped early.
    uint8_t bytecodeVersion = 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.size == 0) continue;
        if (chunk.tag == DataTag("GEN8") || chunk.tag == DataTag("GEN7") || chunk.tag == DataTag("GENL")) {
            ReadHeader(image, chunk, &bytecodeVersion);
        } else if (chunk.tag == DataTag("OPTN")) {
            ReadOptions(image, chunk, bytecodeVersion);
        } else if (chunk.tag == DataTag("OBJT")) {
            ReadObjects(image, chunk, bytecodeVersion);
        } else if (chunk.tag == DataTag("ROOM")) {
            ReadRooms(image, chunk, bytecodeVersion);
        } else if (chunk.tag == DataTag("STRG")) {
            ReadStrings(image, chunk);
        } else {
            ReadWords(image, chunk);
        }
    }

    LoadAsTheRunner(data, size);

    std::string listing;
    std::string dumpError;
    const bool dumped = gamedata::DumpGameData(data, size, &listing, &dumpError);
    Check(dumped == dumpError.empty(), "dump result and error disagree");
    if (dumped) Check(walked, "the dump passed a file the walk rejects");
    return 0;
}
