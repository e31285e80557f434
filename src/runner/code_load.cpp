/*
 * Makes the first pass over the data file image and supplies the later steps that prepare the game
 * and bind its compiled names. Code_Load checks the container, then acts on the chunks one by one,
 * storing what it finds in GameData_State. The header chunk also triggers InitCVXFunctions, so the
 * built-ins are registered in the middle of the walk, using settings ReadHeader has just stored.
 * Code comes either as bytecode in the image or compiled into the executable, and VM_BytecodeGame
 * tells the later functions which it is. CodeLoad_FillCompiledCode has to run before the functions
 * that read the shared descriptor g_info.
 */
#include "runner/code_load.h"

#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_entry.h"
#include "collections/collections_entry.h"
#include "core/runtime/code_entries.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/vm/vm_code.h"
#include "draw/draw_entry.h"
#include "draw/surfaces.h"
#include "files/ds_secure.h"
#include "files/files_entry.h"
#include "files/load_save.h"
#include "gfx/graphics_entry.h"
#include "gfx/matrix_builtins.h"
#include "gfx/vertex_buffers.h"
#include "gfx/state_manager.h"
#include "input/input_entry.h"
#include "net/net_entry.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/run_frame.h"
#include "physics/physics_entry.h"
#include "rooms/room.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_game.h"
#include "rooms/rooms_entry.h"
#include "runner/command_line.h"
#include "runner/dialogs.h"
#include "runner/game_data.h"
#include "runner/graphic_builtins.h"
#include "runner/runner_main.h"
#include "sequences/sequences_entry.h"
#include "system/system_entry.h"

namespace {

// Holds only its defaults until CodeLoad_FillCompiledCode runs. Code outside this file sees it as
// a const reference through CodeLoad_Info.
CompiledCodeDescriptor g_info;

// The callbacks are lambdas without captures, which is what lets them convert to a plain function
// pointer. Whatever a category needs, such as gameFormat2 or the steam setting, is therefore read
// from global state when it runs, not when the table is built.
struct BuiltinCategory {
    const char* label;
    void (*registerAll)();
};

// The fixed registration order; ids of built-ins are their positions, so this order is part of the
// contract with the compiled code.
const BuiltinCategory kCategories[kBuiltinCategoryCount] = {
    {"HighScore..", [] { HighScore_RegisterFunctions(); }},
    {"Game..", [] { Game_RegisterFunctions(); }},
    {"Math..", [] { Math_RegisterFunctions(); }},
    {"Graphic..",
     [] {
         Graphics_RegisterFunctions();
         Graphic_RegisterBuiltins();
     }},
    {"Action..", [] {}},
    {"File..", [] { File_RegisterFunctions(); }},
    {"Resource..", [] { Resource_RegisterFunctions(); }},
    {"Interaction..",
     [] {
         // Script dialogs carry the game's display name until the window's caption replaces it.
         const GameDataState& state = GameData_State();
         // ReadHeader has already stored displayName by the time this runs, because
         // InitCVXFunctions is called only after it succeeds.
         Dialog_SetCaption(state.displayName.empty() ? "Made with Corvane" : state.displayName.c_str());
         Interaction_RegisterFunctions();
     }},
    {"3D..",
     [] {
         D3D_RegisterFunctions();
         MatrixBuiltins_Register(GameData_State().gameFormat2);
     }},
    {"Particle..", [] { Particle_RegisterFunctions(); }},
    {"Misc..", [] { Misc_RegisterFunctions(Runner_Settings().steam); }},
    {"Time..", [] { TimeSource_RegisterFunctions(); }},
    {"DS..",
     [] {
         DataStructures_RegisterFunctions();
         DsSecure_BindFunctions();
     }},
    {"Sound..", [] { Sound_RegisterFunctions(); }},
    {"Physics..", [] { Physics_RegisterFunctions(); }},
    {"Gamepad..", [] { Gamepad_Init(); }},
    {"Buffers..",
     [] {
         Buffer_RegisterFunctions();
         BufferVertex_RegisterFunctions();
         BufferGraphics_Install();
     }},
    {"Networking..", [] { Network_RegisterFunctions(); }},
    {"Shaders..",
     [] {
         Shader_RegisterFunctions();
         VertexFormat_RegisterFunctions();
     }},
    {"Tamber..",
     [] {
         PlatformServices_RegisterFunctions();
         Win8Uwp_RegisterFunctions();
         Layer_RegisterFunctions();
     }},
    {"Multiplayer..",
     [] {
         Rollback_InitGlobalState();
         Rollback_RegisterFunctions();
     }},
};

// The header as Code_Load reads it: the runner's copies of its texts and flags.
bool ReadHeader(const GameDataImage& image, const DataChunk& chunk) {
    GameDataState& state = GameData_State();
    // Parsed into a local first, so a malformed header leaves the runner's stored header and flags
    // untouched.
    GameDataHeader header;
    std::string error;
    if (!GameData_ParseHeader(image, chunk, &header, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    RunnerSettings& settings = Runner_Settings();
    // Cleared before the header is copied into the state, so later readers of state.header see a
    // windowed game when the command line asked for one.
    if (settings.inAWindow) header.infoFlags &= ~kInfoFullScreen;
    state.header = header;
    state.bytecodeVersion = header.bytecodeVersion;
    state.configName = header.hasConfig ? std::string(header.config) : std::string("Default");
    state.gameName = std::string(header.gameName);
    // The flag can only switch the setting on. A header without it leaves a steam setting from the
    // command line in force.
    if ((header.infoFlags & kInfoSteam) != 0) settings.steam = true;
    state.extensionHeaderFlag = (header.infoFlags & kInfoExtensionFlag) != 0;
    if (header.hasDisplayName) state.displayName = std::string(header.displayName);
    state.featureMask = header.featureMask;
    // Version 15 is the first of the new format: 14 gives false and turns on the old variable
    // format below, 15 gives true.
    state.newFormat = header.bytecodeVersion >= 15;
    state.gameFormat2 = header.gameFormat2;
    // The calls from here on hand header values to other modules. They come before
    // InitCVXFunctions, so registration already finds them in place.
    Runtime_VariableSetOldFormat(!state.newFormat);
    Console_Settings().gameFormat2 = header.gameFormat2;
    Input_SetHeader(header.gameFormat2, header.featureMask);
    Font_SetBytecodeVersion(header.bytecodeVersion);
    StateManager_SetHeaderVersion(header.majorVersion);
    LoadSave_SetGameName(state.gameName);
    return true;
}

// Every entry the data file names must be the game's code-table entry of the same index, or the
// file's events and scripts would run other functions than the ones it was built for.
bool CheckCodeNames(const GameDataImage& image, const DataChunk& chunk) {
    std::vector<std::string_view> names;
    std::string error;
    if (!GameData_ParseCodeNames(image, chunk, &names, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // The loop runs over the file's names. An index the code table lacks, or an entry without a
    // name, compares as "(none)" and so is reported as a mismatch.
    for (size_t i = 0; i < names.size(); ++i) {
        const CodeTableEntry* game = CodeTable_Entry(static_cast<int32_t>(i));
        const char* gameName = game != nullptr && game->name != nullptr ? game->name : "(none)";
        if (names[i] == gameName) continue;
        // A string_view need not end in a zero byte, so the name is copied into a string before it
        // goes to %s.
        const std::string fileName(names[i]);
        char text[1024];
        // The size limit cuts very long names in the message instead of writing past the buffer.
        // Only the first mismatch is shown, since one shifted entry would make those after it
        // differ too.
        std::snprintf(text, sizeof text, "code entry %d is %s in the data file but %s in the game",
                      static_cast<int>(i), fileName.c_str(), gameName);
        Win32_MessageBox(text);
        return false;
    }
    return true;
}

}  // namespace

// Gives an empty string, not null, for an index outside the table, so the result can be printed
// without a test.
const char* InitCVXFunctions_Label(int index) {
    return index >= 0 && index < kBuiltinCategoryCount ? kCategories[index].label : "";
}

void InitCVXFunctions() {
    for (const BuiltinCategory& category : kCategories) {
        // Printed before the category runs, so if a registration stops the program, the last label
        // on the debug console names the category at work.
        DebugConsole().Output("%s", category.label);
        category.registerAll();
    }
    DebugConsole().Output("Fini\n");
}

bool Code_Load(uint8_t* data, size_t size) {
    GameDataState& state = GameData_State();
    const GameDataImage image(data, size);
    std::string error;
    if (!image.CheckFormHeader(&error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // A declared size that disagrees with the buffer is raised as a script error, unlike the other
    // container failures, which only write to the error console.
    if (!image.FormSizeMatches()) {
        Error_Raise("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                    static_cast<int>(size), static_cast<int>(image.FormSize()));
        return false;
    }
    std::vector<DataChunk> chunks;
    // The whole chunk list is read before any chunk is acted on. A broken list thus returns here
    // with the previous code records still in place.
    if (!image.WalkChunks(&chunks, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // Starts from a clean slate: old records go and compiled mode is assumed. Only a CODE chunk
    // that really holds bytecode switches the mode back further down.
    VM_FreeCodeRecords();
    Code_SetChunkLoaded(false);
    Runtime_SetCompiledMode();
    for (const DataChunk& chunk : chunks) {
        // An empty chunk counts as absent; an empty CODE chunk, for example, does not set
        // codeChunkSeen.
        if (chunk.size == 0) continue;
        const uint32_t tag = chunk.tag;
        if (tag == DataTag("STRG")) {
            DebugConsole().Output("ID_STRG\n");
            DataChunkReader reader(image, chunk);
            const uint32_t count = reader.U32("string count");
            // Each string takes a 4-byte table entry. With 10 bytes left, 10 / 4 allows 2 entries
            // and a count of 3 fails. Dividing avoids the wrap that count * 4 would have in 32
            // bits, where 0x40000000 * 4 becomes 0.
            if (reader.Ok() && count > reader.Remaining() / 4) {
                reader.Fail("string count " + std::to_string(count) + " needs " +
                            std::to_string(static_cast<uint64_t>(count) * 4) + " bytes, the chunk has " +
                            std::to_string(reader.Remaining()) + " left");
            }
            // Catches both a count that could not be read and the table size failure set just
            // above.
            if (!reader.Ok()) {
                ErrorConsole().Output("%s\n", reader.Error().c_str());
                return false;
            }
            state.stringCount = count;
            // Taken after the count has been read, so it marks the first table entry and not the
            // start of the chunk.
            state.stringTableOffset = reader.Position();
        } else if (tag == DataTag("CODE")) {
            DebugConsole().Output("Code_Load()\n");
            state.codeChunkSeen = true;
            std::vector<VMCodeRecord> records;
            bool hasBytecode = false;
            std::string codeError;
            if (!VM_ParseCodeChunk(image, chunk, &records, &hasBytecode, &codeError)) {
                ErrorConsole().Output("%s\n", codeError.c_str());
                return false;
            }
            if (hasBytecode) {
                // A bytecode game: code indices name the chunk's entries, run by the interpreter.
                VM_SetCodeRecords(std::move(records));
                // Undoes the compiled mode set before the loop, now that the interpreter has
                // records to run.
                Code_SetCompiledMode(false);
                Code_SetChunkLoaded(true);
            } else if (!CheckCodeNames(image, chunk)) {
                // The game's code is compiled into the executable: the chunk only names its entries,
                // which must be the game's code table in the same order.
                return false;
            }
        } else if (tag == DataTag("VARI")) {
            DebugConsole().Output("VARI_Load()\n");
            // A chunk below 32 bytes holds no entries (the tables are only sized); a larger one
            // that cannot be read stops the load.
            if (!VARI_Load(data, size, chunk) && chunk.size >= 32) return false;
            // Tested apart from the result of VARI_Load, because the run may have been asked to
            // end even when that result was accepted.
            if (Runner_State().endRequested) return false;
            state.variablesOffset = chunk.payloadOffset;
            // Counted in 4-byte words, with any remainder dropped: 42 bytes give 10 words.
            state.variablesWords = chunk.size / 4;
        } else if (tag == DataTag("GEN7") || tag == DataTag("GEN8") || tag == DataTag("GENL")) {
            DebugConsole().Output("Get Header Information\n");
            if (!ReadHeader(image, chunk)) return false;
            DebugConsole().Output("InitCVXFunctions\n");
            InitCVXFunctions();
        } else if (tag == DataTag("EXTN")) {
            std::string error;
            if (!Runtime_ExtensionLoadPackages(image, chunk, &error)) {
                ErrorConsole().Output("%s\n", error.c_str());
                return false;
            }
        }
    }
    // Chunks with other tags were passed over without a message, so reaching this point does not
    // mean that every chunk was used.
    return true;
}

// The steps run in a fixed order and the first failure returns at once. Nothing done by the
// earlier steps is rolled back.
bool PrepareGame() {
    OutputConsole().Output("Audio_Init()\n");
    Audio_Init();
    OutputConsole().Output("Game_Prepare()\n");
    Game_Prepare();
    OutputConsole().Output("Script_Prepare() \n");
    const std::vector<uint32_t>& globals = GameData_State().globalScripts;
    // With no global scripts the count is 0 and the data pointer may be null.
    if (!Runtime_ScriptPrepare(globals.data(), static_cast<uint32_t>(globals.size()))) {
        Win32_MessageBox("Failed to compile the scripts.");
        return false;
    }
    OutputConsole().Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) {
        Win32_MessageBox("Failed to compile the actions in the time lines.");
        return false;
    }
    OutputConsole().Output("Object_Prepare() \n");
    Object_Prepare();  // compiled event code needs no compiling: this step cannot fail
    OutputConsole().Output("Room_Prepare() \n");
    if (!Sequence_Prepare()) {
        Win32_MessageBox("Failed to prepare Sequences");
        return false;
    }
    Audio_PrepareSounds();
    // Reached only when every step that can fail has succeeded, so a failed preparation saves no
    // render state.
    GR_SaveRenderState();
    OutputConsole().Output("Finished PrepareGame() \n");
    return true;
}

void CodeLoad_FillCompiledCode() {
    Runtime_FillCompiledCodeInfo(&g_info);
}

// Returns the live object, so a later fill changes what holders of this reference see.
const CompiledCodeDescriptor& CodeLoad_Info() {
    return g_info;
}

void CodeLoad_RegisterVariableNames() {
    // A bytecode game's variable names came with its VARI chunk (Code_Load ran first) and its code
    // was patched with their ids: the tables stay as they are, or the names the debugger and the
    // name lookups find would no longer match the ids in the code.
    if (VM_BytecodeGame()) return;
    // The variable tables are sized from the descriptor (counts below 1 leave them unsized) and the
    // compiled code's listed variables entered in descriptor order.
    const int32_t globals = g_info.globalVariableCount >= 1 ? g_info.globalVariableCount : 0;
    const int32_t instances = g_info.instanceVariableCount >= 1 ? g_info.instanceVariableCount : 0;
    Runtime_VariableInitNameTables(globals, instances, 0);
    // The name tables have been set up by now even when the descriptor lists no variables.
    if (g_info.variables == nullptr) return;
    // The list ends at a null pointer, not at a count. A record whose name is null is skipped and
    // does not end it.
    for (CodeNameRecord** record = g_info.variables; *record != nullptr; ++record) {
        if ((*record)->name == nullptr) continue;
        Runtime_VariableSlotIdOnLoad((*record)->name, 0);
        Runtime_VariableAppendName((*record)->name);
    }
}

void CodeLoad_BindNames() {
    Runtime_BindCompiledNames(g_info);
}

// Chooses its source by the same test as CodeLoad_EntryName, so count and names always describe
// the same table.
int32_t CodeLoad_EntryCount() { return VM_BytecodeGame() ? VM_CodeRecordCount() : CodeTable_Count(); }

// Null can also come back for an index in range whose entry has no name, so callers must test the
// result and not rely on the count alone.
const char* CodeLoad_EntryName(int32_t index) {
    if (VM_BytecodeGame()) {
        const VMCodeRecord* record = VM_CodeRecord(index);
        return record != nullptr ? record->name : nullptr;
    }
    const CodeTableEntry* entry = CodeTable_Entry(index);
    return entry != nullptr ? entry->name : nullptr;
}
