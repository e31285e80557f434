// Scripts: the named, callable functions of the game, read from the "SCPT" chunk and bound to the
// compiled functions of the code table ("cvx_Script_<name>").
//
// Scripts are numbered from 0 in chunk order; a script's function id is 100000 + its index. Every
// lookup that takes an id accepts either an index (below 100000) or an id. The global scripts (the
// "GLOB" list) run once, in list order, while the game is prepared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"

class GameDataImage;
struct ArgumentPack;
struct DataChunk;

constexpr int32_t SCRIPT_ID_BASE = 100000;
constexpr int32_t EXTENSION_FUNCTION_ID_BASE = 500000;
constexpr uint32_t SCRIPT_CONSTRUCTOR_MARK = 0x80000000u;

struct CScript {
    CScript(const char* nameIn, uint32_t codeIndexIn) : codeIndex(codeIndexIn), name(nameIn) {}
    virtual ~CScript() = default;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    int32_t CodeTableIndex() const { return static_cast<int32_t>(codeIndex & ~SCRIPT_CONSTRUCTOR_MARK); }
    bool IsConstructor() const { return (codeIndex & SCRIPT_CONSTRUCTOR_MARK) != 0; }

    CodeTableEntry* entry = nullptr;  // set by Script_Prepare
    QPObjectBase* statics = nullptr;  // made on first use by the constructor and method work
    uint32_t codeIndex;               // low 31 bits: code-table index; bit 31: constructor mark
    const char* name;                 // points into the game data image
};

// One record of the "SCPT" chunk as read: the name (pointing into the image, zero-terminated there)
// or null for an empty position, and the code index with the constructor mark.
struct ScriptChunkRecord {
    const char* name = nullptr;
    uint32_t codeIndex = 0;
};
// Reads and checks the whole chunk without changing anything; false with *error naming the chunk and
// the offset on malformed input.
bool Script_ParseChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<ScriptChunkRecord>* records,
                       std::string* error);

// The "SCPT" loader: a count, then that many record offsets (0: an empty position); a record is the
// offset of its name and its code index. Everything is checked against the chunk and the image
// before the table changes; on malformed input returns false with *error naming the chunk and the
// offset, and the table is left as it was.
bool Script_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// Empties the table before a game is loaded ("Script_Init called with Script_Main_number %d\n").
void Script_Init();
// Shutdown: empties the table and the global scripts ("Script_Free called with %d and global %d\n").
void Script_Free();
// Makes the shared method prototype's toString, binds every script to its code-table entry and runs
// the global scripts (code indices, in run order) until one requests the end of the game. True.
bool Script_Prepare(const uint32_t* globalScripts, uint32_t count);

CScript* Script_ByIndex(int32_t index);
int32_t Script_Count();
bool Script_Exists(int32_t indexOrId);
// The highest index whose stored name equals the text exactly, or -1.
int32_t Script_FindByName(const char* name);
// 100000 + the highest index whose name is "cvx_Script_" + name or name itself (the prefixed form
// tried first at each position), or -1.
int32_t Script_FindByShortName(const char* name);
// The stored name without a leading "cvx_Script_"; "<undefined>" for an invalid index or empty position.
const char* Script_GetShortName(int32_t indexOrId);
CScript* Script_FindByFunction(CompiledScriptFn function);
// Scripts bound to compiled functions have no bytecode body: always null here.
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// Calls the script with the block's arguments; false for an invalid index or empty position.
bool Script_RunByIndex(int32_t indexOrId, QPObjectBase* self, QPObjectBase* other, int32_t argc, RValue& result,
                       const ArgumentPack* arguments);

// The global scripts' code objects (made by Script_Prepare).
int32_t Script_GlobalCount();
CCode* Script_GlobalCode(int32_t i);

// The current-argument array and count: the values behind the argument variables while a script runs.
// Under the bytecode interpreter the array lies on its operand stack and may start on any 4-byte
// boundary: read and write its values with memcpy, never through an RValue reference.
// (Inline: the interpreter sets them on every script call and return.)
namespace script_detail {
extern RValue* g_currentArguments;
extern int32_t g_currentArgumentCount;
}  // namespace script_detail
inline RValue* Arguments_Current() { return script_detail::g_currentArguments; }
inline int32_t Arguments_CurrentCount() { return script_detail::g_currentArgumentCount; }
inline void Arguments_SetCurrent(RValue* values, int32_t count) {
    script_detail::g_currentArguments = values;
    script_detail::g_currentArgumentCount = count;
}
