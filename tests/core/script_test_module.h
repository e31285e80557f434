// A hand-written module of compiled functions, shaped as the generated game code is: a code table
// of "cvx_" names, function records bound by name, and functions that bracket their bodies with a
// CompiledFrameScope and store each statement's line.
//
//   cvx_Script_scr_double (argument) -> argument * 2; raises "negative argument" for a negative one
//   cvx_Script_scr_relay (argument)  -> calls scr_double through its function record
//   cvx_Object_obj_player_Step_0     -> hp := scr_relay(StepArgument()) on self
//   cvx_GlobalScript_init            -> counts its runs; ends the game when asked to
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "core/runtime/script_error.h"
#include "core/runtime/scripts.h"
#include "datafile/game_data_container.h"

namespace test_module {

inline CodeNameRecord g_ownDouble{"cvx_Script_scr_double", -1};
inline CodeNameRecord g_ownRelay{"cvx_Script_scr_relay", -1};
inline CodeNameRecord g_callDouble{"cvx_Script_scr_double", -1};
inline CodeNameRecord g_callRelay{"cvx_Script_scr_relay", -1};
inline CodeNameRecord g_callAdd{"add_numbers", -1};
inline CodeNameRecord g_callMissing{"no_such_function", -1};
inline CodeNameRecord g_varHp{"hp", -1};
inline CodeNameRecord* g_functions[] = {&g_callDouble, &g_callRelay, &g_callAdd, &g_callMissing, nullptr};
inline CodeNameRecord* g_variables[] = {&g_varHp, nullptr};

inline double g_stepArgument = 0;
inline int g_globalRuns = 0;
inline bool g_globalEndsGame = false;
inline QPObjectBase* g_globalSelf = nullptr;
inline int32_t g_argumentCountSeen = -1;
inline double g_argumentSeen = 0;

// Releases an argument block also when a script exception unwinds.
struct PackGuard {
    ArgumentPack pack{};
    PackGuard(int32_t argc, RValue** args) { ArgumentPack::Init(&pack, argc, argc, args); }
    ~PackGuard() { ArgumentPack::Release(&pack); }
};

inline RValue& scr_double(QPObjectBase* self, QPObjectBase*, RValue& result, int argc, RValue** args) {
    CompiledFrameScope frame("cvx_Script_scr_double", self);
    frame.Line(9);
    g_argumentCountSeen = Arguments_CurrentCount();
    g_argumentSeen = Arguments_Current() != nullptr ? Arguments_Current()[0].real : -999;
    const double argument = argc > 0 ? args[0]->real : 0;
    if (argument < 0) Error_Raise("negative argument %g", argument);
    frame.Line(10);
    RValue_AssignReal(result, argument * 2);
    return result;
}

inline RValue& scr_relay(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args) {
    CompiledFrameScope frame("cvx_Script_scr_relay", self);
    frame.Line(7);
    PackGuard arguments(argc, args);
    Script_RunByIndex(g_callDouble.id, self, other, argc, result, &arguments.pack);
    return result;
}

inline void obj_player_Step_0(CInstance* self, CInstance* other) {
    CompiledFrameScope frame("cvx_Object_obj_player_Step_0", self);
    frame.Line(5);
    RValue argument;
    RValue_FromReal(argument, g_stepArgument);
    RValue* args[1] = {&argument};
    PackGuard arguments(1, args);
    RValue result;
    RValue_InitUndefined(result);
    Script_RunByIndex(g_callRelay.id, self, other, 1, result, &arguments.pack);
    RValue_Assign(*Variable_SlotForWrite(self, g_varHp.id), result);
    RValue_Release(result);
}

inline RValue& global_init(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    CompiledFrameScope frame("cvx_GlobalScript_init", self);
    ++g_globalRuns;
    g_globalSelf = self;
    if (g_globalEndsGame) Run_RoomRequest() = -100;
    return result;
}

inline CodeTableEntry g_codeTable[] = {
    CodeTable_ScriptEntry("cvx_Script_scr_double", &scr_double, &g_ownDouble),
    CodeTable_ScriptEntry("cvx_Script_scr_relay", &scr_relay, &g_ownRelay),
    CodeTable_EventEntry("cvx_Object_obj_player_Step_0", &obj_player_Step_0),
    CodeTable_ScriptEntry("cvx_GlobalScript_init", &global_init, nullptr),
};
constexpr int32_t kDoubleCode = 0, kRelayCode = 1, kStepCode = 2, kGlobalInitCode = 3;

inline int Fill(CompiledCodeDescriptor* descriptor) {
    descriptor->codeCount = 4;
    descriptor->codeTable = g_codeTable;
    descriptor->functions = g_functions;
    descriptor->variables = g_variables;
    descriptor->globalVariableCount = 1;
    return 0;
}

// A data file image holding one "SCPT" chunk; an entry with a null name is an empty position.
struct ScriptSpec {
    const char* name;
    uint32_t codeIndex;
};
struct ScriptImage {
    std::vector<uint8_t> bytes;
    DataChunk chunk;
};
inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline ScriptImage BuildScriptImage(const std::vector<ScriptSpec>& scripts) {
    ScriptImage image;
    std::vector<uint8_t>& b = image.bytes;
    const size_t payload = 16;
    const size_t count = scripts.size();
    size_t recordsAt = payload + 4 + 4 * count;
    size_t namesAt = recordsAt + 8 * count;
    size_t size = namesAt;
    for (const ScriptSpec& s : scripts)
        if (s.name != nullptr) size += std::string(s.name).size() + 1;
    size = (size + 3) & ~size_t{3};
    b.assign(size, 0);
    std::memcpy(&b[0], "FORM", 4);
    PutU32(b, 4, static_cast<uint32_t>(size - 8));
    std::memcpy(&b[8], "SCPT", 4);
    PutU32(b, 12, static_cast<uint32_t>(size - payload));
    PutU32(b, payload, static_cast<uint32_t>(count));
    size_t nameAt = namesAt;
    for (size_t i = 0; i < count; ++i) {
        if (scripts[i].name == nullptr) continue;
        const size_t record = recordsAt + 8 * i;
        PutU32(b, payload + 4 + 4 * i, static_cast<uint32_t>(record));
        PutU32(b, record, static_cast<uint32_t>(nameAt));
        PutU32(b, record + 4, scripts[i].codeIndex);
        const std::string name = scripts[i].name;
        std::memcpy(&b[nameAt], name.c_str(), name.size() + 1);
        nameAt += name.size() + 1;
    }
    image.chunk = DataChunk{DataTag("SCPT"), 8, static_cast<uint32_t>(payload), static_cast<uint32_t>(size - payload)};
    return image;
}

// Loads a script table of the given scripts, binds it to a compiled module and prepares it, as code
// loading does; false with the loader's error text in *error.
inline bool LoadScripts(ScriptImage& image, const std::vector<ScriptSpec>& scripts, CompiledModuleFillFn fill,
                        std::string* error) {
    image = BuildScriptImage(scripts);
    if (!Script_Load(GameDataImage(image.bytes.data(), image.bytes.size()), image.chunk, error)) return false;
    CompiledCode_SetModule(fill);
    CompiledCodeDescriptor descriptor;
    CompiledCode_FillInfo(&descriptor);
    Script_Prepare(nullptr, 0);
    return true;
}

// Frees the script table and forgets the module; the scripts' static structs are handed to `keep`
// first (the tests free them with the rest of their objects).
template <typename Keep>
void UnloadScripts(Keep&& keep) {
    for (int32_t i = 0; i < Script_Count(); ++i)
        if (Script_ByIndex(i) != nullptr) keep(Script_ByIndex(i)->statics);
    Script_Free();
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
}

}  // namespace test_module
