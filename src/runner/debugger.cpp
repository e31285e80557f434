// The remote debugger's connection: its server, the per-frame service, pausing and stepping, the
// output queue, the console capture, the announcement ping and the keep-alive thread that serves
// the debugger while a modal dialog blocks the main thread.
#include "runner/debugger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/base/console_capture.h"
#include "core/runtime/rvalue.h"
#include "core/vm/source_lines.h"
#include "core/runtime/instance.h"
#include "core/vm/vm.h"
#include "draw/surfaces.h"
#include "gfx/texture_table.h"
#include "input/io_input.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"
#include "objects/run_frame.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"
#include "rooms/room.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/profiler.h"
#include "runner/runner_frame_services.h"
#include "runner/window.h"

namespace {

// The connection's state, shared with the packet handlers through Debug_State(): they set flags
// such as paused and quitRequested, and the tick and the pause loop act on them. Init and shutdown
// replace it whole with a default DebuggerState, so nothing that must outlive either can live
// here.
DebuggerState g_state;
// Set only once listening has succeeded; a null pointer makes the tick, the output queue and the
// repatching return at once.
std::unique_ptr<qpServer> g_server;
Thread* g_keepAlive = nullptr;

constexpr int64_t kPingInterval = 500000;

void OnPacket(qpSocket* connection, const uint8_t* bytes, size_t length) {
    connection->debugReply.clear();
    ProcessDebugPacket(connection, connection->debugReply, bytes, length);
}

// Logging in ends the announcements for good: only Debug_InitRemoteInterface sets pingActive, so
// they do not start again after a disconnect.
void OnLogin() {
    Debug_DestroyPingSocket();
    Debug_SetConnected(true);
}

// Breakpoints go first, then the pause: a game released with breakpoints still set could stop
// again with no debugger there to resume it. Clearing paused is also what lets a running
// Debug_PauseLoop end.
void OnDisconnect() {
    Debug_ForgetBreakpointConditions();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void BringWindowToFront() {
    if (!Window_GetFullscreen()) Win32_BringToFront();
}

void PollServer() {
    if (g_server != nullptr) g_server->Poll();
}

// The instance under the mouse when button 1 of the mouse goes down while paused.
void Debug_PickInstanceUnderMouse() {
    const InputState& input = IO_State();
    const bool held = input.devices[0].held[0] != 0;
    // Acts on the change from up to down, so holding the button picks once. The pick is reset to
    // -1 before the search, and a click on empty room space therefore reports -1 rather than the
    // previous instance.
    if (held == g_state.pickButtonState) return;
    g_state.pickButtonState = held;
    if (!held) return;
    g_state.pickedInstance = -1;
    int roomX = 0, roomY = 0;
    Window_ToRoomPosition(input.devices[0].x, input.devices[0].y, roomX, roomY);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
        if ((instance->flags & (0x1u | 0x2u | 0x100000u)) != 0) continue;
        if (instance->CollisionPoint(float(roomX), float(roomY), true)) {
            g_state.pickedInstance = instance->id;
            return;
        }
    }
}

void SendPing(int64_t now) {
    MutexLock lock(Network_SocketMutex());
    // Stamped before the send, so a failed send also waits the full interval instead of being
    // retried on the next tick.
    g_state.lastPing = now;
    OutputConsole().Output("PingIP %s Port:%d\n", g_state.pingHost.c_str(), g_state.pingPort);
    if (g_state.pingSocket >= 0 && g_state.pingSocket < 1024) {
        qpSocket* socket = Network_SlotSocket(g_state.pingSocket);
        if (socket != nullptr) {
            static const uint8_t kPing[8] = {'C', 'V', 'N', ':', 'P', 'i', 'n', 'g'};
            const int64_t sent = socket->SendTo(g_state.pingHost.c_str(), g_state.pingPort, kPing, 8, false);
            ErrorConsole().Output("---sent= %d\n", int(sent));
        }
    }
}

// The interpreter's side of the debugger.
void PauseLoopHook(VMExecState*) {
    // A breakpoint hit by code that the debugger itself is evaluating must not pause, or the
    // evaluation would wait inside the request that started it.
    if (g_state.evaluating == 0) Debug_PauseLoop();
}

// Decides whether a conditional breakpoint stops. A condition that cannot be read or run stops, so
// that a broken one is noticed. Otherwise the result must be numeric and above 0.5: 1 or true
// stops, while 0, 0.5 or a string runs on.
bool ConditionHook(const uint8_t* bytes, int32_t length) {
    RValue result{};
    result.kind = VALUE_UNSET;
    const bool ok = Debug_EvaluateRequest(result, bytes, size_t(std::max(0, length)));
    bool stop = !ok || VM_ErrorOccurred();
    if (!stop) {
        const uint32_t kind = result.kind & VALUE_KIND_MASK;
        stop = (kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64) &&
               RValue_AsReal(result) > 0.5;
    }
    RValue_Release(result);
    return stop;
}

// The table is set only while Evaluate runs a block, so outside an evaluation each index gives
// null, as does an index out of range.
const char* EvaluationString(int32_t index) {
    const std::vector<std::string>* strings = g_state.evaluationStrings;
    if (strings == nullptr || index < 0 || size_t(index) >= strings->size()) return nullptr;
    return (*strings)[size_t(index)].c_str();
}

const void* DebugDataForCode(int32_t codeIndex) {
    size_t length = 0;
    return DebugInfo_SourceForCode(codeIndex, &length);
}

// Gives -1 when there is no state, code, line table, entry or source text. Otherwise the table
// entry for pc is turned into a line by way of the code's source text.
int32_t SourceLine(VMExecState* state, int32_t pc) {
    if (state == nullptr || state->identity->code == nullptr || state->identity->lineTable == nullptr) return -1;
    const VMBuffer* const lineTable = state->identity->lineTable;
    const uint8_t* entry = LineTable_FindEntry(lineTable->code, size_t(lineTable->size), pc);
    size_t length = 0;
    // A script's code object carries its record index with bit 31 set.
    const char* text = DebugInfo_SourceForCode(int32_t(uint32_t(state->identity->code->index) & 0x7FFFFFFFu), &length);
    if (entry == nullptr || text == nullptr) return -1;
    return DebugInfo_GetSourceLine(entry, text, length);
}

// Starts from the hooks already installed and changes just the debugger's own, so hooks set by
// other subsystems survive both calls. The unary plus turns each captureless lambda into a plain
// function pointer.
void InstallInterpreterHooks(bool on) {
    VMHostHooks host = VM_HostHooks();
    host.debuggerConnected = on ? &Debug_ServerExists : nullptr;
    host.pauseLoop = on ? &PauseLoopHook : nullptr;
    host.evaluateCondition = on ? &ConditionHook : nullptr;
    host.networkTick = on ? &Debug_NetworkTick : nullptr;
    host.gameRunning = on ? +[] { return Run_GameRunning(); } : nullptr;
    host.pauseProfiler = on ? +[] { Profiler::SetPaused(true); } : nullptr;
    host.evaluationString = on ? &EvaluationString : nullptr;
    host.sourceLine = on ? &SourceLine : nullptr;
    host.debugDataForCode = on ? &DebugDataForCode : nullptr;
    VM_SetHostHooks(host);
}

// Each thread has its own copy: it becomes true on the keep-alive thread alone, and
// Debug_OnKeepAliveThread answers for whichever thread asks.
thread_local bool t_keepAliveThread = false;

int64_t KeepAliveRoutine(Thread* self) {
    t_keepAliveThread = true;
    for (;;) {
        // Polls before testing for a stop, so the server is served at least once. Unlike
        // Debug_NetworkTick this leaves breakpoints written into the bytecode, which is why code
        // that reads instructions goes through BuiltWord.
        PollServer();
        if (self->StopRequested()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

}  // namespace

DebuggerState& Debug_State() { return g_state; }

void Debug_InitRemoteInterface() {
    const RunnerSettings& settings = Runner_Settings();
    g_state = DebuggerState{};
    if (settings.debuggerPort < 0) return;
    DebuggerServerHooks hooks;
    hooks.packet = &OnPacket;
    hooks.login = &OnLogin;
    hooks.disconnect = &OnDisconnect;
    Network_SetDebuggerHooks(hooks);
    // Kept in a local until Start succeeds. When the port cannot be opened the server is destroyed
    // on return, g_server stays null and the game runs as if no debugger had been asked for.
    auto server = std::make_unique<qpServer>(false);
    server->debugger = true;
    if (server->Start(eSocketType_tcp, settings.debuggerPort, 1) != 0) {
        ErrorConsole().Output("Debugger: cannot listen on 127.0.0.1:%d\n", settings.debuggerPort);
        return;
    }
    g_server = std::move(server);
    g_state.serverExists = true;
    OutputConsole().Output("Debugger listening on 127.0.0.1:%d\n", settings.debuggerPort);
    if (settings.debuggerPingPort > 0) {
        // The slot is reserved and filled under one lock, so no other holder of the mutex sees it
        // half set up. With no free slot the debugger still works, just without announcements.
        // Debug_DestroyPingSocket gives the slot back.
        MutexLock lock(Network_SocketMutex());
        const int32_t slot = AllocSocket();
        if (slot >= 0) {
            auto* socket = new qpSocket(eSocketType_udp);
            socket->CreateHandle();
            socket->id = slot;
            Network_Slot(slot).socket = socket;
            g_state.pingSocket = slot;
            g_state.pingHost = "127.0.0.1";
            g_state.pingPort = settings.debuggerPingPort;
            g_state.pingActive = true;
        }
    }
    g_state.waitForDebugger = settings.debuggerWait;
    Run_WaitingForDebugger() = settings.debuggerWait;
    Console_SetDebuggerCapture(&Debug_CaptureConsoleText);
    InstallInterpreterHooks(true);
    GR_Surface_SetDebuggerOutput([](const char* text) {
        if (GameData_State().gameFormat2) Debug_QueueOutput(4, text);
    });
    GR_Texture_SetFlushNotice([](const char* text) { Debug_QueueOutput(4, text); });
}

void Debug_ShutdownRemoteInterface() {
    // The keep-alive thread must be joined before the server is destroyed below, because it polls
    // g_server without a lock.
    Debug_StopKeepAliveThread();
    if (g_server != nullptr || g_state.serverExists) InstallInterpreterHooks(false);
    GR_Surface_SetDebuggerOutput(nullptr);
    GR_Texture_SetFlushNotice(nullptr);
    Debug_FreeEvaluationInstance();
    if (g_server != nullptr) Debug_ForgetBreakpointConditions();
    Console_SetDebuggerCapture(nullptr);
    // Needs the slot number in g_state, so it has to come before the state is reset.
    Debug_DestroyPingSocket();
    g_server.reset();
    Network_SetDebuggerHooks(DebuggerServerHooks{});
    g_state = DebuggerState{};
    Run_WaitingForDebugger() = false;
    Run_DebuggerSkipsPacing() = false;
}

void Debug_NetworkTick() {
    if (g_server == nullptr) return;
    const int64_t now = Platform_TimeMicros();
    g_state.lastService = now;
    VMDebug_StepState().lastServiceMicros = now;
    // Packets are handled with the bytecode as built, and breakpoints are written back afterwards,
    // which also puts in those that a packet has just added.
    VMDebug_UnpatchBreakpoints();
    PollServer();
    VMDebug_PatchBreakpoints();
    if (g_server == nullptr) return;
    // The start-up hold ends on the first tick that finds a debugger connected and the game not
    // paused. A debugger that pauses the game first keeps the hold until it resumes.
    if (g_state.waitForDebugger && !g_state.paused && g_state.connected) {
        g_state.waitForDebugger = false;
        Run_WaitingForDebugger() = false;
    }
    // Times are in microseconds: after a ping at 2,000,000 the next goes out on the first tick
    // later than 2,500,000.
    if (g_state.pingActive && now > g_state.lastPing + kPingInterval) SendPing(now);
    if (g_state.paused) Debug_PickInstanceUnderMouse();
    if (!g_state.paused) {
        const double fps = Run_MeasuredFPSReal();
        // Newer data files keep single samples, at most 128 between two status replies, and later
        // ones are dropped. Older files keep a sum and a count, from which WriteStatus1 makes an
        // average.
        if (GameData_State().gameFormat2) {
            if (g_state.samples.size() < kDebugSampleLimit) g_state.samples.push_back(float(fps));
        } else {
            g_state.sampleSum += fps;
            ++g_state.sampleCount;
        }
    }
    // Command 20 only sets quitRequested, because it is handled inside g_server->Poll and must not
    // destroy the server there. The server goes here, after Poll has returned and the debugger has
    // disconnected.
    if (!g_state.connected && g_state.quitRequested) {
        OutputConsole().Output("Killing debug server\n");
        g_state.quitRequested = false;
        Console_SetDebuggerCapture(nullptr);
        g_server.reset();
        g_state.serverExists = false;
    }
}

bool Debug_IsConnected() { return g_state.connected; }

void Debug_SetConnected(bool connected) {
    g_state.connected = connected;
    OutputConsole().Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    // Both settings are switched by the flags of command 1, so a debugger that leaves must not
    // keep the game unpaced or the profiler running.
    if (!connected) {
        Run_DebuggerSkipsPacing() = false;
        Profiler::SetEnabled(false);
    }
}

// May be called repeatedly: the slot is freed once, and pingActive is cleared even when there was
// no socket.
void Debug_DestroyPingSocket() {
    if (g_state.pingSocket >= 0) {
        OutputConsole().Output("DebuggerDestroyIPSocket %d\n", g_state.pingSocket);
        MutexLock lock(Network_SocketMutex());
        FreeSocket(g_state.pingSocket);
        g_state.pingSocket = -1;
    }
    g_state.pingActive = false;
}

// Keeps the two pause flags equal and drops the remembered line and source of the last step.
// Resuming also raises the window, unless it is full screen.
void Debug_SetPaused(bool paused) {
    Profiler::SetPaused(paused);
    g_state.paused = paused;
    Debug_Paused() = paused;
    VMStepState& step = VMDebug_StepState();
    step.line = -1;
    step.debugData = nullptr;
    if (!paused) BringWindowToFront();
}

// Holds a script in mid-execution while window messages and debugger packets are still served. A
// resume, a lost connection or a posted quit returns false.
bool Debug_PauseLoop() {
    g_state.paused = true;
    Debug_Paused() = true;
    do {
        Debug_PickInstanceUnderMouse();
        g_state.lastService = Platform_TimeMicros();
        Win32_ProcessMessages();
        PollServer();
        // Tested before the loop condition because command 6 sets a step mode and clears paused
        // together; the other way round a step would look like a resume.
        if (VMDebug_StepState().mode >= 0) return true;
        if (g_server == nullptr || !g_state.connected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (g_state.paused && !Window_QuitPosted());
    return false;
}

// Messages wait here for the next status reply. At 4,096 waiting messages new ones are dropped and
// queueOverflow is set until that reply empties the queue. Text is cut to 511 bytes, and null is
// kept as an empty message.
void Debug_QueueOutput(int kind, const char* text) {
    if (g_server == nullptr) return;
    if (g_state.queue.size() >= kDebugQueueLimit) {
        g_state.queueOverflow = true;
        return;
    }
    if (g_state.queue.capacity() == 0) g_state.queue.reserve(64);
    std::string kept = text != nullptr ? text : "";
    if (kept.size() > 511) kept.resize(511);
    g_state.queue.push_back({uint16_t(kind), std::move(kept)});
}

// A line is kept whole or not at all. With 32,700 bytes held, a 100-byte line would pass 32,766
// and is dropped, yet a later 50-byte line still fits. The status replies empty the buffer.
void Debug_CaptureConsoleText(const char* line) {
    if (line == nullptr) return;
    if (!g_state.captureCreated) {
        g_state.capture.reserve(kDebugCaptureBytes);
        g_state.captureCreated = true;
    }
    const size_t n = std::strlen(line);
    // The text and its terminator stay inside the 32,768-byte buffer with a byte to spare.
    if (g_state.capture.size() + n > kDebugCaptureBytes - 2) return;
    g_state.capture.append(line, n);
}

void Debug_StartKeepAliveThread() {
    Profiler::SetPaused(true);
    if (g_keepAlive != nullptr) return;
    // The record brings its own "TermMutex" for the stop flag.
    g_keepAlive = new Thread();
    // If the thread cannot start, the pointer goes back to null, so Debug_KeepAliveRunning stays
    // false and a later call tries again.
    if (!g_keepAlive->Start(&KeepAliveRoutine, nullptr, "Debugger Thread", 1)) {
        delete g_keepAlive;
        g_keepAlive = nullptr;
    }
}

void Debug_StopKeepAliveThread() {
    Profiler::SetPaused(false);
    if (g_keepAlive == nullptr) return;
    g_keepAlive->RequestStop();
    // The record may be deleted only after the join, since the routine reads its stop flag until
    // it returns.
    g_keepAlive->Join();
    delete g_keepAlive;
    g_keepAlive = nullptr;
}

bool Debug_KeepAliveRunning() { return g_keepAlive != nullptr; }
bool Debug_OnKeepAliveThread() { return t_keepAliveThread; }

void Debug_RepatchAfterRestart() {
    if (g_server == nullptr || !g_state.repatchAfterRestart) return;
    g_state.repatchAfterRestart = false;
    VMDebug_PatchBreakpoints();
}

void Debug_ShowErrorAndPause(const char* text) {
    g_state.pendingErrorText = text != nullptr ? text : "";
    g_state.hasPendingError = true;
    // A step mode left from earlier would make the pause loop return at once, before the debugger
    // had a chance to fetch the error text.
    VMDebug_StepState().mode = -1;
    Debug_PauseLoop();
    g_state.pendingErrorText.clear();
    g_state.hasPendingError = false;
}

bool Debug_ServerExists() { return g_server != nullptr; }
