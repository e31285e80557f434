// Maps and lists through their registered built-ins, with Lua 5.4 tables in the same run:
// ds_map_add and ds_map_find_value of 1,000 to 100,000 real keys (i + 0.5, so Lua keeps them in its
// hash part) and string keys ("key<i>"), against t[k] = v and t[k], the finds in the order the keys
// were added and, for 100,000 real keys, in a shuffled order too; ds_list_sort of 100,000 random
// reals against table.sort. Each side is timed per key or per sort; Lua's figures include its
// interpreter loop, the engine's the built-in call (argument reads, the lock, the result).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/random.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"

#ifdef QP_HAVE_LUA54
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

BuiltinFn Native(const char* name) {
    static bool registered = false;
    if (!registered) {
        DataStructures_RegisterFunctions();
        registered = true;
    }
    int32_t index = -1;
    if (!Builtin_FindId(name, &index)) throw std::runtime_error(name);
    BuiltinFn fn = nullptr;
    Builtin_GetInfo(index, nullptr, &fn, nullptr);
    return fn;
}

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// The keys of a case: reals i + 0.5 or strings "key<i>".
std::vector<RValue> Keys(int64_t n, bool strings) {
    std::vector<RValue> keys(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        if (strings) RValue_FromText(keys[i], ("key" + std::to_string(i)).c_str());
        else RValue_FromReal(keys[i], static_cast<double>(i) + 0.5);
    }
    return keys;
}

void ReleaseAll(std::vector<RValue>& values) {
    for (RValue& v : values) RValue_Release(v);
}

void PerKey(benchmark::State& state, int64_t keys) {
    state.SetItemsProcessed(state.iterations() * keys);
    state.counters["ns/key"] = benchmark::Counter(static_cast<double>(state.iterations() * keys),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A new map filled with n keys per iteration (the create and destroy are timed too).
void MapInsert(benchmark::State& state, bool strings) {
    const int64_t n = state.range(0);
    BuiltinFn create = Native("ds_map_create");
    BuiltinFn add = Native("ds_map_add");
    BuiltinFn destroy = Native("ds_map_destroy");
    std::vector<RValue> keys = Keys(n, strings);
    RValue result = Real(0);
    for (auto _ : state) {
        create(result, nullptr, nullptr, 0, nullptr);
        RValue args[3] = {result, Real(0), Real(1)};
        for (int64_t i = 0; i < n; ++i) {
            args[1] = keys[i];
            add(result, nullptr, nullptr, 3, args);
        }
        destroy(result, nullptr, nullptr, 1, args);
    }
    PerKey(state, n);
    ReleaseAll(keys);
}

// Keys looked up in the order they were added, or (scattered) in a fixed shuffled order.
void MapFind(benchmark::State& state, bool strings, bool scattered = false) {
    const int64_t n = state.range(0);
    BuiltinFn find = Native("ds_map_find_value");
    std::vector<RValue> keys = Keys(n, strings);
    int32_t id = DsMap_Create();
    for (int64_t i = 0; i < n; ++i) DsMap_Find(id)->Add(keys[i], Real(static_cast<double>(i)));
    if (scattered) std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    RValue args[2] = {Real(id), Real(0)};
    RValue result = Real(0);
    double sum = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            args[1] = keys[i];
            find(result, nullptr, nullptr, 2, args);
            sum += result.real;
        }
    }
    benchmark::DoNotOptimize(sum);
    PerKey(state, n);
    DsMap_DestroyAt(id);
    ReleaseAll(keys);
}

void BM_DsMapInsertReal(benchmark::State& state) { MapInsert(state, false); }
void BM_DsMapInsertString(benchmark::State& state) { MapInsert(state, true); }
void BM_DsMapFindReal(benchmark::State& state) { MapFind(state, false); }
void BM_DsMapFindString(benchmark::State& state) { MapFind(state, true); }
void BM_DsMapFindRealScattered(benchmark::State& state) { MapFind(state, false, true); }
BENCHMARK(BM_DsMapInsertReal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsMapInsertString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsMapFindReal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsMapFindString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DsMapFindRealScattered)->Arg(100000)->Unit(benchmark::kMicrosecond);

constexpr int32_t kSortCount = 100000;

// A copy of a list of random reals, sorted ascending, per iteration (the copy is timed too).
void BM_DsListSort(benchmark::State& state) {
    BuiltinFn copy = Native("ds_list_copy");
    BuiltinFn sort = Native("ds_list_sort");
    Random_Seed(1);
    int32_t source = DsList_Create();
    for (int32_t i = 0; i < kSortCount; ++i) DsList_Find(source)->Add(Real(Random_Real(1.0)));
    int32_t target = DsList_Create();
    RValue result = Real(0);
    RValue copyArgs[2] = {Real(target), Real(source)};
    RValue sortArgs[2] = {Real(target), Real(1)};
    for (auto _ : state) {
        copy(result, nullptr, nullptr, 2, copyArgs);
        sort(result, nullptr, nullptr, 2, sortArgs);
    }
    DsList_DestroyAt(source);
    DsList_DestroyAt(target);
}
BENCHMARK(BM_DsListSort)->Unit(benchmark::kMillisecond);

#ifdef QP_HAVE_LUA54

// A Lua state with a compiled chunk `f(n)` run per iteration.
struct Lua {
    explicit Lua(const char* setup) {
        L = luaL_newstate();
        luaL_openlibs(L);
        if (luaL_dostring(L, setup) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    ~Lua() { lua_close(L); }
    void Run(int64_t n) {
        lua_getglobal(L, "f");
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 1, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_State* L;
};

const char* const kLuaKeys =
    "function keys(n, strings) local k = {} for i = 0, n - 1 do k[i + 1] = strings and ('key' .. i) or (i + 0.5) end "
    "return k end ";

void LuaInsert(benchmark::State& state, bool strings) {
    const int64_t n = state.range(0);
    Lua lua((std::string(kLuaKeys) + "k = keys(" + std::to_string(n) + ", " + (strings ? "true" : "false") +
             ") function f(n) local t = {} for i = 1, n do t[k[i]] = 1 end return t end")
                .c_str());
    for (auto _ : state) lua.Run(n);
    PerKey(state, n);
}

void LuaFind(benchmark::State& state, bool strings, bool scattered = false) {
    const int64_t n = state.range(0);
    Lua lua((std::string(kLuaKeys) + "k = keys(" + std::to_string(n) + ", " + (strings ? "true" : "false") +
             ") t = {} for i = 1, #k do t[k[i]] = i end " +
             (scattered ? "math.randomseed(1) for i = #k, 2, -1 do local j = math.random(i) k[i], k[j] = k[j], k[i] end "
                        : "") +
             "function f(n) local s = 0 for i = 1, n do s = s + t[k[i]] end return s end")
                .c_str());
    for (auto _ : state) lua.Run(n);
    PerKey(state, n);
}

void BM_Lua_TableInsertReal(benchmark::State& state) { LuaInsert(state, false); }
void BM_Lua_TableInsertString(benchmark::State& state) { LuaInsert(state, true); }
void BM_Lua_TableFindReal(benchmark::State& state) { LuaFind(state, false); }
void BM_Lua_TableFindString(benchmark::State& state) { LuaFind(state, true); }
void BM_Lua_TableFindRealScattered(benchmark::State& state) { LuaFind(state, false, true); }
BENCHMARK(BM_Lua_TableInsertReal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_TableInsertString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_TableFindReal)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_TableFindString)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lua_TableFindRealScattered)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Lua_TableSort(benchmark::State& state) {
    Lua lua("math.randomseed(1) src = {} for i = 1, 100000 do src[i] = math.random() end "
            "function f(n) local t = table.move(src, 1, #src, 1, {}) table.sort(t) return t end");
    for (auto _ : state) lua.Run(kSortCount);
}
BENCHMARK(BM_Lua_TableSort)->Unit(benchmark::kMillisecond);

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
