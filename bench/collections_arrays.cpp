// The array built-ins as compiled code calls them (by registry index), with compiled script
// functions as callbacks, and Lua 5.4 doing the same work in the same run: appending 1,000,000
// values, sorting 100,000 reals by flag and by a comparator, mapping and filtering 100,000 values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "collections/maths_builtins.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "core/runtime/value_operators.h"

#ifdef QP_HAVE_LUA54
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Times array built-ins on engine values beside the same jobs written in Lua, so both columns come
// from one process and one set of inputs. Each engine case looks up a built-in's index once, wraps
// its data and callback as RValues, and calls through CallBuiltin inside the timed loop. Arrays
// and methods made here are freed by hand, with the array frees inside the loops kept off the
// clock. The Lua cases load small chunks into a fresh state and call them by name. Both sides draw
// their reals from Input, which reseeds its generator whenever it has to refill.
constexpr int64_t kPushCount = 1000000;
constexpr int32_t kSortCount = 100000;
constexpr int32_t kVisitCount = 100000;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

RValue Bool(bool b) {
    RValue r;
    RValue_FromBool(r, b ? 1 : 0);
    return r;
}

// Registers the maths built-ins on the first call only, since a name can be looked up only after
// that. An unknown name throws with the name as its message, so a case never runs with the index
// -1.
int32_t IdOf(const char* name) {
    static bool registered = false;
    if (!registered) {
        Math_RegisterFunctions();
        registered = true;
    }
    int32_t id = -1;
    if (!Builtin_FindId(name, &id)) throw std::runtime_error(name);
    return id;
}

// result := the built-in called as compiled code calls it (the argument list on the stack, as
// compiled code builds it).
void CallBuiltin(int32_t id, RValue& result, std::initializer_list<RValue*> args) {
    // Room for four arguments with no bounds check, so a longer list would write past the end; the
    // callers here pass two. The pointers go through as they are, which lets a built-in such as
    // array_push change the caller's own array.
    RValue* list[4] = {};
    int32_t count = 0;
    for (RValue* arg : args) list[count++] = arg;
    Builtin_CallByIndex(nullptr, nullptr, result, count, id, list);
}

// The same reals every run, in [0, 1).
const std::vector<double>& Input(int32_t n) {
    static std::vector<double> values;
    // One cached vector serves every caller, so asking for another size rewrites what earlier
    // references see. Sorting and visiting both use 100,000 and share one filling, while a Lua
    // state built with 0 empties it and the next caller refills it with the same numbers.
    if (values.size() != static_cast<size_t>(n)) {
        std::mt19937 generator(12345);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        values.resize(static_cast<size_t>(n));
        for (double& v : values) v = uniform(generator);
    }
    return values;
}

RValue NewArrayOf(const std::vector<double>& values) {
    RValue a;
    a.array = Array_New();
    a.flags = 0;
    a.kind = VALUE_ARRAY;
    // The length is set first so that the elements written below exist; an empty input leaves an
    // array of length 0.
    a.array->SetLength(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) RValue_FromReal(*a.array->ElementAt(static_cast<int32_t>(i)), values[i]);
    return a;
}

// Frees the array at once, then resets the value so that it no longer points at freed memory. A
// value of another kind is only reset, so methods are freed separately through their object
// pointer.
void Free(RValue& value) {
    if (RValue_Kind(value) == VALUE_ARRAY && value.array != nullptr) QPObjectBase::FreeNow(value.array, false);
    RValue_InitUndefined(value);
}

// Compiled bodies: the sign of a - b (the answer is truncated to an integer, so a - b itself would
// call every pair of these reals equal), x * 2, x > 0.5.
RValue& Ascending(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    // The real field is read without looking at the kind, so these callbacks suit only arrays
    // filled with reals, as NewArrayOf makes them.
    const double a = args[0]->real;
    const double b = args[1]->real;
    RValue_AssignReal(result, a < b ? -1.0 : (a > b ? 1.0 : 0.0));
    return result;
}
RValue& Doubled(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_AssignReal(result, args[0]->real * 2);
    return result;
}
RValue& AboveHalf(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_AssignBool(result, args[0]->real > 0.5 ? 1 : 0);
    return result;
}

// The caller owns the new method object and frees it once the last call using it is over.
RValue MethodOf(CompiledScriptFn routine) {
    RValue m;
    Method_NewForFunction(m, routine, nullptr);
    return m;
}

// ---------------------------------------------------------------- the engine

void BM_ArrayPush(benchmark::State& state) {
    const int32_t push = IdOf("array_push");
    for (auto _ : state) {
        // Each iteration starts from an empty array, so creating it and growing it to a million
        // elements are both timed.
        RValue a = NewArrayOf({});
        RValue result;
        RValue_InitUndefined(result);
        for (int64_t i = 0; i < kPushCount; ++i) {
            RValue v = Real(static_cast<double>(i));
            CallBuiltin(push, result, {&a, &v});
        }
        benchmark::DoNotOptimize(a.array->Length());
        state.PauseTiming();
        Free(a);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_ArrayPush)->Unit(benchmark::kMillisecond);

// array_sort of the 100,000 reals: by the ascending flag, or by a compiled comparator.
void RunSort(benchmark::State& state, RValue order) {
    const int32_t sort = IdOf("array_sort");
    const double epsilon = RValue_ComparisonEpsilon();
    bool sorted = true;
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so every iteration needs a fresh unsorted copy; otherwise the
        // second one would time sorting sorted data. Building the copy and checking the order are
        // both done with the clock stopped.
        RValue a = NewArrayOf(Input(kSortCount));
        state.ResumeTiming();
        RValue result;
        RValue_InitUndefined(result);
        CallBuiltin(sort, result, {&a, &order});
        state.PauseTiming();
        // The flag sort calls reals within the comparison epsilon equal and keeps their order.
        for (int32_t i = 1; i < kSortCount; ++i)
            sorted = sorted && a.array->ElementAt(i - 1)->real <= a.array->ElementAt(i)->real + epsilon;
        Free(a);
        state.ResumeTiming();
    }
    // One misplaced pair in any iteration keeps the flag false, and the whole case is then
    // reported as an error.
    if (!sorted) state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_ArraySort_Flag(benchmark::State& state) { RunSort(state, Bool(true)); }
BENCHMARK(BM_ArraySort_Flag)->Unit(benchmark::kMillisecond);

void BM_ArraySort_Comparator(benchmark::State& state) {
    RValue comparator = MethodOf(&Ascending);
    RunSort(state, comparator);
    QPObjectBase::FreeNow(comparator.object, false);
}
BENCHMARK(BM_ArraySort_Comparator)->Unit(benchmark::kMillisecond);

// array_map or array_filter of the 100,000 reals with a compiled function.
void RunVisit(benchmark::State& state, const char* name, CompiledScriptFn routine) {
    const int32_t id = IdOf(name);
    RValue function = MethodOf(routine);
    // One input array serves all iterations, because the results come back in a separate array.
    // That result is freed each time round, with the clock stopped, so that arrays don't pile up.
    RValue a = NewArrayOf(Input(kVisitCount));
    for (auto _ : state) {
        RValue result;
        RValue_InitUndefined(result);
        CallBuiltin(id, result, {&a, &function});
        state.PauseTiming();
        Free(result);
        state.ResumeTiming();
    }
    Free(a);
    QPObjectBase::FreeNow(function.object, false);
    state.SetItemsProcessed(state.iterations() * kVisitCount);
}

void BM_ArrayMap(benchmark::State& state) { RunVisit(state, "array_map", &Doubled); }
BENCHMARK(BM_ArrayMap)->Unit(benchmark::kMillisecond);

void BM_ArrayFilter(benchmark::State& state) { RunVisit(state, "array_filter", &AboveHalf); }
BENCHMARK(BM_ArrayFilter)->Unit(benchmark::kMillisecond);

#ifdef QP_HAVE_LUA54

// ---------------------------------------------------------------- Lua 5.4

// A Lua state whose global `src` holds the reals; chunks run as `function(n) <body> end`.
struct Lua {
    explicit Lua(int32_t n) {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The table is presized for n elements and stays at stack index -2 while each value is
        // pushed and stored. Lua counts from 1, hence i + 1; with n = 0 the global is an empty
        // table.
        lua_createtable(L, n, 0);
        const std::vector<double>& values = Input(n);
        for (int32_t i = 0; i < n; ++i) {
            lua_pushnumber(L, values[static_cast<size_t>(i)]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "src");
    }
    ~Lua() { lua_close(L); }
    // Keeps the function as a global under the given name, so one state can hold several and one
    // chunk can call another, as f calls g below.
    void Load(const char* name, const char* body) {
        const std::string chunk = std::string(name) + " = function(n) " + body + " end";
        if (luaL_dostring(L, chunk.c_str()) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    void Run(const char* name, int64_t n) {
        lua_getglobal(L, name);
        lua_pushinteger(L, n);
        // Asks for no results, so whatever the chunk returns is dropped and the stack is as deep
        // after a run as before it.
        if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    lua_State* L;
};

void BM_Lua_TableInsert(benchmark::State& state) {
    Lua lua(0);
    lua.Load("f", "local t = {} for i = 1, n do table.insert(t, i) end");
    // Each run drops its table when it ends, and Lua's collector reclaims it in its own time, with
    // no pause of the clock.
    for (auto _ : state) lua.Run("f", kPushCount);
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_Lua_TableInsert)->Unit(benchmark::kMillisecond);

void RunLuaSort(benchmark::State& state, const char* sortBody) {
    Lua lua(kSortCount);
    // Copies src into a new global t before each timed sort. The sort then reorders t alone, and
    // src stays unsorted for the next iteration.
    lua.Load("prepare", "t = table.move(src, 1, n, 1, {})");
    lua.Load("f", sortBody);
    for (auto _ : state) {
        state.PauseTiming();
        lua.Run("prepare", kSortCount);
        state.ResumeTiming();
        lua.Run("f", kSortCount);
    }
    state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_Lua_TableSort(benchmark::State& state) { RunLuaSort(state, "table.sort(t)"); }
BENCHMARK(BM_Lua_TableSort)->Unit(benchmark::kMillisecond);

// The comparator is a Lua function called from table.sort, the counterpart of the compiled
// callback given to array_sort.
void BM_Lua_TableSort_Comparator(benchmark::State& state) {
    RunLuaSort(state, "table.sort(t, function(a, b) return a < b end)");
}
BENCHMARK(BM_Lua_TableSort_Comparator)->Unit(benchmark::kMillisecond);

void BM_Lua_MapLoop(benchmark::State& state) {
    Lua lua(kVisitCount);
    // The one parameter n receives the element here; the index that f passes as a second argument
    // is dropped. The loop runs to #src, which equals kVisitCount, so the item count holds.
    lua.Load("g", "return n * 2");
    lua.Load("f", "local r = {} for i = 1, #src do r[i] = g(src[i], i) end return r");
    for (auto _ : state) lua.Run("f", kVisitCount);
    state.SetItemsProcessed(state.iterations() * kVisitCount);
}
BENCHMARK(BM_Lua_MapLoop)->Unit(benchmark::kMillisecond);

void BM_Lua_FilterLoop(benchmark::State& state) {
    Lua lua(kVisitCount);
    // The same test as AboveHalf: 0.75 is kept and 0.5 is not. Kept values are packed at r[1],
    // r[2] and so on through k, leaving no gaps.
    lua.Load("p", "return n > 0.5");
    lua.Load("f", "local r, k = {}, 0 for i = 1, #src do local x = src[i] if p(x, i) then k = k + 1 r[k] = x end end");
    for (auto _ : state) lua.Run("f", kVisitCount);
    state.SetItemsProcessed(state.iterations() * kVisitCount);
}
BENCHMARK(BM_Lua_FilterLoop)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace; it runs the cases that the
// BENCHMARK lines registered.
BENCHMARK_MAIN();
