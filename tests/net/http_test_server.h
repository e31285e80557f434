// A small HTTP/1.1 server for the HTTP and WebSocket client tests, on threads of the test, on
// 127.0.0.1: plain, or TLS with a self-signed certificate for 127.0.0.1 and localhost that the
// server makes for itself (its PEM file is what a test names as trust anchor). Every connection is
// read as one request (headers, then a body of its Content-Length), recorded, and handed to the
// test's handler, which writes the answer; the connection closes after it. A request asking for a
// WebSocket upgrade is answered with the 101 response and its frames are echoed back, unmasked.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/websocket_frames.h"

// The constructor binds a loopback socket and starts an acceptor thread, which starts a thread for
// every accepted connection. That thread parses the bytes into a SeenRequest, stores a copy under
// m_lock and only then runs the handler or the echo loop, so a client that has its answer can
// already find its request in Requests(). Handlers run on connection threads, several perhaps at
// once, so state they share with the test needs its own lock. The accept and read loops wait in 20
// ms steps to notice m_stop, which the destructor sets before joining them.
struct SeenRequest {
    std::string method, target, headers, body;
    bool HasHeaderLine(const std::string& line) const {
        // The comparison is case-sensitive, and the added CRLF pins the end of the line:
        // "Content-Length: 1" does not match "Content-Length: 12".
        return headers.find(line + "\r\n") != std::string::npos;
    }
};

// One accepted connection, as the handler sees it.
class TestConnection {
public:
    // Both handles are borrowed, and a null ssl means plain TCP. Serve releases them once the
    // handler returns, so a handler must not keep the connection.
    TestConnection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // One call may take only part of the bytes, so the loop goes on from sent. On the
            // plain path MSG_NOSIGNAL turns a closed peer into a failed call instead of a SIGPIPE
            // that would end the test program.
            const int n = m_ssl != nullptr
                              ? SSL_write(m_ssl, bytes.data() + sent, int(bytes.size() - sent))
                              : int(send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // Up to n bytes within the time; empty when the peer closed or nothing came.
    std::string Receive(size_t n, int timeoutMillis) {
        // Bytes OpenSSL has already decrypted no longer show on the socket, so a poll could time
        // out with data at hand. They are read without waiting.
        if (m_ssl == nullptr || SSL_pending(m_ssl) == 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMillis) <= 0) return {};
        }
        std::string chunk(n, '\0');
        const int got =
            m_ssl != nullptr ? SSL_read(m_ssl, chunk.data(), int(n)) : int(recv(m_fd, chunk.data(), n, 0));
        // A close or an error leaves the same empty string as a timeout, so callers bound their
        // loops by a deadline or by m_stop.
        chunk.resize(got > 0 ? size_t(got) : 0);
        return chunk;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

class TestHttpServer {
public:
    using Handler = std::function<void(const SeenRequest&, TestConnection&)>;

    explicit TestHttpServer(bool tls, Handler handler) : m_tls(tls), m_handler(std::move(handler)) {
        if (m_tls) MakeCertificate();
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in sa is still 0, so the kernel picks a free one; getsockname below reads back
        // which.
        bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        listen(m_listen, 64);
        socklen_t length = sizeof(sa);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &length);
        m_port = ntohs(sa.sin_port);
        // Started last, because the thread uses the listening socket and its connections use
        // m_context. Clients that connect before it runs wait in the listen backlog.
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~TestHttpServer() {
        m_stop = true;
        // The acceptor is joined first: it alone adds to m_connections, so the vector is stable
        // for the next loop. The TLS context goes only after the connection threads that use it. A
        // handler that never returns would block here.
        m_acceptor.join();
        for (std::thread& t : m_connections) t.join();
        close(m_listen);
        if (m_context != nullptr) SSL_CTX_free(m_context);
        if (!m_directory.empty()) {
            // The file goes first, since rmdir removes only an empty directory.
            std::remove(CertificateFile().c_str());
            rmdir(m_directory.c_str());
        }
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string CertificateFile() const { return m_directory + "/cert.pem"; }
    std::vector<SeenRequest> Requests() {
        // The copy is made under the lock, so the test can examine it while other connections
        // still add requests.
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    // For handlers that wait or stream: once this is true the destructor is waiting for them to
    // return.
    bool Stopping() const { return m_stop; }

    // A whole response with a Content-Length.
    static std::string Response(int status, const std::string& body, const std::string& extraHeaders = "") {
        // Each line in extraHeaders must bring its own CRLF, as the blank line follows directly.
        // Response(200, "hi") gives a status line, "Content-Length: 2", "Connection: close", the
        // blank line and "hi".
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void AcceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd) {
        SSL* ssl = nullptr;
        if (m_tls) {
            ssl = SSL_new(m_context);
            SSL_set_fd(ssl, fd);
            // A failed handshake, as when the client rejects the certificate, ends here: nothing
            // is recorded and the handler is not called.
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                close(fd);
                return;
            }
        }
        TestConnection connection(fd, ssl);
        std::string bytes;
        size_t headerEnd = std::string::npos;
        // One deadline covers headers and body together, so a client that stalls cannot hold the
        // thread in these loops much past ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((headerEnd = bytes.find("\r\n\r\n")) == std::string::npos && !m_stop &&
               std::chrono::steady_clock::now() < deadline)
            bytes += connection.Receive(4096, 20);
        if (headerEnd != std::string::npos) {
            SeenRequest request;
            // The cut keeps the last header's CRLF, so every header line ends in one; the loop
            // below and HasHeaderLine both depend on that.
            const std::string head = bytes.substr(0, headerEnd + 2);
            const size_t lineEnd = head.find("\r\n");
            const std::string line = head.substr(0, lineEnd);
            // For "GET /a HTTP/1.1" s1 is 3 and s2 is 6, so the target is the 2 characters from
            // index 4, "/a".
            const size_t s1 = line.find(' '), s2 = line.find(' ', s1 + 1);
            request.method = line.substr(0, s1);
            request.target = line.substr(s1 + 1, s2 - s1 - 1);
            request.headers = head.substr(lineEnd + 2);
            size_t length = 0;
            for (size_t at = 0; at < request.headers.size();) {
                const size_t end = request.headers.find("\r\n", at);
                std::string header = request.headers.substr(at, end - at);
                // Header names are case-insensitive, so the name is lowered, in a copy: the
                // recorded headers keep the client's spelling.
                for (size_t i = 0; i < header.size() && header[i] != ':'; ++i)
                    header[i] = char(std::tolower(header[i]));
                // 15 is the length of "content-length:"; stoul skips the space after it.
                if (header.rfind("content-length:", 0) == 0) length = std::stoul(header.substr(15));
                at = end + 2;
            }
            // The read that completed the headers may already have brought part of the body. The
            // loop below asks only for the bytes still missing.
            request.body = bytes.substr(headerEnd + 4);
            while (request.body.size() < length && !m_stop && std::chrono::steady_clock::now() < deadline)
                request.body += connection.Receive(length - request.body.size(), 20);
            {
                // The lock is released before the handler runs, so a handler may call Requests()
                // without a deadlock.
                std::lock_guard<std::mutex> hold(m_lock);
                m_requests.push_back(request);
            }
            if (request.headers.find("Upgrade: websocket") != std::string::npos)
                EchoWebSocket(request, connection);
            else
                m_handler(request, connection);
        }
        if (ssl != nullptr) {
            // Sends the TLS close notice, which lets the client tell a finished answer from a cut
            // connection.
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        close(fd);
    }

    // Answers the upgrade and echoes every data frame back until the peer closes.
    void EchoWebSocket(const SeenRequest& request, TestConnection& connection) {
        const size_t at = request.headers.find("Sec-WebSocket-Key: ");
        if (at == std::string::npos) return;
        // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the line's
        // CRLF.
        const std::string key = request.headers.substr(at + 19, request.headers.find("\r\n", at) - at - 19);
        connection.Send(WebSocket_UpgradeResponse(key));
        // Kept outside the read loop, so decoding carries over from one chunk to the next.
        WebSocketDecodeState state;
        WebSocketDecodeSink sink;
        sink.message = [&](const uint8_t* bytes, size_t count, bool text) {
            const std::vector<uint8_t> frame = WebSocket_Frame(bytes, count, text ? kWsOpText : kWsOpBinary);
            connection.Send(std::string(frame.begin(), frame.end()));
            return true;
        };
        sink.ping = [](const uint8_t*, size_t) {};
        while (!m_stop) {
            const std::string chunk = connection.Receive(4096, 20);
            if (chunk.empty()) continue;
            if (WebSocket_Decode(state, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), 1 << 20,
                                 -1, sink) != WebSocketDecodeResult::kDone)
                break;
        }
    }

    void MakeCertificate() {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/http-test-XXXXXX";
        // mkdtemp replaces the Xs in base itself, so base is the real directory name afterwards.
        // CertificateFile() depends on m_directory being set here.
        if (mkdtemp(base.data()) != nullptr) m_directory = base;
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // Versions count from 0, so 2 means X.509 v3, which the extensions below require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Validity starts an hour back, which tolerates small clock differences, and ends a day
        // ahead.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // Clients match the host against these names; an address in a URL needs an IP entry, not a
        // DNS one.
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // The certificate takes a copy of the extension, so this one is freed here.
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_EXTENSION* basic = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        X509_add_ext(cert, basic, -1);
        X509_EXTENSION_free(basic);
        // The signature covers the names, dates, key and extensions, so signing comes after all of
        // them.
        X509_sign(cert, key, EVP_sha256());
        FILE* out = std::fopen(CertificateFile().c_str(), "w");
        PEM_write_X509(out, cert);
        std::fclose(out);
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, cert);
        SSL_CTX_use_PrivateKey(m_context, key);
        // The context holds its own references to both, so the local ones can go.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    bool m_tls;
    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    // Atomic because the destroying thread sets it while the acceptor and connection threads read
    // it without m_lock.
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // touched by the acceptor only, joined after it ends
    // Guards m_requests only.
    std::mutex m_lock;
    std::vector<SeenRequest> m_requests;
    // Null on a plain server; otherwise shared by all connections, each with its own SSL.
    SSL_CTX* m_context = nullptr;
    std::string m_directory;
};
