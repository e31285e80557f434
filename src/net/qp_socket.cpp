/*
 * Carries one network connection from opening to closing: it connects, runs the framed handshake,
 * cuts incoming bytes into packets, posts them as events and sends packets, datagrams and
 * WebSocket frames. A connection attempt either finishes inside ConnectWrap or, with asyncConnect
 * set, is moved on by Tick until a result event is posted. Received streams pass from ReadStream
 * through CutAndDeliver to the owning server or straight to DeliverData, and end in DeliverBlock
 * as a buffer plus an event. The reassembly store and the scatter reader keep unfinished packets
 * between reads, so bytes must reach the cutter in arrival order.
 */
#include "net/qp_socket.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/base/console.h"
#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "net/network_events.h"
#include "net/qp_server.h"
#include "net/rely_udp.h"
#include "net/socket_table.h"
#include "net/websocket_client.h"
#include "platform/os/os_clock.h"

// The handshake compares this byte for byte over the full array size, so both ends must hold the
// same text. The literal has 17 characters and C++ requires room for its terminating zero, which
// means at least one zero byte is part of the comparison too.
const char kHandshakeGreeting[kHandshakeGreetingSize] = "QPNET:HELLO:V0001";

namespace {

NetworkConfig& Config() {
    return Network_Config();
}

// A stream's receive buffer grows by at least this much, doubling after that; one pass of reads
// stops once the buffer holds this limit.
constexpr size_t kReceiveGrowStep = 16384;
constexpr size_t kReadPassLimit = size_t(4) << 20;

// One send of what is left of a header and then a body (none when bodyCount is 0) once `sent` bytes
// of them have gone.
int64_t SendStep(NetHandle handle, const uint8_t* bytes, size_t count, const uint8_t* body, size_t bodyCount,
                 size_t sent, int flags) {
    // The cursor `sent` runs over header and body as if they were joined. With a 12-byte header, a
    // 2000-byte body and 512 bytes gone, the next send starts at body + 500 with 1500 bytes left;
    // with 5 gone, the last 7 header bytes and the body are gathered.
    const size_t total = count + bodyCount;
    return sent >= count   ? Net_Send(handle, body + (sent - count), total - sent, flags)
           : bodyCount > 0 ? Net_SendTwo(handle, bytes + sent, count - sent, body, bodyCount, flags)
                           : Net_Send(handle, bytes + sent, count - sent, flags);
}

// Goes on from the first send's result until every byte of the header and body is sent, waiting for
// room up to the write timeout at each stall (non-blocking handles would otherwise cut a packet
// short and break the stream). The bytes sent, or -1 when none could be (callers never send 0 bytes
// through here).
int64_t SendOn(NetHandle handle, const uint8_t* bytes, size_t count, int flags, int32_t waitMillis,
               const uint8_t* body, size_t bodyCount, int64_t first) {
    // The first send is made by the caller, so its result, even a failure, enters the loop as the
    // first `n`. Only a would-block error followed by a writable handle leads to another try; a
    // result of 0, another error or an expired wait ends the loop.
    const size_t total = count + bodyCount;
    size_t sent = 0;
    for (int64_t n = first;; n = SendStep(handle, bytes, count, body, bodyCount, sent, flags)) {
        if (n > 0) {
            sent += size_t(n);
        } else if (!(n < 0 && Net_LastError() == kNetErrWouldBlock &&
                     Net_PollWritable(handle, std::max(waitMillis, 1000)) > 0)) {
            break;
        }
        if (sent >= total) break;
    }
    // A failure after some bytes have gone returns the short count and not -1, so a caller that
    // needs the whole packet has to compare the result with the length it asked for.
    if (sent == 0) return -1;
    return int64_t(sent);
}

// Sends a header and then a body as one stream of bytes, waiting while the socket's buffer is full;
// the bytes sent, or -1 when none were.
int64_t SendAll(NetHandle handle, const uint8_t* bytes, size_t count, int flags, int32_t waitMillis,
                const uint8_t* body = nullptr, size_t bodyCount = 0) {
    // SendOn would take a send of 0 bytes for a failure, so an empty request is answered here.
    if (count + bodyCount == 0) return 0;
    return SendOn(handle, bytes, count, flags, waitMillis, body, bodyCount,
                  SendStep(handle, bytes, count, body, bodyCount, 0, flags));
}

}  // namespace

qpSocket::qpSocket(int32_t socketKind) : kind(socketKind) {}

// An accepted client starts with a 4096-byte receive buffer, while the other constructor does not
// size one. ReadStream reads no plain stream into an empty buffer, and ReadDatagrams sizes its
// own.
qpSocket::qpSocket(int32_t socketKind, NetHandle accepted, qpServer* owner)
    : handle(accepted), kind(socketKind), receiveBuffer(4096), owningServer(owner) {}

// The socket owns its cached address value, its WebSocket client and both handles. The value is
// counted, so it is released and not merely forgotten.
qpSocket::~qpSocket() {
    RValue_ReleaseIfCounted(m_addressValue);
    delete webSocketClient;
    Net_Close(handle);
    Net_Close(broadcastHandle);
}

// ---- connecting

int32_t ConnectWrap(qpSocket* socket, const char* url, int32_t port, bool framed) {
    NetworkConfig& config = Config();
    // These fields are set before any connecting starts, because Tick and the handshake read them
    // later: `framed` decides whether a handshake follows the connection, and connectStart is
    // where the timeout is counted from.
    socket->framed = framed;
    socket->handshakeWanted = framed;
    socket->connectStart = Platform_TimeMicros();
    if (Socket_IsWebSocketKind(socket->kind)) {
        WebSocketURL parsed;
        std::string error;
        if (!WebSocketURL_Parse(url, socket->kind == eSocketType_wss, &parsed, &error)) {
            DebugConsole().Output("Unable to parse WebSocket URL '%s'\n", url != nullptr ? url : "");
            return -1;
        }
        if (socket->kind == eSocketType_wss && parsed.secure == 0) {
            DebugConsole().Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                                  url);
            parsed.secure = 1;
            // Only port 80 is changed with the upgrade to a secure address; a URL naming port 8080
            // keeps it. A port argument from 1 to 65535 is applied afterwards and overrides either
            // one.
            if (parsed.port == 80) parsed.port = 443;
        }
        if (port > 0 && port <= 65535) parsed.port = uint16_t(port);
        socket->webSocketUrl = parsed;
        // A socket can be connected again, and it owns the client of its earlier attempt, which
        // has to go before the pointer is replaced.
        delete socket->webSocketClient;
        socket->webSocketClient = new WinHTTPWebSocketClient(
            socket->id, parsed, socket->webSocketProtocol.empty() ? nullptr : socket->webSocketProtocol.c_str());
        socket->webSocketConnectPending = true;
    } else {
        const int32_t result = socket->Connect(url, port);
        if (result != 0) {
            DebugConsole().Output("Socket ConnectWrap failed error:%d\n", result);
            // Callers get 0 for success and a negative number for failure, so a positive system
            // result is turned into -1.
            return result > 0 ? -1 : result;
        }
    }
    // From here the attempt belongs to Tick: 0 only means that it has begun, and the outcome
    // arrives as a connect result event.
    if (config.asyncConnect) {
        DebugConsole().Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                              framed ? 1 : 0, socket->id);
        return 0;
    }
    if (socket->webSocketClient != nullptr) {
        DebugConsole().Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", socket->id,
                              socket->webSocketUrl.host.c_str());
        int32_t outcome = 0;
        // The wait is cut into slices of 50 ms so that this program's own servers are polled in
        // between. Without that, connecting to a server in the same program would stall, since
        // this loop holds up the caller that would otherwise serve it.
        while (outcome == 0) {
            if (Platform_TimeMicros() >= socket->connectStart + int64_t(config.connectTimeoutMillis) * 1000) break;
            outcome = socket->webSocketClient->WaitForConnection(50);
            Network_PollServers();
        }
        // Cleared on success as well as failure, or a later Tick would take the finished attempt
        // for an open one and post a result event for it.
        socket->webSocketConnectPending = false;
        if (outcome != 1) {
            delete socket->webSocketClient;
            socket->webSocketClient = nullptr;
            return -1;
        }
    }
    if (framed) {
        // The handshake is stepped to its end here: 0 is failure, 1 is still waiting and 2 is
        // done. Servers are polled between steps for the same reason as above, since the greeting
        // may have to come from one of them.
        socket->handshakeState = 0;
        for (;;) {
            const int32_t step = socket->ProcessCVNHandshake();
            if (step == 0) {
                delete socket->webSocketClient;
                socket->webSocketClient = nullptr;
                socket->webSocketConnectPending = false;
                socket->Close();
                return -1;
            }
            if (step == 2) break;
            Network_PollServers();
            // Wait a little between looks (a fake clock moves on with it, so the timeout stays testable).
            Platform_SleepMicros(1000, false);
        }
    }
    DebugConsole().Output("Socket(%d): Synchronous connection completed\n", socket->id);
    return 0;
}

// Returns 0 when connected, or when an asynchronous attempt is under way, and nonzero on failure.
// The resolved dotted address is stored rather than the name, so later events report an IP. An
// existing handle is reused, and one is opened only when there is none.
int32_t qpSocket::Connect(const char* host, int32_t toPort) {
    uint32_t ip = 0;
    if (!Winsock_ResolveAddress(host, &ip)) return -1;
    address = Net_DottedText(ip);
    port = toPort;
    if (handle == kNetInvalidHandle) {
        handle = Net_OpenTcp();
        if (handle == kNetInvalidHandle) return -1;
    }
    Net_SetNoDelay(handle, true);
    // Linger on with a time of 0 makes closing reset the connection at once: unsent data is
    // discarded and the local port does not stay in TIME_WAIT.
    if (Net_SetLinger(handle, true, 0) != 0)
        DebugConsole().Output("Error (0x%08x): Could not set socket option\n", unsigned(Net_LastError()));
    // This must come before Net_Connect. On a blocking handle the call would wait for the system's
    // own connect timeout and the configured one would have no effect.
    if (Net_SetNonBlocking(handle, true) != 0)
        DebugConsole().Output("ioctlsocket failed with error: %ld\n", long(Net_LastError()));
    bool wouldBlock = false;
    const NetAddress target{ip, uint16_t(toPort)};
    const int result = Net_Connect(handle, target, &wouldBlock);
    // Would-block is the normal answer of a non-blocking connect and means that the attempt is in
    // progress; other errors end it here.
    if (result != 0 && !wouldBlock) {
        DebugConsole().Output("Error (0x%8x): Could not set socket option\n", unsigned(Net_LastError()));
        Close();
        return result;
    }
    if (Config().asyncConnect) {
        connectPending = true;
        connectStart = Platform_TimeMicros();
        return 0;
    }
    // A handle becomes writable when the attempt has finished, which includes some failures, so
    // the pending error has to be read before the connection counts as made. On success the handle
    // goes back to blocking mode for synchronous use.
    if (Net_PollWritable(handle, Config().connectTimeoutMillis) == 1) {
        if (Net_PendingError(handle) == 0) {
            Net_SetNonBlocking(handle, false);
            return 0;
        }
        DebugConsole().Output("Socket error connecting\n");
    } else {
        DebugConsole().Output("Socket timeout connecting\n");
    }
    Close();
    return -1;
}

// Moves an asynchronous attempt on without waiting. The stages follow one another within a single
// call: a TCP connection found complete here sets handshakePending and takes its first handshake
// step below. A connect result event is posted once per attempt, after the pending flag of the
// last stage is settled.
void qpSocket::Tick() {
    if (!connectPending && !webSocketConnectPending && !handshakePending) return;  // nothing under way
    const int64_t now = Platform_TimeMicros();
    // The clock is in microseconds and the setting in milliseconds: with a timeout of 5000, an
    // attempt is in time up to and including 5,000,000 microseconds after connectStart.
    const bool inTime = int64_t(Config().connectTimeoutMillis) * 1000 >= now - connectStart;
    if (connectPending) {
        const int32_t state = PollConnected();
        if (state == 0 && inTime) return;
        // State 0 gets this far only when time has run out, since the line above returns while
        // there is some left. Both failures share the cleanup, and the handle is closed before the
        // event is posted.
        if (state == 0 || state == -1) {
            if (state == 0)
                DebugConsole().Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", id,
                                      static_cast<long long>(connectStart), static_cast<long long>(now));
            connectPending = false;
            Close();
            Network_PostConnectResultEvent(id, false);
            return;
        }
        connectPending = false;
        // A framed socket is not reported as connected yet. Its result event waits for the
        // handshake, while an unframed one is ready for use as soon as the connection stands.
        if (framed) {
            handshakeState = 0;
            handshakePending = true;
        } else {
            Network_PostConnectResultEvent(id, true);
        }
    }
    if (webSocketConnectPending && webSocketClient != nullptr) {
        const int32_t state = webSocketClient->GetState();
        if (state == 0 && !inTime) {
            DebugConsole().Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", id,
                                  static_cast<long long>(connectStart), static_cast<long long>(now));
        }
        // State 2 is a failed attempt and state 0 one still open. An attempt that completed late
        // is still accepted, because the timeout is only looked at while the state is 0.
        if (state == 2 || (state == 0 && !inTime)) {
            delete webSocketClient;
            webSocketClient = nullptr;
            webSocketConnectPending = false;
            Network_PostConnectResultEvent(id, false);
            return;
        }
        if (state == 1) {
            webSocketConnectPending = false;
            if (framed) {
                handshakeState = 0;
                handshakePending = true;
            } else {
                Network_PostConnectResultEvent(id, true);
            }
        }
    }
    if (handshakePending) {
        const int32_t step = ProcessCVNHandshake();
        if (step == 0) {
            delete webSocketClient;
            webSocketClient = nullptr;
            Close();
            handshakePending = false;
            Network_PostConnectResultEvent(id, false);
        } else if (step == 2) {
            handshakePending = false;
            Network_PostConnectResultEvent(id, true);
        }
    }
}

void qpSocket::SendReply() {
    // The reply is four little-endian 32-bit words at offsets 0, 4, 8 and 12: two signature words,
    // the size of the reply itself and a zero.
    uint8_t reply[kHandshakeReplySize];
    PutLittleEndian<uint32_t>(reply, kHandshakeReplyA);
    PutLittleEndian<uint32_t>(reply + 4, kHandshakeReplyB);
    PutLittleEndian<uint32_t>(reply + 8, uint32_t(kHandshakeReplySize));
    PutLittleEndian<uint32_t>(reply + 12, 0);
    // The same bytes take one of three routes: as a binary message through this socket's own
    // WebSocket client, as a WebSocket frame written here for a server's client, or bare on a
    // plain stream.
    if (webSocketClient != nullptr) {
        webSocketClient->Send(reply, sizeof(reply), false);
    } else if (owningServer != nullptr && Socket_IsWebSocketKind(kind)) {
        SendWebSocket(reply, sizeof(reply), false, false);
    } else {
        SendAll(handle, reply, sizeof(reply), flags, writeTimeout);
    }
}

// One step of the client's side of the handshake: 0 is failure, 1 is call again and 2 is finished.
// State 0 starts the clock, state 1 waits for the greeting and answers it, and state 3 waits for
// the server's verdict. Nothing here blocks for input, so the caller sets the pace.
int32_t qpSocket::ProcessCVNHandshake() {
    const int64_t now = Platform_TimeMicros();
    const int64_t timeout = Config().connectTimeoutMillis;
    switch (handshakeState) {
        case 0:
            handshakeStart = now;
            if (handshakeWanted) {
                DebugConsole().Output("Starting CVN handshake for socket(%d) at t=%lld\n", id,
                                      static_cast<long long>(now));
                handshakeState = 1;
                return 1;
            }
            DebugConsole().Output("ProcessCVNHandshake shouldn't happen %d\n", id);
            return 2;
        case 1: {
            uint8_t greeting[kHandshakeGreetingSize];
            const int32_t read = ReadExact(greeting, sizeof(greeting));
            if (read == 2) {
                if (std::memcmp(greeting, kHandshakeGreeting, sizeof(greeting)) != 0) {
                    DebugConsole().Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", id);
                    return 0;
                }
                SendReply();
                DebugConsole().Output("Socket(%d): Handshake step 1 completed.\n", id);
                // The second step gets a full timeout of its own. The new start is taken after
                // `now`, so the check further down sees a difference of zero or less and cannot
                // expire in the call that finished step 1.
                handshakeStart = Platform_TimeMicros();
                handshakeState = 3;
            } else if (read == 0) {
                DebugConsole().Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", id);
                return 0;
            }
            // The division drops the fraction of a millisecond: with a timeout of 5000 the step
            // fails once 5001 whole milliseconds have passed.
            if ((now - handshakeStart) / 1000 > timeout) {
                DebugConsole().Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", id,
                                      static_cast<long long>(handshakeStart), static_cast<long long>(now));
                return 0;
            }
            return 1;
        }
        case 3: {
            uint8_t answer[kHandshakeAnswerSize];
            const int32_t read = ReadExact(answer, sizeof(answer));
            if (read == 2) {
                const uint32_t c = GetLittleEndian<uint32_t>(answer);
                const uint32_t d = GetLittleEndian<uint32_t>(answer + 4);
                const uint32_t size = GetLittleEndian<uint32_t>(answer + 8);
                // Both signatures and the size the server wrote into its answer must match; one
                // wrong word fails the handshake.
                if (c == kHandshakeAnswerC && d == kHandshakeAnswerD && size == kHandshakeAnswerSize) {
                    DebugConsole().Output("ProcessCVNHandshakeData2 returning true %d\n", id);
                    DebugConsole().Output("Socket(%d): Handshake completed.\n", id);
                    return 2;
                }
                DebugConsole().Output("ProcessCVNHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(c),
                                      int32_t(d), int32_t(size));
                DebugConsole().Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
                return 0;
            }
            if (read == 0) {
                DebugConsole().Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
                return 0;
            }
            if ((now - handshakeStart) / 1000 > timeout) {
                DebugConsole().Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", id,
                                      static_cast<long long>(handshakeStart), static_cast<long long>(now));
                return 0;
            }
            return 1;
        }
        default:
            return 1;
    }
}

// Returns 2 when exactly n bytes were read, 1 when they are not all there yet and 0 when they
// cannot come. Nothing is taken from a stream before all n bytes are waiting, so a caller can
// repeat the call without keeping a partial read.
int32_t qpSocket::ReadExact(uint8_t* bytes, size_t n) {
    if (webSocketClient != nullptr) {
        const uint8_t* message = nullptr;
        size_t length = 0;
        bool text = false;
        if (!webSocketClient->Receive(&message, &length, &text)) return 1;
        // WebSocket messages keep their boundaries, so one of another length is not the expected
        // handshake part and fails at once instead of being joined with the next.
        if (length != n) return 0;
        std::memcpy(bytes, message, n);
        return 2;
    }
    if (handle == kNetInvalidHandle) return 0;
    const int64_t available = BytesAvailable();
    if (available < int64_t(n)) {
        // A server that refused the connection says goodbye and closes; a closed peer reads as
        // readable with nothing waiting. Either ends the wait at once.
        const size_t goodbye = std::strlen(kHandshakeGoodbye);
        if (available >= int64_t(goodbye)) {
            uint8_t head[8];
            // Peeking leaves the bytes queued, so if they are not the goodbye they are still there
            // as the start of the awaited data. The text has to fit the 8 bytes of `head`.
            if (Net_Receive(handle, head, goodbye, kNetPeek) == int64_t(goodbye) &&
                std::memcmp(head, kHandshakeGoodbye, goodbye) == 0)
                return 0;
        }
        if (available <= 0) {
            bool ready = false;
            // The count is asked for again after the poll, because data may have arrived since the
            // first look; readable with a count still at zero means that the peer has closed.
            if (Net_PollReadable(&handle, 1, &ready, 0) > 0 && ready && BytesAvailable() <= 0) return 0;
        }
        return 1;
    }
    return Recv(bytes, n, 0) == int64_t(n) ? 2 : 0;
}

// ---- receiving

bool qpSocket::ReadStream(qpServer* server) {
    // The result tells whether this call took in anything: false means that nothing was read,
    // whether the stream was quiet, closed or without a handle.
    if (Socket_IsWebSocketKind(kind) && owningServer == nullptr) {
        // WebSocket clients take whole messages from their client.
        if (webSocketClient == nullptr) return false;
        const uint8_t* message = nullptr;
        size_t length = 0;
        bool text = false;
        bool any = false;
        while (webSocketClient->Receive(&message, &length, &text)) {
            any = true;
            std::vector<uint8_t> joined;
            if (!reassembly.Empty()) {
                // The swap empties the store and moves the earlier part into `joined`, which must
                // outlive the delivery below because `message` then points into it.
                joined.swap(reassembly.bytes);
                joined.insert(joined.end(), message, message + length);
                message = joined.data();
                length = joined.size();
            }
            if (length == 0) {
                DebugConsole().Output("Got a WebSocket message, but UnpackCVN() didn't like it, dropping!\n");
                continue;
            }
            const int64_t packet = Packet_FramedLength(message, length);
            // A framed packet can span several messages. If it needs 300 bytes and this message
            // has 200, they are stored, and the next message's 100 complete it. A message that is
            // not framed is delivered at its full length.
            if (packet > int64_t(length)) {
                reassembly.Store(message, length);
                DebugConsole().Output("Got a WebSocket message, but UnpackCVN() didn't like it, dropping!\n");
                continue;
            }
            DeliverData(packet > 0 ? size_t(packet) : length, message, text ? kMessageTypeText : kMessageTypeBinary);
        }
        return any;
    }
    if (handle == kNetInvalidHandle || receiveBuffer.empty()) return false;
    // Packets of the length the stream has been carrying are received straight into the blocks
    // their buffers take over, as long as the reads keep filling every place prepared.
    size_t scattered = 0;
    bool more = true;
    while (more && ScatterFits(server)) {
        const int64_t got = ReadScattered(server, &more);
        // Nothing more to read is not a failure when an earlier round of this loop already
        // delivered packets, so the total decides the result.
        if (got <= 0) return scattered > 0;
        scattered += size_t(got);
        // A delivery may have asked for this client to go, and then no further bytes of it are
        // read.
        if (dropRequested || disconnectRequested) return true;
    }
    // The last scattered read did not fill its places, so the stream is drained for now and a
    // plain read would find nothing.
    if (!more) return true;
    // A packet part a scattered read kept goes to the cutter ahead of what the plain reads bring.
    if (scatter.Holding())
        scatter.Release([this, server](const uint8_t* bytes, size_t count) {
            CutAndDeliver(server, bytes, count, kMessageTypeNone);
        });
    // Reads without asking first how much is waiting: a read that does not wait takes what is there.
    // One that fills the buffer's room is followed by another into a larger buffer, until a read
    // comes back short (the stream is drained for now), finds nothing, or the pass reaches its limit
    // (what is left waits for the next frame).
    size_t total = 0;
    for (;;) {
        if (total == receiveBuffer.size()) {
            if (total >= kReadPassLimit) break;
            // A buffer of 4096 grows to 20480 first, since the step is larger than its size, and
            // then doubles to 40960, 81920 and so on. The limit is tested only when the buffer is
            // full, so a pass can end somewhat above it. The buffer keeps its size for later
            // passes.
            receiveBuffer.resize(total + std::max<size_t>(total, kReceiveGrowStep));
        }
        const size_t room = receiveBuffer.size() - total;
        const int64_t got = Recv(receiveBuffer.data() + total, room, kNetDontWait);
        if (got <= 0) break;
        total += size_t(got);
        if (size_t(got) < room) break;
    }
    if (total == 0) return scattered > 0;
    // Until the upgrade request is answered, a WebSocket client sends plain HTTP text, which takes
    // the cutter's path below to the server. Frames are decoded only after that.
    if (kind == eSocketType_ws && owningServer != nullptr && clientState != kClientAwaitUpgrade) {
        // The decoder unmasks in place: hand it a copy of the read.
        const std::vector<uint8_t> bytes(receiveBuffer.data(), receiveBuffer.data() + total);
        DecodeWebSocketFrames(server, bytes.data(), bytes.size());
        return true;
    }
    CutAndDeliver(server, receiveBuffer.data(), total, kMessageTypeNone);
    return true;
}

void qpSocket::DecodeWebSocketFrames(qpServer* server, const uint8_t* bytes, size_t count) {
    // The callbacks capture this call's locals by reference, so the sink is good only for the one
    // WebSocket_Decode call below. The decoder's state lives in the member `frames` and so carries
    // over from read to read.
    WebSocketDecodeSink sink;
    sink.message = [&](const uint8_t* message, size_t length, bool text) {
        CutAndDeliver(server, message, length, text ? kMessageTypeText : kMessageTypeBinary);
        // False tells the decoder to stop, so that messages behind the one that got the client
        // dropped are not delivered.
        return !dropRequested && !disconnectRequested;
    };
    sink.ping = [&](const uint8_t* payload, size_t length) {
        // A pong returns the payload of the ping unchanged, which is how the peer matches the two.
        const std::vector<uint8_t> pong = WebSocket_Frame(payload, length, kWsOpPong);
        SendAll(handle, pong.data(), pong.size(), flags, writeTimeout);
    };
    const WebSocketDecodeResult result =
        WebSocket_Decode(frames, bytes, count, Config().maxWebSocketMessage, id, sink);
    if (result == WebSocketDecodeResult::kTooBig || result == WebSocketDecodeResult::kBadControl) {
        const uint16_t code = result == WebSocketDecodeResult::kTooBig ? kWsCloseTooBig : kWsCloseProtocolError;
        // The close status is sent with its high byte first: 1009 becomes 0x03 and 0xF1.
        const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
        const std::vector<uint8_t> close = WebSocket_Frame(status, 2, kWsOpClose);
        SendAll(handle, close.data(), close.size(), flags, writeTimeout);
        DebugConsole().Output("Socket(%d): WebSocket %s, closing (code %d).\n", id,
                              code == kWsCloseTooBig ? "message over the size limit" : "control frame invalid",
                              int(code));
        // The handle is only marked and not closed here, because the server still has it in its
        // set and must take it out itself.
        disconnectRequested = true;
    }
}

bool qpSocket::ScatterFits(const qpServer* server) const {
    // Scattered reads put stream bytes straight into payload blocks, so they need a stream on a
    // packet boundary: WebSocket framing or a stored packet part would make the bytes land in the
    // wrong place. Debug mode is excluded because the hex dump happens in DeliverData, which
    // DeliverBlock bypasses.
    if (handle == kNetInvalidHandle || Socket_IsWebSocketKind(kind) || !reassembly.Empty() || Config().debug)
        return false;
    // A server's client takes the plain delivery only once connected (and never a debugger's).
    if (server != nullptr && (clientState != kClientConnected || debuggerClient)) return false;
    return scatter.Ready(Config().maxPacketBytes);
}

int64_t qpSocket::ReadScattered(qpServer* server, bool* filled) {
    // The scatter reader works through three callbacks: one fills the prepared parts without
    // waiting, one delivers a complete payload block, and one sends bytes that did not fit the
    // expected length to the cutter. `filled` tells ReadStream whether another round is
    // worthwhile.
    return scatter.Read(
        [this](const NetBytes* parts, int count) { return Net_ReceiveParts(handle, parts, count, flags | kNetDontWait); },
        receiveBuffer.data(), receiveBuffer.size(),
        [this](uint8_t* block) {
            DeliverBlock(block, scatter.Payload(), kMessageTypeNone);
            return !dropRequested && !disconnectRequested;
        },
        [this, server](const uint8_t* bytes, size_t count) { CutAndDeliver(server, bytes, count, kMessageTypeNone); },
        filled);
}

void qpSocket::CutAndDeliver(qpServer* server, const uint8_t* bytes, size_t count, int32_t messageType) {
    // Packet_Cut joins the bytes with what reassembly holds and calls back for each packet found.
    // With a server the packet goes through RouteData, which sees logins and handshake replies;
    // without one it becomes a data event directly.
    const PacketCutResult result =
        Packet_Cut(reassembly, bytes, count, Config().maxPacketBytes, [&](const uint8_t* packet, size_t length) {
            // A framed packet's length is the one the next reads expect.
            if (length >= kPacketHeaderSize && GetLittleEndian<uint32_t>(packet) == kPacketMagic &&
                GetLittleEndian<uint32_t>(packet + 4) == kPacketHeaderSize)
                scatter.Learn(length - kPacketHeaderSize);
            if (server != nullptr)
                server->RouteData(this, packet, length, messageType);
            else
                DeliverData(length, packet, messageType);
            return !dropRequested && !disconnectRequested;
        });
    if (result == PacketCutResult::kTooLong) {
        DebugConsole().Output("Socket(%d): incoming packet over the size limit (%llu bytes), closing connection\n",
                              id, static_cast<unsigned long long>(Config().maxPacketBytes));
        // The stored part belongs to a packet that will never be completed. A server's client is
        // then only marked for the server to drop, while a socket without a server closes its own
        // handle.
        reassembly.Clear();
        if (owningServer != nullptr)
            disconnectRequested = true;
        else
            Close();
    }
}

void qpSocket::ReadDatagrams() {
    // Reads until no datagram is waiting. The buffer is sized before each read, because whatever
    // does not fit is lost with a datagram: 70000 bytes waiting make it grow from 65536 to 98304.
    if (receiveBuffer.empty()) receiveBuffer.resize(65536);
    for (;;) {
        const int64_t waiting = BytesAvailable();
        if (waiting <= 0) break;
        while (uint64_t(waiting) > receiveBuffer.size()) receiveBuffer.resize(receiveBuffer.size() + 32768);
        // RecvFrom also stores the sender in `address` and `port`, so each datagram is delivered
        // before the next read replaces them.
        const int64_t got = RecvFrom(receiveBuffer.data(), receiveBuffer.size());
        if (got <= 0) break;
        if (reliable) {
            const int32_t start = RelyUDP_Unwrap(id, receiveBuffer.data(), size_t(got), address.c_str(), port);
            // The result is the offset at which the payload starts, or negative when there is
            // nothing to deliver. With 100 bytes received and a start of 12, the event carries 88.
            if (start >= 0) DeliverData(size_t(got) - size_t(start), receiveBuffer.data() + start, kMessageTypeNone);
        } else {
            DeliverData(size_t(got), receiveBuffer.data(), kMessageTypeNone);
        }
    }
}

void qpSocket::DeliverData(size_t length, const uint8_t* bytes, int32_t messageType) {
    if (Config().debug) {
        DebugConsole().Output("RCV : ");
        Console_HexDump(bytes, length);
    }
    // The payload goes from the bytes received straight into the block the event's buffer adopts:
    // one copy, and no clearing of a block that is overwritten at once.
    const uint8_t* payload = nullptr;
    const size_t size = Packet_Payload(bytes, length, &payload);
    // Buffer and event sizes are signed 32-bit numbers, so a payload they cannot express is
    // dropped before the casts.
    if (size > size_t(INT32_MAX)) return;
    if (size == 0) {
        // An empty packet is still an event: it gets a buffer of size 0, created directly because
        // there is no block to hand over.
        const int32_t buffer = Buffer_Create(0, buffer_fixed, 1);
        if (buffer >= 0) Network_PostDataEvent(id, buffer, 0, messageType);
        return;
    }
    auto* block = static_cast<uint8_t*>(QP_ALLOC(size, false));
    std::memcpy(block, payload, size);
    DeliverBlock(block, size, messageType);
}

void qpSocket::DeliverBlock(uint8_t* block, size_t size, int32_t messageType) {
    // The buffer takes the block over when it is created, so the caller must not touch or free the
    // block after this call. If creation fails the block is still unowned and is freed here, and
    // no event is posted.
    const int32_t buffer = Buffer_CreateFromData(block, int32_t(size), true, buffer_fixed, 1);
    if (buffer < 0) {
        QP_FREE(block);
        return;
    }
    Network_PostDataEvent(id, buffer, int32_t(size), messageType);
}

// ---- sending

int64_t qpSocket::SendPacket(const uint8_t* bytes, size_t size) {
    if (Config().debug) {
        DebugConsole().Output("WRI : ");
        Console_HexDump(bytes, size);
    }
    // A short packet goes as one block (header and payload copied together), which the system
    // takes faster than a gathered send of two parts; a longer one is gathered, not copied.
    constexpr size_t kJoinedPayload = 1024;
    // A payload of 1024 bytes still takes the joined path and one of 1025 the gathered one. Either
    // way the returned count includes the header.
    if (size <= kJoinedPayload) {
        uint8_t packet[kPacketHeaderSize + kJoinedPayload];
        Packet_WriteHeader(packet, uint32_t(size));
        if (size > 0) std::memcpy(packet + kPacketHeaderSize, bytes, size);
        return SendAll(handle, packet, kPacketHeaderSize + size, flags, writeTimeout);
    }
    uint8_t header[kPacketHeaderSize];
    Packet_WriteHeader(header, uint32_t(size));
    // The usual outcome, the whole packet taken by the one gathered send, returns from it at once:
    // the path back to the caller after the system call stays short.
    const int64_t first = Net_SendTwo(handle, header, sizeof header, bytes, size, flags);
    if (first == int64_t(sizeof header + size)) return first;
    // A partial or failed first send is continued here from its own result, so no byte is sent
    // twice and a full socket buffer is waited out.
    return SendOn(handle, header, sizeof header, flags, writeTimeout, bytes, size, first);
}

int64_t qpSocket::SendTo(const char* host, int32_t toPort, const uint8_t* bytes, size_t size, bool withFraming) {
    // A datagram is one send, so header and payload must lie in one block. The member buffer is
    // reused between calls to save allocations.
    if (withFraming) {
        sendBuffer.resize(size + kPacketHeaderSize);
        Packet_WriteHeader(sendBuffer.data(), uint32_t(size));
        if (size > 0) std::memcpy(sendBuffer.data() + kPacketHeaderSize, bytes, size);
    } else {
        sendBuffer.assign(bytes, bytes + size);
    }
    const int32_t result = SendToAddress(host, toPort, sendBuffer.data(), sendBuffer.size());
    // Success returns the bytes sent, including the header when there is one; failure passes on
    // the negative code of SendToAddress.
    return result == 0 ? int64_t(sendBuffer.size()) : result;
}

int64_t qpSocket::SendWebSocket(const uint8_t* bytes, size_t size, bool withHeader, bool text) {
    if (webSocketClient == nullptr && owningServer == nullptr) return -1;
    // The framed packet is built in its own block and not in sendBuffer, because sendBuffer is
    // where the WebSocket frame is written below and the source must not overlap it.
    std::vector<uint8_t> block;
    const uint8_t* data = bytes;
    size_t length = size;
    if (withHeader) {
        block.resize(size + kPacketHeaderSize);
        Packet_WriteHeader(block.data(), uint32_t(size));
        if (size > 0) std::memcpy(block.data() + kPacketHeaderSize, bytes, size);
        data = block.data();
        length = block.size();
    }
    if (webSocketClient != nullptr) return webSocketClient->Send(data, length, text) ? int64_t(size) : -1;
    // `space` goes in as the room available and comes back as the frame's size. When the room is
    // too small the first call fails but reports the size needed, so one resize makes the second
    // call fit. The buffer stays large for later sends.
    size_t space = sendBuffer.size();
    if (!WebSocket_WriteFrame(sendBuffer.data(), &space, data, length, text)) {
        sendBuffer.resize(space);
        WebSocket_WriteFrame(sendBuffer.data(), &space, data, length, text);
    }
    const int64_t sent = SendAll(handle, sendBuffer.data(), space, flags, writeTimeout);
    // The result counts the caller's payload and not the bytes on the wire: sending 10 bytes
    // returns 10. A frame that went out only in part is reported as -1.
    return sent == int64_t(space) ? int64_t(size) : -1;
}

int32_t qpSocket::Broadcast(int32_t toPort, const uint8_t* bytes, size_t size) {
    if (broadcastHandle == kNetInvalidHandle) {
        broadcastHandle = Net_OpenUdp();
        if (broadcastHandle == kNetInvalidHandle) return -1;
        if (Net_SetBroadcast(broadcastHandle, true) != 0) {
            Net_Close(broadcastHandle);
            broadcastHandle = kNetInvalidHandle;
            return -1;
        }
    }
    const int64_t sent = Net_SendTo(broadcastHandle, bytes, size, flags, NetAddress{0xFFFFFFFFu, uint16_t(toPort)});
    if (sent < 0) {
        Winsock_PrintError();
        return -2;
    }
    return sent < int64_t(size) ? -3 : 0;
}

// Returns 0 when the whole datagram was sent, -1 when the name did not resolve, -2 when the send
// failed and -3 when it was cut short.
int32_t qpSocket::SendToAddress(const char* host, int32_t toPort, const uint8_t* bytes, size_t size) {
    uint32_t ip = 0;
    if (!Winsock_ResolveAddress(host, &ip)) return -1;
    const int64_t sent = Net_SendTo(handle, bytes, size, flags, NetAddress{ip, uint16_t(toPort)});
    if (sent < 0) {
        Winsock_PrintError();
        return -2;
    }
    return sent < int64_t(size) ? -3 : 0;
}

int64_t qpSocket::Send(const void* bytes, size_t size) {
    return SendAll(handle, static_cast<const uint8_t*>(bytes), size, flags, writeTimeout);
}

int64_t qpSocket::Recv(void* bytes, size_t size, int recvFlags) {
    // The socket's own flags are added to those of the call, so kNetDontWait or kNetPeek can be
    // asked for in a single read.
    return Net_Receive(handle, bytes, size, recvFlags | flags);
}

int64_t qpSocket::RecvFrom(void* bytes, size_t size) {
    NetAddress from;
    const int64_t got = Net_ReceiveFrom(handle, bytes, size, flags, &from);
    // The last sender is kept when a read fails. A count of 0 is an empty datagram and still has a
    // sender.
    if (got >= 0) {
        address = Net_DottedText(from.ip);
        port = from.port;
    }
    return got;
}

int64_t qpSocket::BytesAvailable() {
    if (handle == kNetInvalidHandle) return -1;
    return Net_BytesAvailable(handle);
}

int32_t qpSocket::PollConnected() {
    // Returns 1 when connected, 0 while the attempt is open and -1 when it failed. The poll does
    // not wait, so Tick can ask in each frame.
    if (handle == kNetInvalidHandle) return -1;
    if (Net_PollWritable(handle, 0) != 1) return 0;
    return Net_PendingError(handle) == 0 ? 1 : -1;
}

// ---- handles

int32_t qpSocket::Bind(int32_t toPort) {
    // Address 0 binds every local interface. The first try leaves address reuse off, so it is
    // turned on only for a port that could not be bound without it.
    const NetAddress any{0, uint16_t(toPort)};
    int result = Net_Bind(handle, any);
    if (result == 0) return 0;
    DebugConsole().Output("Error (0x%8x): Can't bind port\n", unsigned(Net_LastError()));
    DebugConsole().Output("Setting SO_REUSEADDR and retrying...");
    Net_SetReuseAddress(handle, true);
    result = Net_Bind(handle, any);
    if (result != 0)
        DebugConsole().Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(Net_LastError()));
    return result;
}

int32_t qpSocket::BindLoopback(int32_t toPort) {
    const NetAddress loopback{0x7F000001u, uint16_t(toPort)};
    Net_SetReuseAddress(handle, true);
    const int result = Net_Bind(handle, loopback);
    if (result != 0) DebugConsole().Output("Error (0x%8x): Can't bind port\n", unsigned(Net_LastError()));
    return result;
}

int32_t qpSocket::Listen(int32_t backlog) {
    const int result = Net_Listen(handle, backlog);
    if (result != 0) DebugConsole().Output("Error: Can't listen to socket\n");
    return result;
}

// The handle returned belongs to the caller, who must first compare it with kNetInvalidHandle.
NetHandle qpSocket::Accept(NetAddress* from) {
    const NetHandle accepted = Net_Accept(handle, from);
    if (accepted == kNetInvalidHandle) Winsock_PrintError();
    return accepted;
}

void qpSocket::CreateHandle() {
    // A handle already held is closed first, or it would leak when replaced. No options are set on
    // the new one, unlike in CreateListenSocket.
    if (handle != kNetInvalidHandle) Net_Close(handle);
    handle = kind == eSocketType_udp ? Net_OpenUdp() : Net_OpenTcp();
}

int32_t qpSocket::CreateListenSocket() {
    if (kind == eSocketType_tcp || kind == eSocketType_ws || kind == eSocketType_wss)
        handle = Net_OpenTcp();
    else if (kind == eSocketType_udp)
        handle = Net_OpenUdp();
    else
        return -1;
    if (handle == kNetInvalidHandle) {
        DebugConsole().Output("Error: Can't create socket\n");
        return -1;
    }
    if (kind != eSocketType_udp) {
        if (Net_SetNoDelay(handle, true) != 0) {
            DebugConsole().Output("Error (0x%8x): Could not set socket option\n", unsigned(Net_LastError()));
            return -1;
        }
        // Linger is off for a listening socket, where Connect turns it on with a time of 0. On
        // this and other early returns the handle stays in the member, and the destructor closes
        // it.
        if (Net_SetLinger(handle, false, 0) != 0) {
            DebugConsole().Output("Error (0x%08x): Could not set socket option\n", unsigned(Net_LastError()));
            return -1;
        }
    }
    // Non-blocking mode lets a server look for clients without stalling when none is waiting.
    if (Net_SetNonBlocking(handle, true) != 0) DebugConsole().Output("Error: Can't put socket into ASYNC mode\n");
    int32_t result = Net_SetReceiveTimeout(handle, readTimeout);
    const int32_t second = Net_SetSendTimeout(handle, writeTimeout);
    // Both timeouts are applied even if the first one fails, and the first error is the one
    // returned.
    if (result == 0) result = second;
    return result;
}

int32_t qpSocket::SetTimeouts(int32_t readMillis, int32_t writeMillis) {
    // The values are stored even without a handle, so a listening handle created later takes them
    // over. The write timeout also sets how long SendOn waits for room.
    readTimeout = readMillis;
    writeTimeout = writeMillis;
    if (handle == kNetInvalidHandle) return 0;
    const int32_t result = Net_SetReceiveTimeout(handle, readMillis);
    if (result != 0) return result;
    return Net_SetSendTimeout(handle, writeMillis);
}

int32_t qpSocket::AvoidTimeWait() {
    // Closing then resets the connection instead of leaving its port in TIME_WAIT; data not yet
    // sent is lost.
    if (Net_SetLinger(handle, true, 0) != 0) {
        DebugConsole().Output("Error (0x%08x): Could not set socket option\n", unsigned(Net_LastError()));
        return -1;
    }
    return 0;
}

void qpSocket::FillPeerAddress() {
    NetAddress from;
    if (!Net_PeerAddress(handle, &from)) return;
    // The peer's port goes into otherPort, so `port` keeps its value. When the peer cannot be
    // found, all three fields stay as they were.
    peer = from;
    address = Net_DottedText(from.ip);
    otherPort = from.port;
}

void qpSocket::Close() {
    Net_Close(handle);
    // The cleared handle is what the other methods test for. It also keeps the destructor from
    // closing the same number again after the system has given it to another socket. The broadcast
    // handle and the WebSocket client are not touched.
    handle = kNetInvalidHandle;
}

const RValue& qpSocket::AddressValue() {
    // Every data event reports the address: the stored length is compared before the bytes.
    const ScriptString* kept = RValue_Kind(m_addressValue) == VALUE_STRING ? m_addressValue.str : nullptr;
    // The string value is rebuilt only when the address has changed, so repeated events from one
    // peer share it. The reference returned points at the member and therefore changes with the
    // next rebuild.
    if (kept == nullptr || kept->text == nullptr || size_t(ScriptString_Length(kept)) != address.size() ||
        std::memcmp(kept->text, address.data(), address.size()) != 0) {
        // The old string is counted, so its reference is given up before the value is overwritten.
        RValue_ReleaseIfCounted(m_addressValue);
        RValue_FromText(m_addressValue, address.c_str());
    }
    return m_addressValue;
}

// ---- names and texts

bool Winsock_ResolveAddress(const char* host, uint32_t* ip) {
    // The cheap ways come first: "localhost" and dotted addresses need no lookup, and only other
    // names reach the resolver, which may block. The comparison is case-sensitive, so "Localhost"
    // goes on to the later steps.
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) {
        *ip = 0x7F000001u;
        return true;
    }
    if (Net_ParseDotted(host, ip)) return true;
    int32_t error = 0;
    return Net_ResolveHost(host, ip, &error);
}

std::string Winsock_ResolveToText(const char* host) {
    uint32_t ip = 0;
    // An empty string stands for a name that could not be resolved.
    if (!Winsock_ResolveAddress(host, &ip)) return std::string();
    return Net_DottedText(ip);
}

void Winsock_PrintError() {
    // The last error is overwritten by later network calls, so this belongs directly after the one
    // that failed. The text is printed through "%s" so that a percent sign in it is not read as a
    // format.
    const char* text = Net_ErrorText(Net_LastError());
    if (text != nullptr) DebugConsole().Output("%s", text);
}

void Console_HexDump(const uint8_t* bytes, size_t count) {
    // Prints 16 bytes per line, with the offset in hex, the byte values and then the characters.
    // For 20 bytes the second line starts at 00000010 and holds 4 of them; a count of 0 prints
    // nothing.
    for (size_t line = 0; line < count; line += 16) {
        std::string text;
        char cell[16];
        std::snprintf(cell, sizeof(cell), "%08x :: ", unsigned(line));
        text += cell;
        const size_t end = std::min(count, line + 16);
        for (size_t i = line; i < end; ++i) {
            std::snprintf(cell, sizeof(cell), " %02x", bytes[i]);
            text += cell;
        }
        text += '\t';
        for (size_t i = line; i < end; ++i) {
            // Characters other than letters and digits are shown as dots, so control bytes cannot
            // disturb the console.
            const char c = std::isalnum(bytes[i]) != 0 ? char(bytes[i]) : '.';
            text += ' ';
            text += c;
        }
        text += '\n';
        DebugConsole().Output("%s", text.c_str());
    }
}
