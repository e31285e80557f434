// Framed packets over loopback: the engine's client socket sends with network_send_packet, its raw
// server cuts them in Network_Process and the async stage delivers each as a networking event with
// its own buffer. Against bare send and recv of the same framed bytes on a plain socket pair, in the
// same run. Batches of 32 packets of 64 B and of 16 KiB.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "files/buffer_table.h"
#include "net/net_entry.h"
#include "net/network_services.h"
#include "net/socket_table.h"

namespace {

// Times framed packets through the engine's sockets and the same load through bare ones, both ends
// on one thread. The engine side calls the network built-ins by name, then pumps Network_Process
// and AsyncRequest_ProcessAll in that order until CountEvent, set as the async dispatcher, has
// raised g_delivered to the batch's target. The bare side reads until a batch's bytes are in. Both
// report packets and payload bytes, so their rates compare directly.
constexpr int kBatch = 32;
// The connect event counts here as well as the packets, so the engine benchmark waits for it
// before timing starts.
int64_t g_delivered = 0;

void CountEvent(int32_t subtype) {
    if (subtype == 68) ++g_delivered;
}

// A built-in looked up by name once, as compiled game code resolves its calls when it loads.
BuiltinFn Native(const char* name) {
    int32_t index = -1;
    // An unknown name stops the run with that name as the message, instead of leaving a null
    // function to be called.
    if (!Builtin_FindId(name, &index)) throw std::runtime_error(name);
    BuiltinFn fn = nullptr;
    Builtin_GetInfo(index, nullptr, &fn, nullptr);
    return fn;
}

// Takes the arguments by reference so that the timed loop can reuse one vector. The returned
// number has meaning only for built-ins that give a real.
double Call(BuiltinFn fn, std::vector<RValue>& args) {
    RValue result;
    RValue_InitUndefined(result);
    fn(result, nullptr, nullptr, int(args.size()), args.data());
    return result.real;
}

// Looks the name up on every call, so it serves setup and teardown; the timed loop uses Call with
// a function found beforehand.
double CallNative(const char* name, std::vector<RValue> args) {
    return Call(Native(name), args);
}
RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Text(const char* t) {
    RValue r;
    RValue_FromText(r, t);
    return r;
}

int LoopbackPort(int fd) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    return ntohs(sa.sin_port);
}

// Binding to port 0 makes the kernel pick a free port; the socket is closed again so that the
// server can bind to that number.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    const int port = LoopbackPort(s);
    close(s);
    return port;
}

void BM_EngineFramed(benchmark::State& state) {
    const int32_t size = int32_t(state.range(0));
    static bool registered = false;
    // The library enters this function repeatedly, for each size and while it settles the
    // iteration count, but the built-ins are registered once per process.
    if (!registered) {
        Network_RegisterFunctions();
        registered = true;
    }
    // Set before connecting, or the connect event awaited below would not be counted.
    AsyncEvent_SetDispatcher(CountEvent);
    const int port = FreePort();
    const double server = CallNative("network_create_server_raw", {Real(0), Real(port), Real(4)});
    const double client = CallNative("network_create_socket", {Real(0)});
    if (CallNative("network_connect_raw", {Real(client), Text("127.0.0.1"), Real(port)}) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    g_delivered = 0;
    while (g_delivered < 1) {  // the server's connect event
        Network_Process();
        AsyncRequest_ProcessAll();
    }
    const int32_t buffer = Buffer_Create(size, 0, 1);
    std::memset(Buffer_Get(buffer)->Data(), 0x5A, size_t(size));
    std::vector<RValue> send = {Real(client), Real(buffer), Real(size)};
    const BuiltinFn sendPacket = Native("network_send_packet");
    for (auto _ : state) {
        // Relative to the current count: from 1 after the connect, the first batch waits for 33
        // and the next for 65.
        const int64_t target = g_delivered + kBatch;
        for (int i = 0; i < kBatch; ++i) Call(sendPacket, send);
        while (g_delivered < target) {
            Network_Process();
            AsyncRequest_ProcessAll();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
    Buffer_Delete(buffer);
    CallNative("network_destroy", {Real(client)});
    CallNative("network_destroy", {Real(server)});
    // One more pass while the dispatcher is still set, so that events left by the closing are
    // handled here.
    Network_Process();
    AsyncRequest_ProcessAll();
    AsyncEvent_SetDispatcher(nullptr);
}
BENCHMARK(BM_EngineFramed)->Arg(64)->Arg(16384);

void BM_BareSendRecv(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    listen(listener, 1);
    // The address still holds port 0 from the bind, so the port actually given is filled in before
    // connecting.
    sa.sin_port = htons(uint16_t(LoopbackPort(listener)));
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen backlog, so this returns before accept
    // is called and one thread can hold both ends.
    connect(sender, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    const int receiver = accept(listener, nullptr, nullptr);
    const int one = 1;
    // Without this, small packets could be held back until earlier data is acknowledged.
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Twelve header bytes precede the payload: 64 B makes a packet of 76 and a batch of 2,432.
    std::vector<uint8_t> packet(12 + size, 0x5A);
    const uint32_t header[3] = {0xDEADC0DEu, 12, uint32_t(size)};
    std::memcpy(packet.data(), header, 12);
    std::vector<uint8_t> in(packet.size() * kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) send(sender, packet.data(), packet.size(), MSG_NOSIGNAL);
        size_t got = 0;
        // TCP keeps no packet boundaries, so one recv may return part of a packet or several;
        // reading goes on from the bytes already in.
        while (got < in.size()) {
            const ssize_t n = recv(receiver, in.data() + got, in.size() - got, 0);
            if (n <= 0) break;
            got += size_t(n);
        }
        benchmark::DoNotOptimize(in.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(size));
    close(sender);
    close(receiver);
    close(listener);
}
BENCHMARK(BM_BareSendRecv)->Arg(64)->Arg(16384);

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmarks run, as they create engine values and buffers.
    MemoryManager_Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
