/*
 * Holds the table of the loaded game's scripts, answers lookups in it and runs its entries.
 * Loading parses the chunk into records first and only then replaces two parallel arrays, one of
 * script objects and one of name copies. Preparing then gives each script its compiled entry, or
 * none under bytecode, and runs the global scripts. It has to follow loading, because a fresh
 * script has a null entry and calls use that field to choose between the compiled function and the
 * interpreter.
 */
#include "core/runtime/scripts.h"

#include <vector>

#include "core/runtime/interpreter_hooks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_state.h"
#include "datafile/game_data_container.h"

namespace {

constexpr char kScriptPrefix[] = "cvx_Script_";
constexpr size_t kScriptPrefixLength = 11;
constexpr size_t kShortNameMax = 1023;

// Both arrays share one index and have g_scriptCount elements; a null in both marks an empty
// position of the chunk. The table owns the script objects and the name copies.
CScript** g_scripts = nullptr;
char** g_scriptNames = nullptr;
int32_t g_scriptCount = 0;
// Owned here and filled up to g_globalScriptCount, which can stay below the list's length when the
// end of the game is requested during the run.
CCode** g_globalScriptCode = nullptr;
int32_t g_globalScriptCount = 0;


// An id of 100003 and an index of 3 both give 3. Negative numbers pass through unchanged and are
// turned away by the range check in Script_ByIndex.
int32_t ToIndex(int32_t indexOrId) { return indexOrId >= SCRIPT_ID_BASE ? indexOrId - SCRIPT_ID_BASE : indexOrId; }

void DeleteScripts() {
    // Script calls of bytecode resolved to these scripts resolve again.
    Interpreter_ForgetCallTargets();
    for (int32_t i = 0; i < g_scriptCount; ++i) {
        delete g_scripts[i];
        QP_FREE(g_scriptNames[i]);
    }
    QP_FREE(g_scripts);
    QP_FREE(g_scriptNames);
    g_scripts = nullptr;
    g_scriptNames = nullptr;
    g_scriptCount = 0;
}

// toString of every method: "function", then " " and the method's name when it has one.
void F_MethodToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    Method_FunctionText(result, reinterpret_cast<QPObjectBase*>(self));
}

void EnsureMethodPrototype() {
    QPObjectBase* prototype = Method_Prototype();
    // Script_Prepare comes here on each call, so an existing toString is kept and no second
    // function object is made.
    if (QPObjectBase::HasProperty(prototype, "toString")) return;
    auto* toString = new CScriptRef(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET);
    toString->nativeFn = &F_MethodToString;
    toString->name = "toString";
    QPObjectBase::SetNamedObject(prototype, "toString", toString, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
}

}  // namespace

bool Script_ParseChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<ScriptChunkRecord>* records,
                       std::string* error) {
    records->clear();
    DataChunkReader reader(image, chunk);
    const uint32_t count = reader.U32("script count");
    // Each position takes a 4-byte offset, so a count above a quarter of the remaining bytes can't
    // be right; refusing it here keeps resize from asking for a huge block.
    if (reader.Ok() && count > reader.Remaining() / 4) {
        reader.Fail("script count " + std::to_string(count) + " exceeds the chunk at " +
                    reader.Where(reader.Position()));
    }
    if (reader.Ok()) records->resize(count);
    for (uint32_t i = 0; reader.Ok() && i < count; ++i) {
        // Reading a record moves the reader away from the offset list, so each turn seeks back:
        // position 2 lies at payloadOffset + 4 + 8, after the count and two offsets.
        reader.Seek(chunk.payloadOffset + 4 + 4 * i, "script offset");
        const uint32_t offset = reader.U32("script offset");
        if (!reader.Ok() || offset == 0) continue;
        if (!reader.Seek(offset, "script record")) break;
        std::string_view name = reader.String("script name");
        const uint32_t codeIndex = reader.U32("script code index");
        if (reader.Ok()) (*records)[i] = ScriptChunkRecord{name.data(), codeIndex};
    }
    if (reader.Ok()) return true;
    records->clear();
    if (error != nullptr) *error = reader.Error();
    return false;
}

bool Script_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    std::vector<ScriptChunkRecord> records;
    std::string message;
    if (!Script_ParseChunk(image, chunk, &records, &message)) {
        ErrorConsole().Output("%s\n", message.c_str());
        if (error != nullptr) *error = message;
        return false;
    }
    const auto count = static_cast<uint32_t>(records.size());
    // Has to stay below the parse: the failure path above returns with the old table still in use.
    DeleteScripts();
    g_scriptCount = static_cast<int32_t>(count);
    if (count > 0) {
        g_scripts = static_cast<CScript**>(QP_ALLOC(sizeof(CScript*) * count, true));
        g_scriptNames = static_cast<char**>(QP_ALLOC(sizeof(char*) * count, true));
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Empty positions are not written, and lookups test for null, so both arrays have to start
        // out as nulls.
        if (records[i].name == nullptr) continue;
        g_scripts[i] = new CScript(records[i].name, records[i].codeIndex);
        g_scriptNames[i] = String_Duplicate(records[i].name);
    }
    return true;
}

void Script_Init() {
    if (g_scripts == nullptr && g_scriptNames == nullptr) return;
    OutputConsole().Output("Script_Init called with Script_Main_number %d\n", g_scriptCount);
    DeleteScripts();
}

void Script_Free() {
    OutputConsole().Output("Script_Free called with %d and global %d\n", g_scriptCount, g_globalScriptCount);
    DeleteScripts();
    for (int32_t i = 0; i < g_globalScriptCount; ++i) delete g_globalScriptCode[i];
    QP_FREE(g_globalScriptCode);
    g_globalScriptCode = nullptr;
    g_globalScriptCount = 0;
}

bool Script_Prepare(const uint32_t* globalScripts, uint32_t count) {
    EnsureMethodPrototype();
    for (int32_t i = 0; i < g_scriptCount; ++i) {
        // A bytecode game's scripts run their code entries' bytecode, never the compiled table's.
        if (g_scripts[i] != nullptr)
            g_scripts[i]->entry = VM_BytecodeEnabled() ? nullptr : CodeTable_Entry(g_scripts[i]->CodeTableIndex());
    }
    for (int32_t i = 0; i < g_globalScriptCount; ++i) delete g_globalScriptCode[i];
    QP_FREE(g_globalScriptCode);
    g_globalScriptCode = nullptr;
    g_globalScriptCount = 0;
    if (count > 0 && globalScripts != nullptr) {
        g_globalScriptCode = static_cast<CCode**>(QP_ALLOC(sizeof(CCode*) * count, true));
    }
    QPObjectBase* global = Global_Object();
    for (uint32_t i = 0; i < count && globalScripts != nullptr; ++i) {
        // Checked before each script, so a request made by one global script stops the next one,
        // and a request already standing stops the first.
        if (Run_RoomRequest() == kRoomRequestEnd) break;
        CCode* code = new CCode(static_cast<int32_t>(globalScripts[i]), 0);
        // Stored and counted before it runs, so the list already owns the object if the run is
        // left by a script error.
        g_globalScriptCode[g_globalScriptCount++] = code;
        RValue result;
        RValue_InitUndefined(result);
        Code_ExecuteOrReport(global, global, code, result, 0);
        RValue_Release(result);
    }
    return true;
}

CScript* Script_ByIndex(int32_t index) {
    if (index < 0 || index >= g_scriptCount) return nullptr;
    return g_scripts[index];
}

int32_t Script_Count() { return g_scriptCount; }

bool Script_Exists(int32_t indexOrId) { return Script_ByIndex(ToIndex(indexOrId)) != nullptr; }

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = g_scriptCount - 1; i >= 0; --i) {
        if (g_scriptNames[i] != nullptr && std::strcmp(g_scriptNames[i], name) == 0) return i;
    }
    return -1;
}

int32_t Script_FindByShortName(const char* name) {
    if (name == nullptr) return -1;
    char prefixed[kShortNameMax + 1];
    // A name over 1012 characters is cut in the prefixed form, since 11 + 1012 fills the 1023
    // characters before the terminator; the plain name is still compared in full.
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int32_t i = g_scriptCount - 1; i >= 0; --i) {
        const char* stored = g_scriptNames[i];
        if (stored == nullptr) continue;
        if (std::strcmp(stored, prefixed) == 0 || std::strcmp(stored, name) == 0) return SCRIPT_ID_BASE + i;
    }
    return -1;
}

const char* Script_GetShortName(int32_t indexOrId) {
    const int32_t index = ToIndex(indexOrId);
    // The index check comes first because it guards the read of g_scriptNames. The returned name
    // points into the table, so it is valid only until the scripts are deleted.
    if (Script_ByIndex(index) == nullptr || g_scriptNames[index] == nullptr) return "<undefined>";
    const char* name = g_scriptNames[index];
    if (std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0) return name + kScriptPrefixLength;
    return name;
}

CScript* Script_FindByFunction(CompiledScriptFn function) {
    for (int32_t i = 0; i < g_scriptCount; ++i) {
        CScript* script = g_scripts[i];
        // Entries are null before Script_Prepare and under bytecode, so the search finds nothing
        // then.
        if (script != nullptr && script->entry != nullptr && script->entry->script == function) return script;
    }
    return nullptr;
}

CScript* Script_FindByCodeIndex(int32_t codeIndex) {
    // Only bytecode bodies carry a code index; compiled scripts have none.
    if (!VM_BytecodeEnabled()) return nullptr;
    for (int32_t i = 0; i < g_scriptCount; ++i) {
        CScript* script = g_scripts[i];
        // CodeTableIndex drops bit 31, so a constructor stored as 0x80000005 is found by 5.
        if (script != nullptr && script->CodeTableIndex() == codeIndex) return script;
    }
    return nullptr;
}

bool Script_RunByIndex(int32_t indexOrId, QPObjectBase* self, QPObjectBase* other, int32_t argc, RValue& result,
                       const ArgumentPack* arguments) {
    CScript* script = Script_ByIndex(ToIndex(indexOrId));
    if (script != nullptr && script->entry == nullptr && VM_BytecodeEnabled()) {
        // A bytecode script: the interpreter copies the arguments in and out itself.
        const int32_t count = argc > 0 && arguments != nullptr ? argc : 0;
        std::vector<RValue> values(static_cast<size_t>(count));
        // The interpreter takes one contiguous array, while the block holds pointers to values;
        // hence the copy in here and the copy back below, which brings changed arguments to the
        // caller.
        for (int32_t i = 0; i < count; ++i) values[size_t(i)] = *arguments->values[i];
        VM_CallScript(script, self, other, result, nullptr, count, values.data(), nullptr);
        for (int32_t i = 0; i < count; ++i) *arguments->values[i] = values[size_t(i)];
        return true;
    }
    if (script == nullptr || script->entry == nullptr || script->entry->script == nullptr) return false;
    RValue** table = arguments != nullptr ? arguments->values : nullptr;
    // Captures the caller's current arguments when it is declared, so it has to stand above
    // Arguments_SetCurrent. The destructor puts them back on return and also when a script error
    // unwinds through the call; without it an outer script would go on with the inner one's
    // arguments.
    struct RestoreArguments {
        RValue* values = Arguments_Current();
        int32_t count = Arguments_CurrentCount();
        ~RestoreArguments() { Arguments_SetCurrent(values, count); }
    } restore;
    // The array starts at the first value the table points to, so code that indexes it needs the
    // block's values to lie side by side.
    Arguments_SetCurrent(table != nullptr ? table[0] : nullptr, argc);
    script->entry->script(self, other, result, argc, table);
    return true;
}

int32_t Script_GlobalCount() { return g_globalScriptCount; }

CCode* Script_GlobalCode(int32_t i) {
    if (i < 0 || i >= g_globalScriptCount) return nullptr;
    return g_globalScriptCode[i];
}

namespace script_detail {
RValue* g_currentArguments = nullptr;
int32_t g_currentArgumentCount = 0;
}  // namespace script_detail
