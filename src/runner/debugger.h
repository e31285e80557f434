// The remote debugger: a tool on this machine connects over TCP (127.0.0.1 only, one client) to
// pause, step and resume the game, set breakpoints (with conditions), read instances, structs,
// arrays, data structures, globals, locals and the call stack, change data-structure elements,
// evaluate expressions, and receive profiles and the runner's messages.
//
// Without `-debugger PORT` nothing exists and every service returns at once. With it the server is
// made at start-up ("Debug Init Remote Interface"); `-debuggerwait` holds the game until a debugger
// has connected and sent its breakpoints; `-debuggerping PORT` announces the runner with "CVN:Ping"
// datagrams to 127.0.0.1:PORT every half second until a debugger logs in.
//
// Packets: requests start {u32 0xBE11C0DE, u32 44, u32 total length, u32 command}, replies
// {u32 0xBE11C0DE, u32 total length, u32 command}; all fields little-endian, packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class qpSocket;
struct VMExecState;
struct RValue;

constexpr uint32_t kDebugMagic = 0xBE11C0DEu;

// The start of every request (16 bytes) and of every reply (12 bytes; command 21's has no command).
struct DebugRequestHeader {
    uint32_t magic;    // 0xBE11C0DE
    uint32_t size;     // 44
    uint32_t length;   // the whole packet, header included
    uint32_t command;  // 1 to 21
};
struct DebugPacketHeader {
    uint32_t magic;
    uint32_t length;
    uint32_t command;
};

// Start-up: reads the switches and creates the server (no work without -debugger).
void Debug_InitRemoteInterface();
// Shutdown: destroys the server, the ping socket and the keep-alive thread.
void Debug_ShutdownRemoteInterface();

// The per-frame service (main loop, and the interpreter every 20,000 instructions).
void Debug_NetworkTick();
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
void Debug_SetPaused(bool paused);
void Debug_DestroyPingSocket();
// Keeps the game paused inside a running script; true when a step was asked for.
bool Debug_PauseLoop();
void Debug_QueueOutput(int kind, const char* text);
void Debug_CaptureConsoleText(const char* line);
void Debug_StartKeepAliveThread();
void Debug_StopKeepAliveThread();
void Debug_RepatchAfterRestart();
// The error dialog's place while a debugger is connected: the text waits for the next status reply
// and the game waits in the pause loop.
void Debug_ShowErrorAndPause(const char* text);

// One complete packet of a logged-in debugger client (the server hands it over).
void ProcessDebugPacket(qpSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, size_t length);

// Runs an evaluation block's prepared bytecode; result "Unable to evaluate" on an error.
void Debug_RunEvaluate(const char* name, const uint8_t* code, int32_t length, RValue& result);
// Parses a breakpoint's condition block and runs it; false (and the error flag) when malformed.
bool Debug_EvaluateRequest(RValue& result, const uint8_t* condition, size_t length);

bool Debug_ServerExists();
bool Debug_KeepAliveRunning();
// True on the keep-alive thread, which must not reach what belongs to the main thread (the GPU).
bool Debug_OnKeepAliveThread();
void Debug_FreeEvaluationInstance();
// Empties the breakpoint table and frees the conditions the debugger kept for it.
void Debug_ForgetBreakpointConditions();

// State read by tests and the records.
struct DebuggerState {
    bool serverExists = false;
    bool connected = false;
    bool paused = false;
    bool waitForDebugger = false;
    bool quitRequested = false;
    bool repatchAfterRestart = false;
    bool breakpointsReceived = false;
    std::string pingHost;
    int32_t pingPort = 0;
    int32_t pingSocket = -1;
    bool pingActive = false;
    int64_t lastPing = 0;
    int64_t lastService = 0;
    int32_t pickedInstance = -1;
    bool pickButtonState = false;
    struct Message {
        uint16_t kind;
        std::string text;
    };
    std::vector<Message> queue;
    bool queueOverflow = false;
    std::string capture;
    bool captureCreated = false;
    std::vector<float> samples;  // newer data files
    double sampleSum = 0;        // older ones
    int32_t sampleCount = 0;
    std::string pendingErrorText;
    bool hasPendingError = false;
    int32_t variableIdLimit = 0;
    const std::vector<std::string>* evaluationStrings = nullptr;
    int32_t evaluating = 0;  // evaluations under way: a breakpoint inside one does not pause
};
DebuggerState& Debug_State();

constexpr size_t kDebugQueueLimit = 4096;
constexpr size_t kDebugCaptureBytes = 32768;
constexpr size_t kDebugSampleLimit = 128;
