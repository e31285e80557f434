// The engine's generator and the string built-ins on 1 MB of mixed text, with Lua 5.4 in the same
// run: Random_Next and irandom per draw against math.random; string_length, string_pos,
// string_replace_all and string_split against utf8.len, string.find (plain), gsub and gmatch.
//
// The text is comma-separated words of ASCII letters with an accented letter, a euro sign or an emoji
// every few words (about 1 MiB, 10 % of its characters multi-byte). The needle of string_pos lies at
// its very end, so both searches walk the whole text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "collections/maths.h"
#include "collections/maths_builtins.h"
#include "collections/random.h"
#include "collections/string_builtins.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"

#ifdef QP_HAVE_LUA54
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr size_t kTextBytes = 1 << 20;
const char* const kNeedle = "needle-at-the-end";

const std::string& MixedText() {
    static const std::string text = [] {
        std::string t;
        const char* extras[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        uint32_t seed = 1;
        while (t.size() < kTextBytes - 64) {
            seed = seed * 1103515245u + 12345u;
            const int letters = 3 + static_cast<int>((seed >> 16) % 6);
            for (int i = 0; i < letters; ++i) t += static_cast<char>('a' + (seed >> (i + 3)) % 26);
            if ((seed >> 8) % 3 == 0) t += extras[(seed >> 12) % 3];
            t += ',';
        }
        t += kNeedle;
        return t;
    }();
    return text;
}

RValue Text(const std::string& text) {
    RValue v;
    RValue_FromText(v, text.c_str());
    return v;
}

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Calls a native and drops its result (an array result is freed at once: no collector runs here).
void CallAndDrop(BuiltinFn fn, std::vector<RValue>& args, benchmark::State& state) {
    RValue result;
    RValue_InitUndefined(result);
    fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    benchmark::DoNotOptimize(result.bits);
    if (RValue_Kind(result) == VALUE_ARRAY) {
        RefDynamicArrayOfRValue* array = result.array;
        state.counters["items"] = array->Length();
        RValue_Release(result);
        QPObjectBase::FreeNow(array, false);
    } else {
        RValue_Release(result);
    }
}

void BM_RandomNext(benchmark::State& state) {
    Random_Seed(1);
    for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
}
BENCHMARK(BM_RandomNext);

void BM_IRandom(benchmark::State& state) {
    Random_Seed(1);
    for (auto _ : state) benchmark::DoNotOptimize(Math_IRandomInt(1000));
}
BENCHMARK(BM_IRandom);

// irandom as scripts call it: the registered native, its argument read and its result.
void BM_IRandomBuiltin(benchmark::State& state) {
    static const bool registered = (Math_RegisterFunctions(), true);
    (void)registered;
    int32_t index = -1;
    Builtin_FindId("irandom", &index);
    BuiltinFn irandom = nullptr;
    Builtin_GetInfo(index, nullptr, &irandom, nullptr);
    Random_Seed(1);
    RValue args[1] = {Real(1000)};
    RValue result;
    RValue_InitUndefined(result);
    for (auto _ : state) {
        irandom(result, nullptr, nullptr, 1, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_IRandomBuiltin);

template <BuiltinFn Fn>
void RunText(benchmark::State& state, std::vector<RValue> args) {
    for (auto _ : state) CallAndDrop(Fn, args, state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MixedText().size()));
    for (RValue& a : args) RValue_Release(a);
}

void BM_StringLength(benchmark::State& state) { RunText<F_StringLength>(state, {Text(MixedText())}); }
BENCHMARK(BM_StringLength)->Unit(benchmark::kMicrosecond);

void BM_StringPos(benchmark::State& state) { RunText<F_StringPos>(state, {Text(kNeedle), Text(MixedText())}); }
BENCHMARK(BM_StringPos)->Unit(benchmark::kMicrosecond);

void BM_StringReplaceAll(benchmark::State& state) {
    RunText<F_StringReplaceAll>(state, {Text(MixedText()), Text(","), Text("; ")});
}
BENCHMARK(BM_StringReplaceAll)->Unit(benchmark::kMicrosecond);

void BM_StringSplit(benchmark::State& state) { RunText<F_StringSplit>(state, {Text(MixedText()), Text(",")}); }
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMicrosecond);

#ifdef QP_HAVE_LUA54

// A Lua state holding the text as the global `s`, and a compiled chunk that runs one case `n` times.
struct Lua {
    Lua() {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushlstring(L, MixedText().data(), MixedText().size());
        lua_setglobal(L, "s");
    }
    ~Lua() { lua_close(L); }
    // Loads `function(n) <body> end` and keeps it as the global `f`.
    void Load(const char* body) {
        const std::string chunk = std::string("f = function(n) ") + body + " end";
        if (luaL_dostring(L, chunk.c_str()) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    void Run(int64_t n) {
        lua_getglobal(L, "f");
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 1, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_State* L;
};

// Per draw: a Lua loop of draws, timed as a whole and divided.
void BM_Lua_MathRandom(benchmark::State& state) {
    Lua lua;
    lua.Load("local r = math.random local x = 0 for i = 1, n do x = r() end return x");
    constexpr int64_t kBatch = 1 << 16;
    for (auto _ : state) lua.Run(kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ns/draw"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lua_MathRandom)->Unit(benchmark::kMicrosecond);

void BM_Lua_MathRandomInt(benchmark::State& state) {
    Lua lua;
    lua.Load("local r = math.random local x = 0 for i = 1, n do x = r(0, 1000) end return x");
    constexpr int64_t kBatch = 1 << 16;
    for (auto _ : state) lua.Run(kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ns/draw"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Lua_MathRandomInt)->Unit(benchmark::kMicrosecond);

void RunLua(benchmark::State& state, const char* body) {
    Lua lua;
    lua.Load(body);
    for (auto _ : state) lua.Run(1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(MixedText().size()));
}

void BM_Lua_Utf8Len(benchmark::State& state) { RunLua(state, "return utf8.len(s)"); }
BENCHMARK(BM_Lua_Utf8Len)->Unit(benchmark::kMicrosecond);

void BM_Lua_FindPlain(benchmark::State& state) {
    RunLua(state, "return string.find(s, 'needle-at-the-end', 1, true)");
}
BENCHMARK(BM_Lua_FindPlain)->Unit(benchmark::kMicrosecond);

void BM_Lua_Gsub(benchmark::State& state) { RunLua(state, "return (string.gsub(s, ',', '; '))"); }
BENCHMARK(BM_Lua_Gsub)->Unit(benchmark::kMicrosecond);

void BM_Lua_GmatchSplit(benchmark::State& state) {
    RunLua(state, "local t = {} local k = 0 for p in string.gmatch(s, '[^,]*') do k = k + 1 t[k] = p end return k");
}
BENCHMARK(BM_Lua_GmatchSplit)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();  // as the runner does first thing: small blocks come from the pools
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
