/*
 * Connects to a WebSocket server from a thread of its own and exchanges whole messages with the
 * caller through two queues. The constructor starts Run, which goes through Connect (TCP, then TLS
 * for a secure URL), Upgrade (the HTTP handshake) and Pump (the frame loop), and stops at the
 * first step that fails. The connection thread does the socket and TLS input and output; callers
 * touch the queues and flags. m_stateLock guards the connected and failed flags, m_receiveLock the
 * received queue and the closed flag, m_sendLock the send queue. CloseHandles must join the thread
 * before it frees what the thread uses.
 */
#include "net/websocket_client.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>

#include "core/base/console.h"
#include "core/runtime/text_utils.h"
#include "net/http_request.h"
#include "net/socket_table.h"
#include "net/websocket_frames.h"

namespace {

constexpr const char* kUserAgent = "Corvane";
constexpr size_t kMaxUpgradeResponse = 16384;
// Bounds how long Pump waits for input on each round, and so roughly how long a message queued by
// Send lies there while the server is silent.
constexpr int32_t kPollMillis = 10;

// Used on text that ends up inside the upgrade request, where a CR or LF would start a header line
// of its own. The cast to unsigned matters: with a signed char, UTF-8 bytes from 0x80 up would be
// negative and count as control characters.
bool HasControlCharacter(const char* text) {
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Lowercases byte by byte for the header comparisons. std::tolower is undefined for negative
// values other than EOF, hence the cast.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// Folds bytes in network order, first byte highest: 0x01 0x2C gives (1 << 8) | 0x2C = 300. A count
// above 8 would shift the leading bytes out.
uint64_t BigEndian(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Messages the decoder hands over go to the client's received queue.
struct QueueSink : WebSocketClientDecoder::Sink {
    // Both functions must be set before the first Feed, since calling an empty std::function
    // throws. The byte pointers may lead into the decoder's own buffer, so a receiver has to copy
    // what it keeps.
    std::function<void(const uint8_t*, size_t, bool)> message;
    std::function<void(const uint8_t*, size_t)> ping;
    void Message(const uint8_t* bytes, size_t count, bool text) override { message(bytes, count, text); }
    void Ping(const uint8_t* bytes, size_t count) override { ping(bytes, count); }
};

}  // namespace

// ---- URL

bool WebSocketURL_Parse(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error) {
    const std::string text = url != nullptr ? url : "";
    auto fail = [&] {
        *error = "Invalid WebSocket URL '" + text + "'";
        return false;
    };
    // Host and path are pasted into the request line and the Host header, where a space or a line
    // break would change the meaning of the request.
    if (HasControlCharacter(text.c_str()) || text.find(' ') != std::string::npos) return fail();
    WebSocketURL parsed;
    parsed.secure = defaultSecure ? 1 : 0;
    size_t host = 0;
    // Without "://" the whole text is read as host, port and path, and defaultSecure decides about
    // TLS. With it, the scheme must be exactly "ws" or "wss" in lower case.
    const size_t scheme = text.size() >= 3 ? text.find("://") : std::string::npos;
    if (scheme != std::string::npos) {
        const std::string name = text.substr(0, scheme);
        if (name == "ws")
            parsed.secure = 0;
        else if (name == "wss")
            parsed.secure = 1;
        else
            return fail();
        host = scheme + 3;
        while (host < text.size() && text[host] == '/') ++host;
    }
    size_t end = text.find_first_of(":/", host);
    if (end == std::string::npos) end = text.size();
    if (end == host) return fail();
    parsed.host = text.substr(host, end - host);
    size_t at = end;
    if (at < text.size() && text[at] == ':') {
        ++at;
        uint32_t port = 0;
        const size_t digits = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            port = port * 10 + uint32_t(text[at] - '0');
            // Checked after each digit, so the number cannot wrap however many digits follow:
            // "65536" stops at 6553 * 10 + 6, and the largest value computed is 655359.
            if (port > 65535) return fail();
            ++at;
        }
        if (at == digits) return fail();
        parsed.port = uint16_t(port);
    } else {
        parsed.port = parsed.secure != 0 ? 443 : 80;
    }
    // After the host or port the text must end or go on with '/'. "host:80x" fails here, while
    // "host:80" gets the path "/".
    if (at == text.size()) {
        parsed.path = "/";
    } else if (text[at] == '/') {
        parsed.path = text.substr(at);
    } else {
        return fail();
    }
    *out = parsed;
    return true;
}

// ---- upgrade response

WebSocketUpgradeResult WebSocket_ReadUpgradeResponse(const uint8_t* bytes, size_t count, size_t maxBytes,
                                                     const std::string& key, size_t* consumed,
                                                     int32_t* status, std::string* reason) {
    *status = 0;
    // Parses from the start on each call and keeps no state, so Upgrade passes the whole buffer
    // again after each read. The view is cut at maxBytes + 1 to bound the search, however much has
    // arrived.
    const std::string_view text(reinterpret_cast<const char*>(bytes), std::min(count, maxBytes + 1));
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // No blank line yet: up to maxBytes the caller should read on, beyond it the answer is
        // given up, so a server cannot make the buffer grow without end.
        if (count <= maxBytes) return WebSocketUpgradeResult::kIncomplete;
        *reason = "the response is too long";
        return WebSocketUpgradeResult::kRefused;
    }
    // Keeps the CRLF of the last header line but drops the blank line. Each line in head therefore
    // ends in CRLF, and the finds below always succeed.
    const std::string_view head = text.substr(0, end + 2);
    const size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    const size_t space = statusLine.find(' ');
    if (statusLine.rfind("HTTP/", 0) != 0 || space == std::string_view::npos) {
        *reason = "not an HTTP response";
        return WebSocketUpgradeResult::kRefused;
    }
    int32_t code = 0;
    // Reads at most three digits after the first space: in "HTTP/1.1 101 Switching Protocols" the
    // space is at 8 and positions 9 to 11 give 101. A non-digit ends the number early, so a
    // missing code stays 0 and is refused.
    for (size_t i = space + 1; i < statusLine.size() && i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(statusLine[i]))) break;
        code = code * 10 + (statusLine[i] - '0');
    }
    *status = code;
    if (code != 101) {
        *reason = "the server answered " + std::to_string(code) + " instead of switching protocols";
        return WebSocketUpgradeResult::kRefused;
    }
    // The three flags must all hold at the end. A header that appears twice is judged by its last
    // occurrence, because each one overwrites its flag.
    bool upgrade = false, connection = false, accept = false;
    const std::string expected = WebSocket_AcceptValue(key);
    for (size_t at = lineEnd + 2; at < head.size();) {
        const size_t next = head.find("\r\n", at);
        const std::string_view line = head.substr(at, next - at);
        at = next + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "upgrade") upgrade = Lower(value) == "websocket";
        // Connection is a list, such as "keep-alive, Upgrade", so the token is searched for inside
        // the value instead of compared with it.
        if (name == "connection") connection = Lower(value).find("upgrade") != std::string::npos;
        // Compared without lowercasing, as the value is Base64, where case carries data. A match
        // shows that the answer was made for this key and is not some unrelated or cached
        // response.
        if (name == "sec-websocket-accept") accept = value == expected;
    }
    if (!upgrade || !connection) {
        *reason = "the response does not upgrade to websocket";
        return WebSocketUpgradeResult::kRefused;
    }
    if (!accept) {
        *reason = "the accept value does not match the key";
        return WebSocketUpgradeResult::kRefused;
    }
    *consumed = end + 4;
    return WebSocketUpgradeResult::kAccepted;
}

// ---- frames

WebSocketClientDecoder::Result WebSocketClientDecoder::Feed(const uint8_t* bytes, size_t count, Sink& sink) {
    // Bytes may arrive cut at any point, so they are appended to what the last call left over and
    // as many complete frames as possible are taken off. The offset at marks the end of the last
    // finished frame; pending itself is not changed inside the loop, which keeps the frame and
    // payload pointers valid.
    pending.insert(pending.end(), bytes, bytes + count);
    size_t at = 0;
    // Each way out goes through here, so handled frames are erased in one go and an incomplete
    // frame stays for the next Feed. After a protocol or size error the offending frame also
    // stays, and the caller must stop feeding.
    auto finish = [&](Result result) {
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        return result;
    };
    auto protocol = [&](const char* why) {
        reason = why;
        return finish(Result::kProtocol);
    };
    while (pending.size() - at >= 2) {
        const uint8_t* frame = pending.data() + at;
        const size_t available = pending.size() - at;
        const bool fin = (frame[0] & 0x80) != 0;
        const uint8_t opcode = frame[0] & 0x0F;
        if ((frame[0] & 0x70) != 0) return protocol("frame with reserved bits");
        // Masking runs one way in WebSocket: clients mask their frames and servers must not.
        if ((frame[1] & 0x80) != 0) return protocol("masked frame from the server");
        size_t header = 2;
        uint64_t length = frame[1] & 0x7F;
        // 126 and 127 are markers for a length in the next 2 or 8 bytes. Breaking out when those
        // bytes are not there yet leaves the frame in pending, to be read again from its first
        // byte.
        if (length == 126) {
            if (available < 4) break;
            header = 4;
            length = BigEndian(frame + 2, 2);
        } else if (length == 127) {
            if (available < 10) break;
            header = 10;
            length = BigEndian(frame + 2, 8);
            if ((length >> 63) != 0) return protocol("frame length out of range");
        }
        // Control frames must fit in one short frame because they may come between the fragments
        // of a message. The cases for ping and pong below leave fragments and inFragments alone
        // for the same reason.
        if (opcode >= 8 && (!fin || length > 125)) return protocol("fragmented or long control frame");
        // Tested before waiting for the payload, so a frame announcing a huge length is refused
        // from its header and never collected.
        if (length > maxMessage) {
            reason = "message too big";
            return finish(Result::kTooBig);
        }
        // The subtraction cannot wrap, since the header is known to be complete here, whereas
        // header + length might for a huge length. With 6 bytes available, a 2-byte header and
        // length 5, 4 < 5 means wait for more.
        if (available - header < length) break;
        const uint8_t* payload = frame + header;
        const size_t size = size_t(length);
        switch (opcode) {
            case 0x0:
                if (!inFragments) return protocol("continuation without a message");
                // The limit holds for the joined message too; otherwise many small fragments could
                // each pass the test above and still add up without bound.
                if (fragments.size() + size > maxMessage) {
                    reason = "message too big";
                    return finish(Result::kTooBig);
                }
                fragments.insert(fragments.end(), payload, payload + size);
                if (fin) {
                    inFragments = false;
                    std::vector<uint8_t> whole;
                    // The swap empties fragments before the sink runs, so the decoder is ready for
                    // the next message. Text or binary comes from the first fragment, as
                    // continuations carry opcode 0.
                    whole.swap(fragments);
                    sink.Message(whole.data(), whole.size(), fragmentsText);
                }
                break;
            case 0x1:
            case 0x2:
                if (inFragments) return protocol("a new message inside a fragmented one");
                if (fin) {
                    sink.Message(payload, size, opcode == 0x1);
                } else {
                    fragments.assign(payload, payload + size);
                    inFragments = true;
                    fragmentsText = opcode == 0x1;
                }
                break;
            case 0x8:
                // Steps over the close frame itself. Frames behind it are not decoded, and the
                // close payload is not looked at.
                at += header + size;
                return finish(Result::kClosed);
            case 0x9:
                sink.Ping(payload, size);
                break;
            case 0xA:
                break;
            default:
                return protocol("unknown opcode");
        }
        at += header + size;
    }
    return finish(Result::kMore);
}

std::vector<uint8_t> WebSocket_MaskedFrame(const uint8_t* payload, size_t length, uint8_t opcode,
                                           const uint8_t key[4]) {
    std::vector<uint8_t> frame;
    // 14 is the largest header: 2 fixed bytes, 8 of length and 4 of key.
    frame.reserve(length + 14);
    // The top bit marks a final frame, so each message leaves as a single unfragmented frame.
    frame.push_back(uint8_t(0x80 | (opcode & 0x0F)));
    // The shortest length form that fits is used, with the mask bit 0x80 set in each. 300 bytes
    // give 0xFE, 0x01, 0x2C: the marker 126 with the mask bit, then the length high byte first.
    if (length <= 125) {
        frame.push_back(uint8_t(0x80 | length));
    } else if (length < 65536) {
        frame.push_back(0x80 | 126);
        frame.push_back(uint8_t(length >> 8));
        frame.push_back(uint8_t(length));
    } else {
        frame.push_back(0x80 | 127);
        for (int i = 7; i >= 0; --i) frame.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    frame.insert(frame.end(), key, key + 4);
    // The key index follows the payload offset, starting at 0 after the header; the server undoes
    // it with the same XOR. With length 0 payload is not read and may be null.
    for (size_t i = 0; i < length; ++i) frame.push_back(uint8_t(payload[i] ^ key[i % 4]));
    return frame;
}

// ---- the client

WinHTTPWebSocketClient::WinHTTPWebSocketClient(int32_t identifier, const WebSocketURL& url,
                                               const char* protocol)
    : m_identifier(identifier), m_url(url), m_protocol(protocol != nullptr ? protocol : "") {
    // The protocol goes into a request header, so it is refused under the same rule as the URL. No
    // thread is started, yet m_failed makes GetState and WaitForConnection report 2 as for any
    // failed connection.
    if (HasControlCharacter(m_protocol.c_str())) {
        DebugConsole().Output("Socket(%d): WebSocket protocol text refused: it holds control characters\n",
                              m_identifier);
        m_failed = true;
        return;
    }
    Net_Startup();  // writes to a closed peer (OpenSSL's among them) must not raise SIGPIPE
    // Set before the thread starts, because the thread clears it. The thread is started last, when
    // all that Run reads is in place.
    m_connecting = true;
    m_thread = std::thread([this] { Run(); });
}

WinHTTPWebSocketClient::~WinHTTPWebSocketClient() {
    CloseHandles();
}

// The order is binding: ask the thread to stop, wait for it, then free the TLS objects and close
// the socket it was using. Must not be called on the connection thread, which would join itself.
// The joinable test and the null assignments allow a repeated call, for instance from the
// destructor after GetState has seen a failure.
void WinHTTPWebSocketClient::CloseHandles() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_ssl != nullptr) SSL_free(m_ssl);
    m_ssl = nullptr;
    if (m_context != nullptr) SSL_CTX_free(m_context);
    m_context = nullptr;
    Net_Close(m_handle);
    m_handle = kNetInvalidHandle;
}

// Returns 0 while connecting, 1 once connected and 2 after a failure. Nothing here clears
// m_connected, so a connection lost later still gives 1 and shows through IsClosed. The lock's
// scope ends before CloseHandles, so the join runs without it.
int32_t WinHTTPWebSocketClient::GetState() {
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_connected) return 1;
        if (!m_failed) return 0;
    }
    CloseHandles();
    return 2;
}

// Same results as GetState, after waiting up to millis, or without limit when it is negative. The
// predicate covers a result that came before the wait as well as spurious wakeups. 0 means that
// the time ran out and the attempt goes on.
int32_t WinHTTPWebSocketClient::WaitForConnection(int32_t millis) {
    std::unique_lock<std::mutex> hold(m_stateLock);
    auto done = [this] { return m_connected || m_failed; };
    if (millis < 0)
        m_stateCondition.wait(hold, done);
    else
        m_stateCondition.wait_for(hold, std::chrono::milliseconds(millis), done);
    if (m_connected) {
        m_connecting = false;
        return 1;
    }
    if (!m_failed) return 0;
    m_connecting = false;
    hold.unlock();
    CloseHandles();
    return 2;
}

// True means queued, not sent: Pump writes the message later, and a write error shows up as a
// closed connection. The locks are taken one after another and not nested, so no lock order has to
// be kept here.
bool WinHTTPWebSocketClient::Send(const uint8_t* bytes, size_t length, bool text) {
    bool connected = false;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        connected = m_connected;
    }
    {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        if (m_closed) {
            DebugConsole().Output("Attempted to send packet on closed WebSocket\n");
            return false;
        }
    }
    if (!connected) return false;
    if (length > Network_Config().maxWebSocketMessage) {
        DebugConsole().Output("Socket(%d): WebSocket message of %llu bytes not sent: above the limit\n",
                              m_identifier, static_cast<unsigned long long>(length));
        return false;
    }
    std::lock_guard<std::mutex> hold(m_sendLock);
    m_sendQueue.push_back(Message{std::vector<uint8_t>(bytes, bytes + length), text});
    return true;
}

// Hands out pointers into m_current, which stay valid until the next call that returns a message.
// The closed flag is not consulted, so messages that came before the connection ended can still be
// fetched.
bool WinHTTPWebSocketClient::Receive(const uint8_t** bytes, size_t* length, bool* text) {
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (!m_connected) return false;
    }
    std::lock_guard<std::mutex> hold(m_receiveLock);
    if (m_received.empty()) return false;
    m_current = std::move(m_received.front());
    m_received.pop_front();
    *bytes = m_current.bytes.data();
    *length = m_current.bytes.size();
    *text = m_current.text;
    return true;
}

bool WinHTTPWebSocketClient::IsClosed() {
    std::lock_guard<std::mutex> hold(m_receiveLock);
    return m_closed;
}

// ---- the connection thread

void WinHTTPWebSocketClient::Fail(const char* line) {
    if (line != nullptr) DebugConsole().Output("Socket(%d): %s\n", m_identifier, line);
    DebugConsole().Output("Socket(%d): WebSocket connection failed\n", m_identifier);
    // The flags change under the lock and the waiters are woken last. Run returns after this, so a
    // caller that sees m_failed can join the thread without a long wait.
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_connecting = false;
    m_failed = true;
    m_stateCondition.notify_all();
}

void WinHTTPWebSocketClient::MarkClosed() {
    std::lock_guard<std::mutex> hold(m_receiveLock);
    // Several paths in Pump may get here; the first call prints the line and sets the flag.
    if (m_closed) return;
    DebugConsole().Output("Socket(%d) - Lost connection to %s\n", m_identifier, m_url.host.c_str());
    m_closed = true;
}

void WinHTTPWebSocketClient::Run() {
    // Connect and Upgrade have already called Fail when they return false, so nothing is left to
    // report here.
    if (!Connect()) return;
    // Takes the bytes that came in the same read as the end of the upgrade response. They are the
    // server's first frames, and Pump must decode them before it reads on.
    std::vector<uint8_t> leftover;
    if (!Upgrade(&leftover)) return;
    DebugConsole().Output("Socket(%d): WebSocket connection established\n", m_identifier);
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_connecting = false;
        m_connected = true;
        m_stateCondition.notify_all();
    }
    Pump(std::move(leftover));
}

bool WinHTTPWebSocketClient::Connect() {
    uint32_t ip = 0;
    int32_t resolveError = 0;
    if (!Net_ParseDotted(m_url.host.c_str(), &ip) &&
        !Net_ResolveHost(m_url.host.c_str(), &ip, &resolveError)) {
        const std::string line = "cannot resolve host " + m_url.host;
        Fail(line.c_str());
        return false;
    }
    m_handle = Net_OpenTcp();
    if (m_handle == kNetInvalidHandle) {
        Fail("cannot open a socket");
        return false;
    }
    Net_SetNoDelay(m_handle, true);
    // Stays on for the life of the connection: the deadlines and m_stop checks here, and the
    // would-block handling in WriteAll and ReadSome, depend on calls that return at once.
    Net_SetNonBlocking(m_handle, true);
    bool wouldBlock = false;
    // One deadline for both the TCP connect and the TLS handshake. It starts after the host name
    // has been resolved; Upgrade sets its own.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Network_Config().connectTimeoutMillis);
    if (Net_Connect(m_handle, NetAddress{ip, m_url.port}, &wouldBlock) != 0 && !wouldBlock) {
        Fail("cannot connect");
        return false;
    }
    for (;;) {
        if (m_stop) {
            Fail("connecting abandoned: the socket is closing");
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Fail("connecting timed out");
            return false;
        }
        // Waits in slices of 50 ms so that m_stop and the deadline are looked at often. A
        // non-blocking connect reports its end as writable whether it succeeded or not, so the
        // pending error has to be read to tell which.
        const int ready = Net_PollWritable(m_handle, 50);
        if (ready == 0) continue;
        if (ready < 0 || Net_PendingError(m_handle) != 0) {
            Fail("cannot connect");
            return false;
        }
        break;
    }
    if (m_url.secure == 0) return true;

    m_context = SSL_CTX_new(TLS_client_method());
    if (m_context == nullptr) {
        Fail("cannot start TLS");
        return false;
    }
    // With this mode a client handshake fails when the server's certificate chain does not verify.
    // A configured anchor file is used in place of the system's default paths, not added to them.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    const std::string& anchor = Http_Config().trustAnchorFile;
    if (!anchor.empty())
        SSL_CTX_load_verify_locations(m_context, anchor.c_str(), nullptr);
    else
        SSL_CTX_set_default_verify_paths(m_context);
    m_ssl = SSL_new(m_context);
    SSL_set_fd(m_ssl, m_handle);
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    uint32_t literal = 0;
    // An address literal is matched against the IP entries of the certificate. A name is matched
    // as a host name and also sent in the handshake (SNI), which is not defined for literal
    // addresses; a server with several names needs it to pick its certificate.
    if (Net_ParseDotted(m_url.host.c_str(), &literal)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, m_url.host.c_str());
    } else {
        SSL_set_tlsext_host_name(m_ssl, m_url.host.c_str());
        SSL_set1_host(m_ssl, m_url.host.c_str());
    }
    for (;;) {
        // SSL_get_error looks at the thread's error queue, so an old entry left there could turn a
        // plain "try again" into a failure. SSL_write and SSL_read below are preceded by the same
        // call.
        ERR_clear_error();
        const int result = SSL_connect(m_ssl);
        if (result == 1) return true;
        const int error = SSL_get_error(m_ssl, result);
        if (m_stop || std::chrono::steady_clock::now() >= deadline) {
            Fail("TLS handshake timed out");
            return false;
        }
        if (error == SSL_ERROR_WANT_READ) {
            bool ready = false;
            Net_PollReadable(&m_handle, 1, &ready, 50);
        } else if (error == SSL_ERROR_WANT_WRITE) {
            Net_PollWritable(m_handle, 50);
        } else {
            // A rejected certificate is reported with the verifier's own text, which says more
            // than the general handshake error from the queue.
            const long verify = SSL_get_verify_result(m_ssl);
            std::string line = "TLS handshake failed: ";
            if (verify != X509_V_OK) {
                line += X509_verify_cert_error_string(verify);
            } else {
                char text[256];
                ERR_error_string_n(ERR_get_error(), text, sizeof(text));
                line += text;
            }
            Fail(line.c_str());
            return false;
        }
    }
}

bool WinHTTPWebSocketClient::Upgrade(std::vector<uint8_t>* leftover) {
    // 16 random bytes become 24 Base64 characters, which fit key with its terminator. The same key
    // goes into the request and into the check of the accept value.
    uint8_t nonce[16];
    if (RAND_bytes(nonce, sizeof(nonce)) != 1) {
        Fail("no random bytes for the key");
        return false;
    }
    char key[32];
    Base64_EncodeBuffer(nonce, sizeof(nonce), key, sizeof(key));
    // The port is left out of Host when it is the default of the scheme: port 80 with ws sends
    // "Host: name", port 8080 sends "Host: name:8080".
    const bool defaultPort = m_url.port == (m_url.secure != 0 ? 443 : 80);
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host +
                          (defaultPort ? "" : ":" + std::to_string(m_url.port)) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: " + kUserAgent + "\r\n";
    if (!m_protocol.empty()) request += "Sec-WebSocket-Protocol: " + m_protocol + "\r\n";
    request += "\r\n";
    if (!WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        Fail("cannot send the upgrade request");
        return false;
    }
    std::vector<uint8_t> response;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Network_Config().connectTimeoutMillis);
    // Parses before reading; the first pass sees an empty buffer and gets kIncomplete. A read that
    // returns 0 adds nothing and simply leads back to the m_stop and deadline checks.
    for (;;) {
        size_t consumed = 0;
        int32_t status = 0;
        std::string reason;
        const WebSocketUpgradeResult result = WebSocket_ReadUpgradeResponse(
            response.data(), response.size(), kMaxUpgradeResponse, key, &consumed, &status, &reason);
        if (result == WebSocketUpgradeResult::kAccepted) {
            leftover->assign(response.begin() + std::ptrdiff_t(consumed), response.end());
            return true;
        }
        if (result == WebSocketUpgradeResult::kRefused) {
            DebugConsole().Output("Socket(%d): WebSocket upgrade failed (error code %u)\n", m_identifier,
                                  unsigned(status));
            Fail(reason.c_str());
            return false;
        }
        if (m_stop || std::chrono::steady_clock::now() >= deadline) {
            Fail("no answer to the upgrade request");
            return false;
        }
        uint8_t chunk[4096];
        const int64_t got = ReadSome(chunk, sizeof(chunk), 50);
        if (got < 0) {
            Fail("the server closed the connection during the upgrade");
            return false;
        }
        response.insert(response.end(), chunk, chunk + got);
    }
}

void WinHTTPWebSocketClient::Pump(std::vector<uint8_t> leftover) {
    WebSocketClientDecoder decoder;
    decoder.maxMessage = Network_Config().maxWebSocketMessage;
    QueueSink sink;
    sink.message = [this](const uint8_t* bytes, size_t count, bool text) {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        m_received.push_back(Message{std::vector<uint8_t>(bytes, bytes + count), text});
    };
    // The pong echoes the ping's payload. It is written from inside Feed, on the thread that
    // writes all other frames, so it cannot land in the middle of one.
    sink.ping = [this](const uint8_t* bytes, size_t count) { WriteFrame(bytes, count, kWsOpPong); };
    // Answers what the server's frames ask for; false when the connection is over.
    auto handle = [&](WebSocketClientDecoder::Result result) {
        if (result == WebSocketClientDecoder::Result::kMore) return true;
        if (result == WebSocketClientDecoder::Result::kClosed) {
            WriteFrame(nullptr, 0, kWsOpClose);
        } else {
            // The status goes out high byte first: 1009, for a message that is too big, is 0x03F1
            // and is sent as 0x03, 0xF1.
            const uint16_t code =
                result == WebSocketClientDecoder::Result::kTooBig ? kWsCloseTooBig : kWsCloseProtocolError;
            DebugConsole().Output("Socket(%d): WebSocket %s, closing (code %d).\n", m_identifier,
                                  decoder.reason.c_str(), int(code));
            const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
            WriteFrame(status, 2, kWsOpClose);
        }
        MarkClosed();
        return false;
    };
    if (!leftover.empty() && !handle(decoder.Feed(leftover.data(), leftover.size(), sink))) return;
    std::vector<uint8_t> chunk(16384);
    while (!m_stop) {
        // Queued messages go out one at a time, in order.
        for (;;) {
            const Message* front = nullptr;
            {
                std::lock_guard<std::mutex> hold(m_sendLock);
                if (m_sendQueue.empty()) break;
                // The pointer is used after the lock is released, so a slow write does not block
                // Send. That works because push_back does not move existing elements of the queue
                // and the message is popped after the write, by this thread.
                front = &m_sendQueue.front();
                m_sendInFlight = true;
            }
            const bool written =
                WriteFrame(front->bytes.data(), front->bytes.size(), front->text ? kWsOpText : kWsOpBinary);
            {
                std::lock_guard<std::mutex> hold(m_sendLock);
                m_sendInFlight = false;
                m_sendQueue.pop_front();
            }
            if (!written) {
                DebugConsole().Output("WinHttpWebSocketSend: %u\n", unsigned(Net_LastError()));
                MarkClosed();
                return;
            }
        }
        // This wait paces the loop. Data returns at once, silence returns 0 after kPollMillis, and
        // both lead back to m_stop and the send queue.
        const int64_t got = ReadSome(chunk.data(), chunk.size(), kPollMillis);
        if (got < 0) {
            MarkClosed();
            return;
        }
        if (got > 0 && !handle(decoder.Feed(chunk.data(), size_t(got), sink))) return;
    }
    // Asked to stop while connected: a goodbye.
    bool closed = false;
    {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        closed = m_closed;
    }
    if (!closed) {
        // The goodbye is sent without waiting for the server's answer; CloseHandles closes the
        // socket once this thread has ended.
        const uint8_t normal[2] = {0x03, 0xE8};  // 1000
        WriteFrame(normal, 2, kWsOpClose);
    }
}

bool WinHTTPWebSocketClient::WriteFrame(const uint8_t* payload, size_t length, uint8_t opcode) {
    uint8_t key[4];
    // WebSocket asks for a fresh, unpredictable mask for each frame, so without random bytes
    // nothing is sent.
    if (RAND_bytes(key, sizeof(key)) != 1) return false;
    const std::vector<uint8_t> frame = WebSocket_MaskedFrame(payload, length, opcode, key);
    return WriteAll(frame.data(), frame.size());
}

bool WinHTTPWebSocketClient::WriteAll(const uint8_t* bytes, size_t count) {
    size_t sent = 0;
    // Covers the whole buffer, not each piece, and limits how long a server that has stopped
    // reading can hold the connection thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sent < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (m_ssl != nullptr) {
            ERR_clear_error();
            // The cap keeps the length within int. After a "want" result OpenSSL expects the call
            // to be repeated with the same data; sent has not moved then, so the next pass does
            // just that.
            const int n = SSL_write(m_ssl, bytes + sent, int(std::min<size_t>(count - sent, 1 << 20)));
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            if (error == SSL_ERROR_WANT_WRITE) {
                Net_PollWritable(m_handle, 50);
            } else if (error == SSL_ERROR_WANT_READ) {
                // TLS may have to read before it can write, for example for a key update, so the
                // wait follows what OpenSSL asks for and not the direction of the call.
                bool ready = false;
                Net_PollReadable(&m_handle, 1, &ready, 50);
            } else {
                return false;
            }
            continue;
        }
        const int64_t n = Net_Send(m_handle, bytes + sent, count - sent, 0);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && Net_LastError() == kNetErrWouldBlock) {
            Net_PollWritable(m_handle, 50);
        } else {
            return false;
        }
    }
    return true;
}

// Returns the bytes read, 0 when there is nothing yet, and -1 when the connection is over, an
// orderly close by the peer included. Callers treat 0 as "try again".
int64_t WinHTTPWebSocketClient::ReadSome(uint8_t* bytes, size_t count, int32_t timeoutMillis) {
    // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling
    // first could leave them lying until more data came.
    if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
        bool ready = false;
        const int polled = Net_PollReadable(&m_handle, 1, &ready, timeoutMillis);
        if (polled < 0) return -1;
        if (polled == 0) return 0;
    }
    if (m_ssl != nullptr) {
        ERR_clear_error();
        const int n = SSL_read(m_ssl, bytes, int(std::min<size_t>(count, 1 << 20)));
        if (n > 0) return n;
        const int error = SSL_get_error(m_ssl, n);
        // A readable socket may hold just part of a TLS record. SSL_read then wants more, which
        // counts as nothing yet and not as an error.
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    const int64_t n = Net_Receive(m_handle, bytes, count, 0);
    if (n > 0) return n;
    if (n < 0 && Net_LastError() == kNetErrWouldBlock) return 0;
    return -1;
}
