// The bytecode interpreter on three small programs, each beside the same program in Lua 5.4 in the
// same run:
//   loop:  10,000,000 iterations of `s = s + i; i = i + 1` over two locals (a while loop);
//   calls: 1,000,000 calls of a two-argument script (`return a + b`), its result kept in a local;
//   calls with a local: the same with a script that keeps the sum in a local of its own
//          (`var t = a + b; return t`);
//   array: an array of 100,000 elements filled and summed, ten times.
// Each case reports "per_op": the time of one loop iteration, call, or element store plus load. The
// Lua programs are written as the same while loops over locals (no numeric for, which Lua runs as a
// special instruction), the script as a local function.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bytecode_assembler.h"
#include "core/runtime/compiled_code.h"
#include "datafile/game_data_container.h"
#include "core/runtime/gc.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/scripts.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"

#ifdef QP_HAVE_LUA54
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

using namespace gamedata;

constexpr int64_t kLoopCount = 10000000;
constexpr int64_t kCallCount = 1000000;
constexpr int64_t kArrayLength = 100000;
constexpr int64_t kArrayRounds = 10;

constexpr uint8_t kCmpLess = 1;
constexpr int16_t kLocalScope = -7;

// ---------------------------------------------------------------- bytecode programs

// push.v of element [top int] of a local array, and the matching pop.v (value below the index).
void PushLocalElement(BytecodeFunction& f, int32_t slot) {
    f.Op(0xC0, kBcVar, 0, uint16_t(kLocalScope)).Word(0x20000000u | uint32_t(slot));
}
void PopLocalElement(BytecodeFunction& f, int32_t slot) {
    f.Op(0x45, kBcVar, kBcVar, uint16_t(kLocalScope)).Word(0x20000000u | uint32_t(slot));
}
// local[slot] < limit, as a bool on the stack.
void LessThan(BytecodeFunction& f, int32_t slot, double limit) {
    f.PushLocal(slot).PushD(limit).Op(VM_OP_SET, kBcDouble, kBcVar, uint32_t(kCmpLess) << 8);
}
// local[slot] = local[slot] + 1
void Increment(BytecodeFunction& f, int32_t slot) {
    f.PushLocal(slot).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(slot);
}
void Zero(BytecodeFunction& f, int32_t slot) { f.PushD(0).Op(VM_OP_CONV, kBcDouble, kBcVar).PopLocal(slot); }

// Locals: 0 i, 1 s. Returns s.
BytecodeFunction LoopProgram() {
    BytecodeFunction f("bench_loop", 0, 2);
    const int top = f.NewLabel();
    const int end = f.NewLabel();
    Zero(f, 0);
    Zero(f, 1);
    f.Mark(top);
    LessThan(f, 0, double(kLoopCount));
    f.Branch(VM_OP_BF, end);
    f.PushLocal(1).PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    Increment(f, 0);
    f.Branch(VM_OP_B, top);
    f.Mark(end).PushLocal(1).Ret(kBcVar);
    return f;
}

// scr_add(a, b): return a + b.
BytecodeFunction AddScript() {
    BytecodeFunction f("scr_add", 2);
    f.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    return f;
}

// scr_add_local(a, b): var t = a + b; return t.
BytecodeFunction AddLocalScript() {
    BytecodeFunction f("scr_add_local", 2, 1);
    f.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(0).PushLocal(0).Ret(kBcVar);
    return f;
}

// Locals: 0 i, 1 s; s = script(s, 1) kCallCount times, the script by its id. Returns s.
BytecodeFunction CallProgram(const char* name, uint32_t scriptId) {
    BytecodeFunction f(name, 0, 2);
    const int top = f.NewLabel();
    const int end = f.NewLabel();
    Zero(f, 0);
    Zero(f, 1);
    f.Mark(top);
    LessThan(f, 0, double(kCallCount));
    f.Branch(VM_OP_BF, end);
    // Arguments are pushed last first.
    f.PushD(1).Op(VM_OP_CONV, kBcDouble, kBcVar).PushLocal(1);
    f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 2u).Word(scriptId);
    f.PopLocal(1);
    Increment(f, 0);
    f.Branch(VM_OP_B, top);
    f.Mark(end).PushLocal(1).Ret(kBcVar);
    return f;
}

// Locals: 0 i, 1 s, 2 a, 3 round. Returns s.
BytecodeFunction ArrayProgram() {
    BytecodeFunction f("bench_array", 0, 4);
    const int round = f.NewLabel();
    const int fill = f.NewLabel();
    const int sumStart = f.NewLabel();
    const int sum = f.NewLabel();
    const int roundEnd = f.NewLabel();
    const int end = f.NewLabel();
    Zero(f, 1);
    Zero(f, 3);
    f.Mark(round);
    LessThan(f, 3, double(kArrayRounds));
    f.Branch(VM_OP_BF, end);
    Zero(f, 0);
    f.Mark(fill);
    LessThan(f, 0, double(kArrayLength));
    f.Branch(VM_OP_BF, sumStart);
    f.PushLocal(0);                                          // the value
    f.PushLocal(0).Op(VM_OP_CONV, kBcVar, kBcInt);           // the index
    PopLocalElement(f, 2);
    Increment(f, 0);
    f.Branch(VM_OP_B, fill);
    f.Mark(sumStart);
    Zero(f, 0);
    f.Mark(sum);
    LessThan(f, 0, double(kArrayLength));
    f.Branch(VM_OP_BF, roundEnd);
    f.PushLocal(1);
    f.PushLocal(0).Op(VM_OP_CONV, kBcVar, kBcInt);
    PushLocalElement(f, 2);
    f.Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    Increment(f, 0);
    f.Branch(VM_OP_B, sum);
    f.Mark(roundEnd);
    Increment(f, 3);
    f.Branch(VM_OP_B, round);
    f.Mark(end).PushLocal(1).Ret(kBcVar);
    return f;
}

// The code entries (0 scr_add, 1 loop, 2 calls, 3 array, 4 scr_add_local, 5 calls with a local) and
// the script table naming scr_add (script 0) and scr_add_local (script 1).
struct Programs {
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<std::string> names;
    std::vector<uint8_t> scriptImage;
    bool ready = false;
    std::string error;
};

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A script table: "scr_add" is code entry 0, "scr_add_local" code entry 4, "scr_runaway" code entry 6.
bool LoadScriptTable(Programs& p) {
    const std::vector<std::pair<std::string, uint32_t>> scripts = {{"scr_add", 0}, {"scr_add_local", 4}, {"scr_runaway", 6}};
    const size_t payload = 16, recordsAt = payload + 4 + 4 * scripts.size();
    size_t size = recordsAt + 8 * scripts.size();
    std::vector<size_t> nameAt;
    for (const auto& script : scripts) {
        nameAt.push_back(size);
        size += script.first.size() + 1;
    }
    size = (size + 3) & ~size_t{3};
    std::vector<uint8_t>& b = p.scriptImage;
    b.assign(size, 0);
    std::memcpy(&b[0], "FORM", 4);
    PutU32(b, 4, uint32_t(size - 8));
    std::memcpy(&b[8], "SCPT", 4);
    PutU32(b, 12, uint32_t(size - payload));
    PutU32(b, payload, uint32_t(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) {
        PutU32(b, payload + 4 + 4 * i, uint32_t(recordsAt + 8 * i));
        PutU32(b, recordsAt + 8 * i, uint32_t(nameAt[i]));
        PutU32(b, recordsAt + 8 * i + 4, scripts[i].second);
        std::memcpy(&b[nameAt[i]], scripts[i].first.c_str(), scripts[i].first.size() + 1);
    }
    const DataChunk chunk{DataTag("SCPT"), 8, uint32_t(payload), uint32_t(size - payload)};
    if (!Script_Load(GameDataImage(b.data(), b.size()), chunk, &p.error)) return false;
    Script_Prepare(nullptr, 0);
    return true;
}

// scr_runaway calls itself without end: the run ends with the stack overflow error.
BytecodeFunction RunawayScript() {
    BytecodeFunction f("scr_runaway");
    f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0).Word(100002u).Ret(kBcVar);
    return f;
}

Programs& Load() {
    static Programs p;
    static bool tried = false;
    if (tried) return p;
    tried = true;
    Code_SetCompiledMode(false);
    std::vector<BytecodeFunction> functions = {AddScript(),      LoopProgram(),
                                               CallProgram("bench_calls", 100000u), ArrayProgram(),
                                               AddLocalScript(), CallProgram("bench_calls_local", 100001u),
                                               RunawayScript()};
    std::vector<VMCodeRecord> records;
    for (BytecodeFunction& f : functions) {
        if (!f.Finish(&p.error)) return p;
        p.blobs.push_back(f.Bytes());
        p.names.push_back(f.Name());
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        VMCodeRecord record;
        record.name = p.names[i].c_str();
        record.bytes = p.blobs[i].data();
        record.length = int32_t(p.blobs[i].size());
        record.argCount = functions[i].Arguments();
        record.localCount = functions[i].Locals();
        record.flags = functions[i].Flags();
        records.push_back(record);
    }
    VM_SetCodeRecords(std::move(records));
    if (!LoadScriptTable(p)) return p;
    p.ready = true;
    return p;
}

// The time of one operation (shown in seconds with an SI prefix: "2.5n" is 2.5 ns).
benchmark::Counter PerOp(int64_t ops) {
    return benchmark::Counter(double(ops), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunBytecode(benchmark::State& state, int32_t entry, int64_t ops, double expected) {
    Programs& p = Load();
    if (!p.ready) {
        state.SkipWithError(("programs not loaded: " + p.error).c_str());
        return;
    }
    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(result);
        const bool ran = VM_Execute(VM_CodeRecordCode(entry), nullptr, nullptr, &result, nullptr, 0, nullptr);
        if (!ran || RValue_Kind(result) != VALUE_REAL || result.real != expected) {
            state.SkipWithError("wrong result");
            RValue_Release(result);
            return;
        }
        RValue_Release(result);
        // The collector's per-frame pass, as the game runs one after each frame's events: what the
        // run left (the array case's element block) is freed and its memory used again, as Lua's
        // collector frees its table within its own timing.
        GC_Collect(-1);
    }
    state.counters["per_op"] = PerOp(ops);
}

constexpr double kLoopSum = double(kLoopCount) * double(kLoopCount - 1) / 2;
constexpr double kCallSum = double(kCallCount);
constexpr double kArraySum = double(kArrayRounds) * double(kArrayLength) * double(kArrayLength - 1) / 2;

void BM_Loop_Bytecode(benchmark::State& state) { RunBytecode(state, 1, kLoopCount, kLoopSum); }
void BM_Calls_Bytecode(benchmark::State& state) { RunBytecode(state, 2, kCallCount, kCallSum); }
void BM_CallsLocal_Bytecode(benchmark::State& state) { RunBytecode(state, 5, kCallCount, kCallSum); }
void BM_Array_Bytecode(benchmark::State& state) {
    RunBytecode(state, 3, kArrayRounds * kArrayLength, kArraySum);
}
// A runaway recursion, from the call to the stack overflow error that ends it (the stack grows to
// its cap).
int g_overflowErrors = 0;
void CountError(const char*) { ++g_overflowErrors; }
void BM_RunawayRecursion_Bytecode(benchmark::State& state) {
    Programs& p = Load();
    if (!p.ready) {
        state.SkipWithError(("programs not loaded: " + p.error).c_str());
        return;
    }
    const ScriptErrorHandler previous = Error_SetHandler(&CountError);
    for (auto _ : state) {
        g_overflowErrors = 0;
        RValue result;
        RValue_InitUndefined(result);
        const bool ran = VM_Execute(VM_CodeRecordCode(6), nullptr, nullptr, &result, nullptr, 0, nullptr);
        RValue_Release(result);
        if (ran || g_overflowErrors == 0) {
            state.SkipWithError("the runaway recursion did not end with the overflow error");
            break;
        }
        GC_Collect(-1);
    }
    Error_SetHandler(previous);
}
BENCHMARK(BM_Loop_Bytecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls_Bytecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsLocal_Bytecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_Bytecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunawayRecursion_Bytecode)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- Lua 5.4

#ifdef QP_HAVE_LUA54
const char* const kLuaLoop = R"(
local n = ...
local s, i = 0.0, 0.0
while i < n do s = s + i; i = i + 1 end
return s)";

const char* const kLuaCalls = R"(
local n = ...
local function add(a, b) return a + b end
local s, i = 0.0, 0.0
while i < n do s = add(s, 1); i = i + 1 end
return s)";

const char* const kLuaCallsLocal = R"(
local n = ...
local function add(a, b) local t = a + b; return t end
local s, i = 0.0, 0.0
while i < n do s = add(s, 1); i = i + 1 end
return s)";

const char* const kLuaArray = R"(
local n, rounds = ...
local s, a, r = 0.0, {}, 0
while r < rounds do
  local i = 0.0
  while i < n do a[i + 1] = i; i = i + 1 end
  i = 0.0
  while i < n do s = s + a[i + 1]; i = i + 1 end
  r = r + 1
end
return s)";

void RunLua(benchmark::State& state, const char* source, int64_t ops, double expected, int64_t a, int64_t b) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, source) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const int chunk = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, chunk);
        // Reals, as in the bytecode programs.
        lua_pushnumber(L, double(a));
        lua_pushnumber(L, double(b));
        if (lua_pcall(L, 2, 1, 0) != LUA_OK || lua_tonumber(L, -1) != expected) {
            state.SkipWithError("wrong result");
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    state.counters["per_op"] = PerOp(ops);
}

void BM_Loop_Lua(benchmark::State& state) { RunLua(state, kLuaLoop, kLoopCount, kLoopSum, kLoopCount, 0); }
void BM_Calls_Lua(benchmark::State& state) { RunLua(state, kLuaCalls, kCallCount, kCallSum, kCallCount, 0); }
void BM_CallsLocal_Lua(benchmark::State& state) {
    RunLua(state, kLuaCallsLocal, kCallCount, kCallSum, kCallCount, 0);
}
void BM_Array_Lua(benchmark::State& state) {
    RunLua(state, kLuaArray, kArrayRounds * kArrayLength, kArraySum, kArrayLength, kArrayRounds);
}
BENCHMARK(BM_Loop_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsLocal_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_Lua)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
