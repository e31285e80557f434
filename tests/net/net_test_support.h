// What the networking tests share: a fixture that registers the network built-ins once and calls
// them by name, records the networking async events the frame's async stage delivers (with a copy
// of each data buffer), captures console lines and raised errors, and a raw peer on 127.0.0.1 for
// the cases that need a foreign or misbehaving one.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collections/async_load.h"
#include "collections/ds_map.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/async_request.h"
#include "files/buffer_table.h"
#include "net/net_entry.h"
#include "net/network_services.h"
#include "net/rely_udp.h"
#include "net/socket_table.h"
#include "runner/compiled_game_support.h"

struct NetEvent {
    std::map<std::string, std::string> values;
    std::string payload;  // the data event's buffer, copied during delivery

    double Num(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? -999 : std::stod(it->second);
    }
    std::string Str(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? "<none>" : it->second;
    }
    bool Has(const std::string& key) const { return values.count(key) != 0; }
};

inline std::vector<NetEvent>& RecordedEvents() {
    static std::vector<NetEvent> events;
    return events;
}

inline void RecordNetEvent(int32_t subtype) {
    if (subtype != 68) return;
    NetEvent event;
    CDS_Map* map = DsMap_Find(AsyncEvent_CurrentMap());
    if (map == nullptr) return;
    for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e)) {
        const std::string key = e->key.str->text;
        std::string value;
        if (RValue_Kind(e->value) == VALUE_STRING) {
            value = e->value.str->text;
        } else {
            char text[32];
            std::snprintf(text, sizeof(text), "%.17g", e->value.real);
            value = text;
        }
        event.values[key] = value;
    }
    if (event.Has("buffer")) {
        IBuffer* buffer = Buffer_Get(int32_t(event.Num("buffer")));
        if (buffer != nullptr)
            event.payload.assign(reinterpret_cast<const char*>(buffer->Data()), size_t(event.Num("size")));
    }
    RecordedEvents().push_back(std::move(event));
}

inline std::vector<std::string>& CapturedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline std::vector<std::string>& RaisedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

class NetTest : public testing::Test {
protected:
    void SetUp() override {
        // A game run earlier in the program frees the built-ins at its end: register them again then.
        int32_t id = -1;
        if (!Builtin_FindId("network_create_socket", &id)) Network_RegisterFunctions();
        Network_FreeAllSockets();
        RelyUDP_Reset();
        Network_Config() = NetworkConfig{};
        RecordedEvents().clear();
        CapturedLines().clear();
        RaisedErrors().clear();
        AsyncEvent_SetDispatcher(RecordNetEvent);
        Console_EnableDebugConsole(true);
        Console_SetCapture([](const char* text) {
            static std::mutex lock;
            std::lock_guard<std::mutex> hold(lock);
            CapturedLines().emplace_back(text);
        });
        m_previousHandler = Error_SetHandler([](const char* text) { RaisedErrors().emplace_back(text); });
    }
    void TearDown() override {
        Network_FreeAllSockets();
        AsyncRequest_ProcessAll();  // delivers (and frees) what is still queued
        EXPECT_EQ(Network_SlotsInUse(), 0);
        AsyncEvent_SetDispatcher(nullptr);
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        Error_SetHandler(m_previousHandler);
    }

    static double Call(const char* name, std::vector<RValue> args) { return CallBuiltinReal(nullptr, name, std::move(args)); }
    static RValue R(double v) { return ScriptReal(v); }
    static RValue T(const char* t) { return ScriptText(t); }

    // A buffer holding the bytes (deleted at the end of the test program's run is not needed: tests
    // delete what they make).
    static int32_t BufferOf(const std::string& bytes) {
        const int32_t index = Buffer_Create(int32_t(bytes.size()), 0, 1);
        if (!bytes.empty()) std::memcpy(Buffer_Get(index)->Data(), bytes.data(), bytes.size());
        return index;
    }

    // One frame of networking: the socket step, then the async stage.
    static void Frame() {
        Network_Process();
        AsyncRequest_ProcessAll();
    }
    // Frames until the condition holds (at most limit frames, a fifth of a millisecond apart).
    static bool FramesUntil(const std::function<bool()>& done, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    static std::vector<NetEvent> EventsOfType(int type) {
        std::vector<NetEvent> out;
        for (const NetEvent& e : RecordedEvents())
            if (e.Num("type") == type) out.push_back(e);
        return out;
    }
    static int Logged(const std::string& text) {
        int count = 0;
        for (const std::string& line : CapturedLines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    static std::string Log() {
        std::string all;
        for (const std::string& line : CapturedLines()) all += line;
        return all;
    }

private:
    ScriptErrorHandler m_previousHandler = nullptr;
};

// 32-bit words as the little-endian bytes of a packet.
inline std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out += char(w >> (8 * b));
    return out;
}

// A port nobody listens on right now (the kernel's pick for a socket of that type).
inline int FreePort(int type = SOCK_STREAM) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    socklen_t length = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length);
    close(s);
    return ntohs(sa.sin_port);
}

// A raw TCP peer: a plain socket connected to 127.0.0.1, or listening there.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connect(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = Loopback(port);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
    }
    // Listens on a kernel-chosen port; answers it.
    int Listen() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = Loopback(0);
        bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(m_listen, 16);
        socklen_t length = sizeof(sa);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &length);
        return ntohs(sa.sin_port);
    }
    // Accepts one connection (replacing the previous one).
    bool Accept(int timeoutMillis = 5000) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, timeoutMillis) <= 0) return false;
        if (m_fd >= 0) close(m_fd);
        m_fd = accept(m_listen, nullptr, nullptr);
        return m_fd >= 0;
    }
    bool Send(const std::string& bytes) {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until n bytes came or the time ran out.
    std::string Read(size_t n, int timeoutMillis = 3000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char chunk[4096];
            const ssize_t got = recv(m_fd, chunk, std::min(sizeof(chunk), n - out.size()), 0);
            if (got <= 0) break;
            out.append(chunk, size_t(got));
        }
        return out;
    }
    // True when the peer closed the connection within the time.
    bool ClosedByPeer(int timeoutMillis = 3000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMillis) <= 0) return false;
        char c;
        return recv(m_fd, &c, 1, MSG_PEEK) <= 0;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        if (m_listen >= 0) close(m_listen);
        m_fd = m_listen = -1;
    }
    int fd() const { return m_fd; }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        return sa;
    }
    int m_fd = -1;
    int m_listen = -1;
};
