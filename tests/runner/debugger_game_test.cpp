// The remote debugger through the game path: a builder-made bytecode game with its debug data run
// by the test entry with -debugger on a loopback port, and a client on another thread speaking the
// protocol over a socket.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bytecode_assembler.h"
#include "bytecode_game_support.h"
#include "collections/ds_grid.h"
#include "collections/ds_list.h"
#include "collections/ds_pools.h"
#include "collections/ds_queues.h"
#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_state.h"
#include "debug_data_writer.h"
#include "debugger_client.h"
#include "runner/test_entry.h"

using namespace gamedata;
using namespace debugger_client;

namespace {

constexpr uint8_t kAdd = 0x0C, kConv = 0x07;

// A one-room game: obj_a placed once, with a Create (code entry 0) and a Step (entry 1) event, the
// scripts over the later entries, and each entry's source in the debug data.
std::string WriteGameOf(const std::string& dir, GameDataBuilder& builder, std::vector<BytecodeFunction> code,
                        const std::vector<ScriptRecord>& scripts, const std::vector<std::string>& sources) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord a;
    a.events = {Event(0, 0, code[0].Name()), Event(3, 0, code[1].Name())};
    EXPECT_TRUE(objects.Add("obj_a", a, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_a", 5, 6, "")};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_debug", room, std::nullopt, &error)) << error;
    const std::string path = bytecode_game::WriteBytecodeGameFile(dir, builder, code, scripts, objects, rooms, "debugger");
    DebugDataSource debug;
    debug.sources.assign(sources.begin(), sources.end());
    EXPECT_TRUE(DebugData_WriteFile(dir + "/data.qpdebug", debug, &error)) << error;
    return path;
}

std::string WriteGame(const std::string& dir) {
    std::vector<BytecodeFunction> code;
    // 0: obj_a's Create: counter = 0. 1: its Step: scr_count(). 2: scr_count: counter += 1 (line 1),
    // exit (line 2).
    BytecodeFunction create("ev_a_create");
    create.Line(0).PushD(0).PopVar(kScopeSelf, "counter", kBcDouble).Exit();
    code.push_back(create);
    BytecodeFunction step("ev_a_step");
    step.Line(0).Call("scr_count", 0).Popz(kBcVar).Exit();
    code.push_back(step);
    BytecodeFunction count("scr_count");
    count.Line(0).PushVar(kScopeSelf, "counter").PushD(1).Op(kAdd, kBcDouble, kBcVar).PopVar(kScopeSelf, "counter");
    count.Line(14).Exit();
    code.push_back(count);
    GameDataBuilder builder;
    return WriteGameOf(dir, builder, code, {{"scr_count", 2}},
                       {"counter = 0;\n", "scr_count();\n", "counter += 1;\nexit;\n"});
}

class DebuggerGameTest : public GameRunTest {};

TEST_F(DebuggerGameTest, ClientReadsRecordsRunsCommandsAndIsRefusedCleanly) {
    const std::string dir = testing::TempDir() + "debugger_game";
    const int port = FreePort();
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 20000;
    options.arguments = {"-debugger", std::to_string(port)};
    int32_t list = -1, grid = -1, wide = -1, queue = -1;
    options.beforeFirstRoom = [&](RunnerTestWatch&) {
        list = DsList_Create();
        RValue v{};
        for (int i = 0; i < 60; ++i) {
            v.real = i;
            v.kind = VALUE_REAL;
            DsList_Find(list)->Add(v);
        }
        grid = DsGrid_New(20, 20);
        wide = DsGrid_New(21, 20);
        queue = DsQueue_Pool().Reserve();
        DsQueue_Pool().slots[queue] = new CDS_Queue();
        v.real = 1;
        DsQueue_Pool().slots[queue]->Enqueue(v);
    };
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    options.stopWhen = [&] { return done.load(); };
    std::thread client([&] {
        Client c;
        check(c.Connect(port), "connect");
        check(c.Login(), "login");
        // While running, status 11 lists the room's instances (flag bit 0).
        std::vector<uint8_t> f;
        Put32(f, 1);
        c.Command(11, f);
        std::vector<uint8_t> r = c.Reply();
        const uint32_t id = Get32(r, 48);
        check(Get32(r, 12) == 0 && Get32(r, 44) == 1 && id >= 100000, "running status lists the instance");
        // Pause, then the status says so; a batch holding sub-command 3 answers 3 alone.
        c.Command(3);
        f.clear();
        Put32(f, 77);
        Put32(f, 0);
        c.Command(1, f);
        r = c.Reply();
        check(Get32(r, 8) == 1 && Get32(r, 12) == 1 && Get32(r, 16) == 77, "status 1 paused with the tag");
        f.clear();
        Put32(f, 1);
        Put32(f, 3);
        c.Command(19, f);
        r = c.Reply();
        check(r.size() == 20 && Get32(r, 12) == 1 && Get32(r, 16) == 3, "batch with sub-command 3");
        // Ranges: a 60-element list from -1, 20 and 5; grids of 20 x 20 and 21 x 20 from -1.
        f.clear();
        Put32(f, 5);
        for (auto [kind, index, start] : {std::tuple{0, list, -1}, {0, list, 20}, {0, list, 5}, {5, grid, -1},
                                          {5, wide, -1}}) {
            Put32(f, uint32_t(kind));
            Put32(f, uint32_t(index));
            Put32(f, uint32_t(start));
        }
        c.Command(13, f);
        r = c.Reply();
        size_t at = 16;
        auto range = [&](uint32_t total, uint32_t count, size_t elementBytes) {
            const bool ok = Get32(r, at + 12) == total && Get32(r, at + 16) == count;
            at += 20 + count * elementBytes;
            return ok;
        };
        check(Get32(r, 24) == 0, "negative start sent as 0");
        check(range(60, 0, 12), "list from -1");
        check(range(60, 40, 12), "list from 20");
        check(range(60, 50, 12), "list from 5");
        check(Get32(r, at + 12) == 20 && Get32(r, at + 20) == 20, "grid 20 x 20 sends 20 columns");
        at += 24 + 20 * 20 * 12;
        check(Get32(r, at + 12) == 21 && Get32(r, at + 20) == 0, "grid 21 x 20 sends none");
        // A queue setter at the element count fails, below it succeeds.
        for (auto [position, expected] : {std::pair{1, 0u}, {0, 1u}}) {
            f.clear();
            Put32(f, 3);
            Put32(f, uint32_t(queue));
            Put32(f, uint32_t(position));
            Put32(f, 0);
            Put32(f, 0);
            Put64(f, 0x4000000000000000ull);
            c.Command(17, f);
            r = c.Reply();
            check(Get32(r, 12) == expected, "queue setter at " + std::to_string(position));
        }
        // Evaluations: push 5 and return it; bytes that are no code answer "Unable to evaluate".
        BytecodeFunction five("watch");
        five.PushD(5).Op(kConv, kBcDouble, kBcVar).Ret(kBcVar);
        std::string error;
        five.Finish(&error);
        f.clear();
        Put32(f, 2);
        for (const std::vector<uint8_t>& code : {five.Bytes(), std::vector<uint8_t>{1, 2, 3, 0xEE}}) {
            Put32(f, 9);
            PutText(f, "");
            Put32(f, uint32_t(code.size()));
            f.insert(f.end(), code.begin(), code.end());
            Put32(f, 0);
            Put32(f, 0);
            Put32(f, 0);
            Put32(f, 0);
        }
        c.Command(10, f);
        r = c.Reply();
        double value = 0;
        if (r.size() >= 32) std::memcpy(&value, r.data() + 24, 8);
        check(Get32(r, 12) == 2 && Get32(r, 20) == 0 && value == 5.0, "evaluation of 5");
        check(r.size() > 36 && Get32(r, 36) == 1 &&
                  std::string(reinterpret_cast<const char*>(r.data()) + 44) == "Unable to evaluate",
              "a bad evaluation");
        // The instance record: id and object index, then x and y.
        f.clear();
        Put32(f, 2);
        Put32(f, id);
        Put32(f, uint32_t(-5));
        c.Command(7, f);
        r = c.Reply();
        float x = 0;
        if (r.size() > 36) std::memcpy(&x, r.data() + 32, 4);
        check(Get32(r, 16) == id && Get32(r, 20) == 1 && Get32(r, 24) == id && x == 5.0f, "instance record");
        check(Get32(r, r.size() - 8) == uint32_t(-5) && Get32(r, r.size() - 4) == 0, "a negative id is missing");
        // The debug data, the game description, a picked instance; resume.
        c.Command(21);
        r = c.Reply();
        check(r.size() > 12 && Get32(r, 8) == 0x4D524F46u, "debug data file");
        c.Command(2);
        r = c.Reply();
        check(Get32(r, 8) == 2 && Get32(r, 12) == 0x5645525Fu && Get32(r, 16) == 17, "game description");
        c.Command(4);
        c.Command(5);
        // A packet whose length does not match what it carries closes the connection.
        std::vector<uint8_t> bad;
        Put32(bad, 0xBE11C0DEu);
        Put32(bad, 44);
        Put32(bad, 20);
        Put32(bad, 7);
        Put32(bad, 1000);
        c.SendRaw(bad);
        check(c.Closed(), "malformed packet closes");
        // Foreign bytes after a new login close it too.
        Client d;
        check(d.Connect(port) && d.Login(), "second login");
        d.SendRaw(std::vector<uint8_t>(20, 'x'));
        check(d.Closed(), "foreign bytes close");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    const RunnerTestResult run = Runner_RunForTest(options);
    done = true;
    client.join();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    EXPECT_TRUE(run.Logged("Debugger connected\n")) << run.Text();
    EXPECT_TRUE(run.Logged("Debugger disconnected\n"));
    EXPECT_TRUE(run.Logged("Debug_ReadCommand: unknown command 3\n"));
    EXPECT_TRUE(run.Logged("ProcessDebugPacket called with unknown command 5\n"));
    EXPECT_TRUE(run.Logged("closing the connection", true));
    EXPECT_LT(run.framesRun, 20000);
}

using Check = std::function<void(bool ok, const std::string& what)>;

// Runs the game under the debugger (-debugger on a free port; -debuggerwait when asked) with a
// client on another thread, connected and logged in (checked): `session` drives the game through it
// and checks what it reads; the run ends once the session is over. The failed checks are reported
// after the run.
RunnerTestResult RunWithClient(RunnerTestOptions options, bool waitForDebugger,
                               const std::function<void(Client&, const Check&)>& session) {
    const int port = FreePort();
    options.frames = 20000;  // a limit: the session ends the run
    options.arguments = {"-debugger", std::to_string(port)};
    if (waitForDebugger) options.arguments.push_back("-debuggerwait");
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    const Check check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    options.stopWhen = [&] { return done.load(); };
    std::thread client([&] {
        Client c;
        check(c.Connect(port) && c.Login(), "login");
        session(c, check);
        c.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = true;
    });
    RunnerTestResult run = Runner_RunForTest(options);
    done = true;
    client.join();
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    return run;
}

// Walks the game description to the script section and answers the named script's start address;
// *codes (when given) gets the code section's entries, index and name.
uint64_t ScriptAddress(const std::vector<uint8_t>& r, const std::string& name,
                       std::vector<std::pair<uint32_t, std::string>>* codes = nullptr) {
    size_t at = 12 + 12;  // reply header, VER_
    auto text = [&] {
        const uint32_t n = Get32(r, at);
        std::string t = at + 4 + n <= r.size() && n > 0 ? std::string(reinterpret_cast<const char*>(r.data()) + at + 4) : "";
        at += 4 + n;
        return t;
    };
    at += 4;  // CODE
    const uint32_t codeCount = Get32(r, at);
    at += 4;
    for (uint32_t i = 0; i < codeCount; ++i) {
        const uint32_t index = Get32(r, at);
        at += 4;
        const std::string codeName = text();
        if (codes != nullptr) codes->emplace_back(index, codeName);
    }
    at += 4;  // OBJ_
    const uint32_t objects = Get32(r, at);
    at += 4;
    for (uint32_t o = 0; o < objects; ++o) {
        at += 24;
        text();
        for (int type = 0; type < 15; ++type) {
            const uint32_t events = Get32(r, at);
            at += 4;
            for (uint32_t e = 0; e < events; ++e) {
                at += 16;
                text();
            }
        }
    }
    if (Get32(r, at) != 0x53435254u) return 0;
    at += 4;
    const uint32_t scripts = Get32(r, at);
    at += 4;
    for (uint32_t i = 0; i < scripts; ++i) {
        uint64_t start = 0;
        if (Get32(r, at) != 0xFFFFFFFFu) {
            std::memcpy(&start, r.data() + at + 4, 8);
            at += 20;
        } else {
            at += 4;
        }
        if (text() == name) return start;
    }
    return 0;
}

// The start addresses of the named script and of scr_inner, from the game description (checked).
std::pair<uint64_t, uint64_t> OuterAndInnerAddresses(Client& c, const Check& check, const std::string& outer) {
    c.Command(2);
    const std::vector<uint8_t> description = c.Reply();
    const std::pair<uint64_t, uint64_t> starts{ScriptAddress(description, outer), ScriptAddress(description, "scr_inner")};
    check(starts.first != 0 && starts.second != 0, "the scripts' addresses in the game description");
    return starts;
}

// Paused status (11): the code address, pc and self id of the current interpreter state.
struct Stop {
    bool paused = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    int32_t self = 0;
};
Stop PausedStatus(Client& c) {
    std::vector<uint8_t> f;
    Put32(f, 16);
    c.Command(11, f);
    const std::vector<uint8_t> r = c.Reply();
    Stop stop;
    stop.paused = Get32(r, 12) == 1;
    if (stop.paused && r.size() > 44) {
        std::memcpy(&stop.code, r.data() + 28, 8);
        stop.pc = Get32(r, 36);
        stop.self = int32_t(Get32(r, 40));
    }
    return stop;
}

// Sets (on) or clears breakpoints at the addresses, without conditions (command 9).
void SetBreakpoints(Client& c, std::initializer_list<uint64_t> addresses, bool on) {
    std::vector<uint8_t> f;
    Put32(f, uint32_t(addresses.size()));
    for (uint64_t address : addresses) {
        Put64(f, address);
        Put32(f, on ? 1 : 0);
        Put32(f, 0);
    }
    c.Command(9, f);
}

// Waits for the game to stop at the code address and pc (checked as `what`), then resumes it. (The
// game reads the commands in order: a status asked for after the resume tells of the next stop.)
void StopThenResume(Client& c, const Check& check, uint64_t codeAddress, uint32_t pc, const std::string& what) {
    Stop stop;
    for (int i = 0; i < 400 && !(stop = PausedStatus(c)).paused; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    check(stop.paused && stop.code == codeAddress && stop.pc == pc, what + " at " + std::to_string(stop.pc));
    c.Command(4);
}

TEST_F(DebuggerGameTest, ConditionalBreakpointStepOverAndResume) {
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "debugger_breakpoint");
    const RunnerTestResult run = RunWithClient(options, true, [&](Client& c, const Check& check) {
        c.Command(2);
        const std::vector<uint8_t> description = c.Reply();
        std::vector<std::pair<uint32_t, std::string>> codes;
        const uint64_t start = ScriptAddress(description, "scr_count", &codes);
        check(start != 0, "scr_count's address in the game description");
        // The code section lists the game's three code entries by index and name.
        check(codes.size() == 3 && codes[2] == std::make_pair(2u, std::string("scr_count")),
              "the code section lists " + std::to_string(codes.size()) + " entries");
        // The condition counter - 3 (above 0.5 from 4 on): the counter's id is fixed up by name.
        BytecodeFunction condition("condition");
        condition.PushVar(kScopeSelf, "counter").PushD(3).Op(0x0D, kBcDouble, kBcVar).Ret(kBcVar);
        std::string error;
        condition.Finish(&error);
        std::vector<uint8_t> block;
        PutText(block, "counter > 3");
        Put32(block, uint32_t(condition.Bytes().size()));
        block.insert(block.end(), condition.Bytes().begin(), condition.Bytes().end());
        Put32(block, 1);
        PutText(block, "counter");
        Put32(block, 1);
        Put32(block, 0);
        Put32(block, 0);
        Put32(block, 0);
        Put32(block, 0);
        Put32(block, 0);
        std::vector<uint8_t> f;
        Put32(f, 2);
        Put64(f, start);
        Put32(f, 1);
        Put32(f, uint32_t(block.size()));
        f.insert(f.end(), block.begin(), block.end());
        Put64(f, start + 2);  // not an instruction start: ignored
        Put32(f, 1);
        Put32(f, 0);
        c.Command(9, f);
        Stop stop;
        for (int i = 0; i < 400 && !(stop = PausedStatus(c)).paused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check(stop.paused && stop.code == start && stop.pc == 0 && stop.self >= 100000, "stopped at the breakpoint");
        // The condition named the game's variable: the first stop is the call that finds it at 4,
        // and an evaluation naming it reads it from the stopped instance.
        BytecodeFunction read("read");
        read.PushVar(kScopeSelf, "counter").Ret(kBcVar);
        read.Finish(&error);
        f.clear();
        Put32(f, 1);
        Put32(f, 5);
        PutText(f, "counter");
        Put32(f, uint32_t(read.Bytes().size()));
        f.insert(f.end(), read.Bytes().begin(), read.Bytes().end());
        Put32(f, 1);
        PutText(f, "counter");
        Put32(f, 1);
        Put32(f, 0);
        Put32(f, 0);
        for (int i = 0; i < 3; ++i) Put32(f, 0);
        c.Command(10, f);
        std::vector<uint8_t> r = c.Reply();
        double counter = -1;
        if (r.size() >= 32) std::memcpy(&counter, r.data() + 24, 8);
        check(Get32(r, 16) == 5 && Get32(r, 20) == 0 && counter == 4.0,
              "the evaluation reads counter as 4, read " + std::to_string(counter));
        // Step over: the next line is the exit at offset 32.
        f.clear();
        Put32(f, 1);
        c.Command(6, f);
        for (int i = 0; i < 400 && ((stop = PausedStatus(c)).pc == 0 || !stop.paused); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check(stop.paused && stop.code == start && stop.pc == 32, "step over stops on the next line at " + std::to_string(stop.pc));
        // The breakpoint goes, the game resumes and runs on.
        SetBreakpoints(c, {start}, false);
        c.Command(4);
        bool running = false;
        for (int i = 0; i < 400 && !running; ++i) {
            running = !PausedStatus(c).paused;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        check(running, "resume runs on");
    });
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(run.Logged("Waiting for debugger to connect...\n")) << run.Text();
    EXPECT_TRUE(run.Logged("breakpoint address ignored", true));
    EXPECT_TRUE(run.Logged("Debugger disconnected\n"));
}

// Reads a reply's fields in order; reading past the end gives zeros and clears ok.
struct Fields {
    const std::vector<uint8_t>& r;
    size_t at;
    bool ok = true;
    uint32_t U32() {
        if (at + 4 > r.size()) ok = false;
        const uint32_t v = Get32(r, at);
        at += 4;
        return v;
    }
    uint64_t U64() {
        const uint64_t low = U32();
        return low | (uint64_t(U32()) << 32);
    }
    // A value as "kind:real" or "kind:text" (other kinds by their kind alone).
    std::string Value() {
        const uint32_t kind = U32();
        switch (kind & 0xFFFFFF) {
            case VALUE_REAL:
            case VALUE_BOOL: {
                const uint64_t bits = U64();
                double real;
                std::memcpy(&real, &bits, 8);
                return std::to_string(kind) + ":" + std::to_string(real);
            }
            case VALUE_STRING:
                return std::to_string(kind) + ":" + Text();
            case VALUE_ARRAY: case VALUE_PTR: case VALUE_INT64: case VALUE_REF: U64(); break;
            case VALUE_OBJECT: U64(); U32(); break;
            case VALUE_INT32: U32(); break;
            default: break;
        }
        return std::to_string(kind);
    }
    // A text field: its byte count (the closing zero included), then the bytes.
    std::string Text() {
        const uint32_t n = U32();
        std::string text = n > 0 && at + n <= r.size() ? std::string(reinterpret_cast<const char*>(r.data()) + at, n - 1) : "";
        at += n;
        return text;
    }
    void ObjectRef() {
        if (U32() == 0xFFFFFFFFu) Value();
    }
    std::vector<std::string> Values() {
        std::vector<std::string> values;
        for (uint32_t i = 0, n = U32(); i < n && ok; ++i) values.push_back(Value());
        return values;
    }
    void Locals() {
        for (uint32_t i = 0, n = U32(); i < n && ok; ++i) {
            U32();
            Value();
        }
    }
};

// The code of a game whose obj_a's Create (code entry 0) does nothing, the entries after it to come.
std::vector<BytecodeFunction> EmptyCreate() {
    BytecodeFunction create("ev_a_create");
    create.Line(0).Exit();
    return {create};
}

// A call frame of the paused status's call stack.
struct CallFrame {
    uint64_t code = 0;
    std::vector<std::string> args;
};

TEST_F(DebuggerGameTest, CallStackFramesCarryTheArgumentsTheirCallsPassed) {
    const std::string dir = testing::TempDir() + "debugger_callstack";
    GameDataBuilder builder;
    std::vector<BytecodeFunction> code = EmptyCreate();
    // The Step calls scr_outer(7, "eight"), which calls scr_inner(30, 40) (the last argument is
    // pushed first).
    BytecodeFunction step("ev_a_step");
    step.Line(0).PushS(builder, "eight").Op(kConv, kBcString, kBcVar).PushD(7).Op(kConv, kBcDouble, kBcVar);
    step.Call("scr_outer", 2).Popz(kBcVar).Exit();
    code.push_back(step);
    BytecodeFunction outer("scr_outer", 2);
    outer.Line(0).PushD(40).Op(kConv, kBcDouble, kBcVar).PushD(30).Op(kConv, kBcDouble, kBcVar);
    outer.Call("scr_inner", 2).Popz(kBcVar).Exit();
    code.push_back(outer);
    BytecodeFunction inner("scr_inner", 2);
    inner.Line(0).PushD(1).Popz(kBcDouble).Exit();
    code.push_back(inner);
    RunnerTestOptions options;
    options.dataFile = WriteGameOf(dir, builder, code, {{"scr_outer", 2}, {"scr_inner", 3}},
                                   {"\n", "scr_outer(7, \"eight\");\n", "scr_inner(30, 40);\n", "var one = 1;\n"});
    const RunnerTestResult run = RunWithClient(options, true, [&](Client& c, const Check& check) {
        const std::pair<uint64_t, uint64_t> starts = OuterAndInnerAddresses(c, check, "scr_outer");
        const uint64_t outerStart = starts.first, innerStart = starts.second;
        SetBreakpoints(c, {innerStart}, true);
        Stop stop;
        for (int i = 0; i < 400 && !(stop = PausedStatus(c)).paused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check(stop.paused && stop.code == innerStart, "stopped in scr_inner");

        std::vector<uint8_t> f;
        Put32(f, 64);
        c.Command(11, f);
        const std::vector<uint8_t> r = c.Reply();
        Fields in{r, 12};
        check(in.U32() == 1, "paused");
        in.U32();
        in.U64();
        check(in.U64() == innerStart, "the current code");
        in.U32();
        in.ObjectRef();
        in.ObjectRef();
        in.Locals();
        check(in.U32() == 0, "no instance record asked for");
        const std::vector<std::string> current = in.Values();
        std::vector<CallFrame> frames(in.U32());
        for (CallFrame& frame : frames) {
            if (!in.ok) break;
            frame.code = in.U64();
            in.U32();
            in.ObjectRef();
            in.ObjectRef();
            frame.args = in.Values();
            in.Locals();
        }
        check(in.ok, "the call stack reads to its end");
        const std::string real = std::to_string(VALUE_REAL) + ":", text = std::to_string(VALUE_STRING) + ":";
        check(current == std::vector<std::string>{real + std::to_string(30.0), real + std::to_string(40.0)},
              "scr_inner's own arguments");
        check(frames.size() == 2, "two callers: " + std::to_string(frames.size()));
        if (frames.size() == 2) {
            std::string read;
            for (const std::string& a : frames[0].args) read += a + " ";
            check(frames[0].code == outerStart &&
                      frames[0].args == std::vector<std::string>{real + std::to_string(7.0), text + "eight"},
                  "scr_outer's frame keeps the arguments it was called with, read: " + read);
            check(frames[1].args.empty(), "the Step event has no arguments");
        }

        SetBreakpoints(c, {innerStart}, false);
        c.Command(4);
    });
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
}

// Getters of the struct the struct view test reads: one gives 5, one raises.
RValue& FiveGetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    RValue_FromReal(result, 5.0);
    return result;
}
RValue& RaisingGetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    Error_Raise("the probe's getter failed");
    return result;
}

TEST_F(DebuggerGameTest, StructViewShowsAGetterErrorInItsValuesPlaceAndTheGameGoesOn) {
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "debugger_struct");
    // global.probe = {plain: 7, five: <getter of 5>, broken: <getter that raises>}: no struct of
    // the engine has a getter that raises on a read by name, so the test makes one.
    std::atomic<uint64_t> address{0};
    options.beforeFirstRoom = [&](RunnerTestWatch&) {
        RValue probe;
        RValue_FromNewStruct(probe);
        RValue value;
        RValue_FromReal(value, 7.0);
        QPObjectBase::SetNamedValue(probe.object, "plain", value, 0);
        for (auto [name, getter] : {std::pair{"five", &FiveGetter}, {"broken", &RaisingGetter}}) {
            RValue_FromObject(value, Accessor_New(probe.object, getter, nullptr));
            QPObjectBase::SetNamedValue(probe.object, name, value, 0);
            RValue_Release(value);
        }
        QPObjectBase::SetNamedValue(Global_Object(), "probe", probe, 0);
        address = uint64_t(reinterpret_cast<uintptr_t>(probe.object));
        RValue_Release(probe);
    };
    const RunnerTestResult run = RunWithClient(options, false, [&](Client& c, const Check& check) {
        std::vector<uint8_t> f;
        Put32(f, 1);
        Put64(f, address.load());
        c.Command(8, f);
        const std::vector<uint8_t> r = c.Reply();
        Fields in{r, 12};
        check(in.U32() == 1 && in.U64() == address.load() && in.U32() == 1, "the struct is found");
        std::map<std::string, std::string> properties;
        for (uint32_t i = 0, n = in.U32(); i < n && in.ok; ++i) {
            const std::string name = in.Text();
            properties[name] = in.Value();
        }
        const std::string real = std::to_string(VALUE_REAL) + ":", text = std::to_string(VALUE_STRING) + ":";
        const std::map<std::string, std::string> expected{{"plain", real + std::to_string(7.0)},
                                                          {"five", real + std::to_string(5.0)},
                                                          {"broken", text + "<error: the probe's getter failed>"}};
        std::string read;
        for (const auto& [name, value] : properties) read += name + "=" + value + " ";
        check(in.ok && properties == expected, "the struct's properties, read: " + read);
        // The game goes on: a status still answers.
        f.clear();
        Put32(f, 0);
        c.Command(11, f);
        check(!c.Reply().empty(), "the game answers after the read");
    });
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged("the probe's getter failed", true)) << "the error reached the game: " << run.Text();
}

TEST_F(DebuggerGameTest, AnErrorFromACallUnderABreakpointReleasesTheStack) {
    // scr_catch: try { string(1); script_execute(scr_inner) } catch, and scr_inner throws
    // string(2). Breakpoints stand on the call of script_execute and on scr_inner's first
    // instruction. The call runs from under its breakpoint with the breakpoints written back (so
    // the one in scr_inner stops the game), the one over the call still running among them. The
    // error then leaves the call with string(1) on the stack, which the handler search finds by the
    // call's layout, breakpoint or not.
    namespace bg = bytecode_game;
    GameDataBuilder builder;
    std::vector<BytecodeFunction> code = EmptyCreate();
    BytecodeFunction step("ev_a_step");
    step.Line(0).Call("scr_catch", 0).Popz(kBcVar).Exit();
    code.push_back(step);
    BytecodeFunction outer("scr_catch");
    outer.Line(0);
    int32_t callAt = 0;
    {
        bg::TryBlock block(outer);
        bg::PushValueD(outer, 1);
        outer.Call("string", 1);
        bg::PushValueD(outer, FUNCTION_ID_SCRIPT_BASE + 1);  // scr_inner, the second script
        callAt = outer.Size();
        outer.Call("script_execute", 1).Popz(kBcVar).Popz(kBcVar);
        block.Catch(builder, "caught");
    }
    outer.Exit();
    code.push_back(outer);
    BytecodeFunction inner("scr_inner");
    bg::PushValueD(inner.Line(0), 2);
    inner.Call("string", 1).Call("@@throw@@", 1).Popz(kBcVar).Exit();
    code.push_back(inner);
    RunnerTestOptions options;
    options.dataFile = WriteGameOf(testing::TempDir() + "debugger_breakpoint_call", builder, code,
                                   {{"scr_catch", 2}, {"scr_inner", 3}},
                                   {"\n", "scr_catch();\n", "try { string(1); script_execute(scr_inner); } catch (e) {}\n",
                                    "throw string(2);\n"});
    const RunnerTestResult run = RunWithClient(options, true, [&](Client& c, const Check& check) {
        const std::pair<uint64_t, uint64_t> starts = OuterAndInnerAddresses(c, check, "scr_catch");
        const uint64_t outerStart = starts.first, innerStart = starts.second;
        SetBreakpoints(c, {outerStart + uint64_t(callAt), innerStart}, true);
        StopThenResume(c, check, outerStart, uint32_t(callAt), "the stop on the call");
        StopThenResume(c, check, innerStart, 0, "the stop in scr_inner");
        SetBreakpoints(c, {outerStart + uint64_t(callAt), innerStart}, false);
    });
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_GE(run.IndexOf("caught\n"), 0) << run.Text();
    EXPECT_FALSE(bytecode_game::LeaksFound());
}

// A breakpoint in a script called from a line that has a breakpoint itself stops on every round:
// scr_outer's only line calls scr_inner, run by script_execute (a nested run of the interpreter) or
// called directly; with breakpoints on that call and on scr_inner's first instruction, each Step
// stops on the call, then in scr_inner, three frames running.
TEST_F(DebuggerGameTest, ABreakpointInAScriptCalledFromABreakpointsLineStopsEveryRound) {
    namespace bg = bytecode_game;
    for (const bool nested : {true, false}) {
        SCOPED_TRACE(nested ? "script_execute" : "direct call");
        GameDataBuilder builder;
        std::vector<BytecodeFunction> code = EmptyCreate();
        BytecodeFunction step("ev_a_step");
        step.Line(0).Call("scr_outer", 0).Popz(kBcVar).Exit();
        code.push_back(step);
        BytecodeFunction outer("scr_outer");
        outer.Line(0);
        int32_t callAt = 0;
        if (nested) {
            bg::PushValueD(outer, FUNCTION_ID_SCRIPT_BASE + 1);  // scr_inner, the second script
            callAt = outer.Size();
            outer.Call("script_execute", 1);
        } else {
            callAt = outer.Size();
            outer.Call("scr_inner", 0);
        }
        outer.Popz(kBcVar).Exit();
        code.push_back(outer);
        BytecodeFunction inner("scr_inner");
        bg::PushValueD(inner.Line(0), 1);
        inner.Popz(kBcVar).Exit();
        code.push_back(inner);
        RunnerTestOptions options;
        options.dataFile = WriteGameOf(testing::TempDir() + "debugger_breakpoint_rounds", builder, code,
                                       {{"scr_outer", 2}, {"scr_inner", 3}},
                                       {"\n", "scr_outer();\n",
                                        nested ? "script_execute(scr_inner);\n" : "scr_inner();\n", "var one = 1;\n"});
        const RunnerTestResult run = RunWithClient(options, true, [&](Client& c, const Check& check) {
            const std::pair<uint64_t, uint64_t> starts = OuterAndInnerAddresses(c, check, "scr_outer");
            SetBreakpoints(c, {starts.first + uint64_t(callAt), starts.second}, true);
            for (int round = 1; round <= 3; ++round) {
                const std::string which = " of round " + std::to_string(round);
                StopThenResume(c, check, starts.first, uint32_t(callAt), "the stop on the call" + which);
                StopThenResume(c, check, starts.second, 0, "the stop in scr_inner" + which);
            }
            SetBreakpoints(c, {starts.first + uint64_t(callAt), starts.second}, false);
        });
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
    }
}

// An evaluation that calls a game script which never returns runs out of its instruction budget
// inside that script: the evaluation answers that it could not evaluate, the game goes on, and the
// script's stack (a fresh string) goes with its frame (nothing left behind under the leak checker).
TEST_F(DebuggerGameTest, AnEvaluationStoppedByItsBudgetInsideAScriptReleasesItsStack) {
    namespace bg = bytecode_game;
    GameDataBuilder builder;
    std::vector<BytecodeFunction> code = EmptyCreate();
    BytecodeFunction step("ev_a_step");
    step.Line(0).Exit();
    code.push_back(step);
    // scr_spin: string(5); while (true) {}
    BytecodeFunction spin("scr_spin");
    bg::PushValueD(spin.Line(0), 5);
    spin.Call("string", 1);
    const int top = spin.NewLabel();
    spin.Mark(top).Branch(0xB6, top);
    code.push_back(spin);
    RunnerTestOptions options;
    options.dataFile = WriteGameOf(testing::TempDir() + "debugger_budget", builder, code, {{"scr_spin", 2}},
                                   {"\n", "\n", "string(5); while (true) {}\n"});
    const RunnerTestResult run = RunWithClient(options, false, [&](Client& c, const Check& check) {
        // The evaluation: return scr_spin() (the game's first script, function id 100000).
        BytecodeFunction evaluation("evaluation");
        evaluation.Op(0xD9, kBcInt, 0, 0).Word(100000).Ret(kBcVar);
        std::string error;
        evaluation.Finish(&error);
        std::vector<uint8_t> f;
        Put32(f, 1);
        Put32(f, 7);
        PutText(f, "scr_spin()");
        Put32(f, uint32_t(evaluation.Bytes().size()));
        f.insert(f.end(), evaluation.Bytes().begin(), evaluation.Bytes().end());
        for (int i = 0; i < 4; ++i) Put32(f, 0);  // no variables, functions, strings or string pushes
        c.Command(10, f);
        const std::vector<uint8_t> r = c.Reply();
        Fields in{r, 12};
        check(in.U32() == 1 && in.U32() == 7, "one evaluation answered");
        const std::string value = in.Value();
        check(value == std::to_string(VALUE_STRING) + ":Unable to evaluate", "the evaluation's answer, read: " + value);
        f.clear();
        Put32(f, 0);
        c.Command(11, f);
        check(!c.Reply().empty(), "the game answers after the evaluation");
    });
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(run.Logged("instruction budget", true)) << run.Text();
    EXPECT_FALSE(bytecode_game::LeaksFound());
}

TEST_F(DebuggerGameTest, WithoutTheSwitchNoServerExists) {
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "debugger_none");
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged("Debugger listening", true));
}

}  // namespace
