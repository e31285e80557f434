// The WebSocket client: its URL parser, the upgrade-response reader and frame decoder on their own,
// and ws and wss sockets against real peers on 127.0.0.1: the engine's own WebSocket server, a raw
// peer that speaks the protocol by hand, and the TLS server of the HTTP tests.
#include "net/websocket_client.h"

#include "net/http_request.h"
#include "net/http_test_server.h"
#include "net/net_test_support.h"
#include "net/qp_socket.h"

namespace {

TEST(WebSocketUrl, ParsesAndRefuses) {
    struct Case {
        const char* url;
        bool defaultSecure;
        bool ok;
        int secure;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"h", true, true, 1, "h", 443, "/"},
        {"h", false, true, 0, "h", 80, "/"},
        {"ws://h:8080/p?q=1", true, true, 0, "h", 8080, "/p?q=1"},
        {"wss://h/x", false, true, 1, "h", 443, "/x"},
        {"ws:///h", false, true, 0, "h", 80, "/"},
        {"ws://h:65535", false, true, 0, "h", 65535, "/"},
        {"ws://h:65536/", false, false, 0, "", 0, ""},
        {"http://h/", false, false, 0, "", 0, ""},
        {"ws://h:/", false, false, 0, "", 0, ""},
        {"ws://:80/", false, false, 0, "", 0, ""},
        {"ws://h:80x", false, false, 0, "", 0, ""},
        {"ws://h/a\r\nX: 1", false, false, 0, "", 0, ""},
        {"ws://h/a b", false, false, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WebSocketURL url;
        std::string error;
        ASSERT_EQ(WebSocketURL_Parse(c.url, c.defaultSecure, &url, &error), c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.url + "'");
            continue;
        }
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
}

TEST(WebSocketUpgradeResponse, AcceptsOnlyTheRightAnswer) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // Built for the same key the reader is given below, so the writer and the reader of the answer
    // are checked against each other.
    const std::string good = WebSocket_UpgradeResponse(key);
    struct Case {
        std::string bytes;
        WebSocketUpgradeResult result;
        int status;
    };
    // The first row has a frame behind the headers, which must not be consumed with them. The
    // second lacks the last CR LF and is merely incomplete. Two rows answer 101 yet fail: one has
    // a wrong accept value, the other the right one without the Upgrade and Connection headers.
    // The 20000 bytes pass the limit of 16384 with no blank line, so they are refused instead of
    // waited on.
    const Case cases[] = {
        {good + "\x81\x02hi", WebSocketUpgradeResult::kAccepted, 101},
        {good.substr(0, good.size() - 2), WebSocketUpgradeResult::kIncomplete, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", WebSocketUpgradeResult::kRefused, 200},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: wrong=\r\n\r\n",
         WebSocketUpgradeResult::kRefused, 101},
        {"HTTP/1.1 101 X\r\nSec-WebSocket-Accept: " + WebSocket_AcceptValue(key) + "\r\n\r\n",
         WebSocketUpgradeResult::kRefused, 101},
        {"garbage\r\n\r\n", WebSocketUpgradeResult::kRefused, 0},
        {std::string(20000, 'x'), WebSocketUpgradeResult::kRefused, 0},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        // Starts at a value no row expects, so a reader that leaves it unwritten fails even where
        // 0 is right.
        int32_t status = -1;
        std::string reason;
        EXPECT_EQ(WebSocket_ReadUpgradeResponse(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                c.bytes.size(), 16384, key, &consumed, &status, &reason),
                  c.result)
            << c.bytes.substr(0, 60);
        EXPECT_EQ(status, c.status);
        // What follows the headers belongs to the frame decoder, so the count has to stop right
        // after the blank line.
        if (c.result == WebSocketUpgradeResult::kAccepted) EXPECT_EQ(consumed, good.size());
    }
}

// Copies what the decoder reports, so it can be compared after the bytes fed are gone. The bool
// beside each message is true for text and false for binary.
struct Collected : WebSocketClientDecoder::Sink {
    std::vector<std::pair<std::string, bool>> messages;
    std::vector<std::string> pings;
    void Message(const uint8_t* bytes, size_t count, bool text) override {
        messages.emplace_back(std::string(reinterpret_cast<const char*>(bytes), count), text);
    }
    void Ping(const uint8_t* bytes, size_t count) override {
        pings.emplace_back(reinterpret_cast<const char*>(bytes), count);
    }
};

WebSocketClientDecoder::Result Feed(WebSocketClientDecoder& decoder, const std::string& bytes,
                                    Collected& sink) {
    return decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sink);
}

TEST(WebSocketClientFrames, FragmentsJoinAcrossReadsAndBadFramesAreRefused) {
    using R = WebSocketClientDecoder::Result;
    WebSocketClientDecoder decoder;
    Collected sink;
    // A text message in three fragments with a ping between them, fed one byte at a time.
    const std::string stream = std::string("\x01\x03hel", 5) + std::string("\x89\x01p", 3) +
                               std::string("\x00\x02lo", 4) + std::string("\x80\x01!", 3) +
                               std::string("\x82\x02", 2) + "ok";
    // Single bytes split the headers and payloads at every point. A finished message still gives
    // kMore and shows in the sink alone.
    for (char c : stream) ASSERT_EQ(Feed(decoder, std::string(1, c), sink), R::kMore);
    ASSERT_EQ(sink.messages.size(), 2u);
    // 0x01 opens a text message without the final bit, 0x00 carries it on and 0x80 ends it, so
    // "hel", "lo" and "!" join. The type comes from the opening frame, and the ping in between
    // doesn't break the message.
    EXPECT_EQ(sink.messages[0], std::make_pair(std::string("hello!"), true));
    EXPECT_EQ(sink.messages[1], std::make_pair(std::string("ok"), false));
    EXPECT_EQ(sink.pings, std::vector<std::string>{"p"});
    // A close frame whose two payload bytes are the code 1000 (0x03E8).
    EXPECT_EQ(Feed(decoder, std::string("\x88\x02\x03\xe8", 4), sink), R::kClosed);

    struct Bad {
        std::string bytes;
        R result;
    };
    // The two rows with a bad or too large length bring no payload, so the header alone must get
    // them refused. The long ping has 126 bytes, one above the limit for control frames but below
    // the cap of 150, so the cap can't be what refuses it. In the last row each fragment of 100
    // bytes (0x64) fits, but the joined 200 don't: the cap holds for the whole message.
    const Bad bad[] = {
        {std::string("\x82\x81", 2) + "kkkk" + "x", R::kProtocol},                    // masked
        {std::string("\xc2\x01x", 3), R::kProtocol},                                  // reserved bit
        {std::string("\x09\x01x", 3), R::kProtocol},                                  // fragmented ping
        {std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'x'), R::kProtocol},   // long ping
        {std::string("\x80\x01x", 3), R::kProtocol},                                  // stray continuation
        {std::string("\x83\x00", 2), R::kProtocol},                                   // unknown opcode
        {std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), R::kProtocol},  // length out of range
        {std::string("\x82\x7e\x01\x00", 4), R::kTooBig},                             // 256 > cap
        {std::string("\x02\x64", 2) + std::string(100, 'a') + std::string("\x80\x64", 2) +
             std::string(100, 'b'),
         R::kTooBig},
    };
    for (const Bad& b : bad) {
        WebSocketClientDecoder fresh;
        fresh.maxMessage = 150;
        Collected ignored;
        EXPECT_EQ(Feed(fresh, b.bytes, ignored), b.result) << testing::PrintToString(b.bytes.substr(0, 12));
    }
}

// The lengths lie on both sides of the two borders. Up to 125 the second byte holds the length
// itself; 126 there announces two more bytes of length, and 127 eight more.
TEST(WebSocketClientFrames, MaskedFramesUseTheThreeLengthForms) {
    const uint8_t key[4] = {1, 2, 3, 4};
    for (const size_t length : {size_t(125), size_t(126), size_t(65535), size_t(65536)}) {
        const std::vector<uint8_t> payload(length, 'z');
        const std::vector<uint8_t> frame = WebSocket_MaskedFrame(payload.data(), length, kWsOpBinary, key);
        // The bytes before the four of the key. A payload of 126 makes a frame of 4 + 4 + 126 =
        // 134 bytes.
        const size_t header = length <= 125 ? 2 : length < 65536 ? 4 : 10;
        ASSERT_EQ(frame.size(), header + 4 + length);
        EXPECT_EQ(frame[0], 0x82);
        EXPECT_EQ(frame[1] & 0x80, 0x80) << "masked";
        EXPECT_EQ(frame[1] & 0x7F, length <= 125 ? length : length < 65536 ? 126 : 127);
        // Payload bytes are XORed with the key bytes in turn; those differ, so a wrong offset into
        // the key would show.
        EXPECT_EQ(frame[header + 4], uint8_t('z' ^ 1));
        EXPECT_EQ(frame[header + 5], uint8_t('z' ^ 2));
    }
}

class WebSocketClients : public NetTest {
protected:
    // Frames until the condition holds or 10 seconds passed: the clients run on threads of their own,
    // which a busy machine may keep waiting.
    static bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }
    // WssVerifiesTheServer sets a trust anchor in the shared HTTP settings; without the reset,
    // later tests would run with it too.
    void TearDown() override {
        NetTest::TearDown();
        Http_Config() = HttpConfig{};
    }
};

// No peer is needed: the URL is settled within the connect call, so the fields are read from the
// socket at once, without running a frame. 7 makes a wss socket and 6 a ws one.
TEST_F(WebSocketClients, ConnectSettlesTheUrl) {
    const double wss = Call("network_create_socket", {R(7)});
    EXPECT_EQ(Call("network_connect_raw", {R(wss), T("http://h/"), R(0)}), -1);
    EXPECT_EQ(Logged("Unable to parse WebSocket URL 'http://h/'\n"), 1);
    // With no port in the URL and 0 as the argument, the port follows the scheme after the
    // upgrade, so it is 443 and not 80.
    EXPECT_GE(Call("network_connect_raw_async", {R(wss), T("ws://127.0.0.1"), R(0)}), 0);
    EXPECT_EQ(
        Logged(
            "Socket type is eSocketType_wss, but URL (ws://127.0.0.1) is insecure - upgrading to wss://\n"),
        1);
    const qpSocket* socket = Network_SlotSocket(int32_t(wss));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->webSocketUrl.secure, 1);
    EXPECT_EQ(socket->webSocketUrl.port, 443);
    const double ws = Call("network_create_socket", {R(6)});
    EXPECT_GE(Call("network_connect_raw_async", {R(ws), T("ws://127.0.0.1:8080/p?q=1"), R(9000)}), 0);
    EXPECT_EQ(Network_SlotSocket(int32_t(ws))->webSocketUrl.port, 9000) << "a port argument wins";
    EXPECT_EQ(Network_SlotSocket(int32_t(ws))->webSocketUrl.path, "/p?q=1");
}

// A framed connection to the engine's own WebSocket server: the handshake runs over messages, both
// packets arrive in order, and the server going away closes the client.
TEST_F(WebSocketClients, FramedConnectionToTheEnginesServer) {
    const int port = FreePort();
    const double server = Call("network_create_server", {R(6), R(port), R(4)});
    ASSERT_GE(server, 0);
    const double client = Call("network_create_socket", {R(6)});
    // No Frame runs while this call waits, so the connect itself has to keep the server in this
    // process going until the handshake is through.
    ASSERT_EQ(Call("network_connect", {R(client), T("ws://127.0.0.1"), R(port)}), 0) << Log();
    EXPECT_EQ(Logged("WebSocket connection established"), 1);
    ASSERT_TRUE(Until([] { return EventsOfType(1).size() == 1; })) << Log();
    const int32_t first = BufferOf("first"), second = BufferOf("second message");
    EXPECT_EQ(Call("network_send_packet", {R(client), R(first), R(5)}), 5);
    EXPECT_EQ(Call("network_send_packet", {R(client), R(second), R(14)}), 14);
    ASSERT_TRUE(Until([] { return EventsOfType(3).size() == 2; })) << Log();
    EXPECT_EQ(EventsOfType(3)[0].payload, "first");
    EXPECT_EQ(EventsOfType(3)[1].payload, "second message");

    // The connect event carries the server's end of the connection, through which a packet goes
    // back to the client.
    const double accepted = EventsOfType(1)[0].Num("socket");
    EXPECT_EQ(Call("network_send_packet", {R(accepted), R(first), R(5)}), 5);
    ASSERT_TRUE(Until([client] {
        // The two packets the server received are still in the list, so the client's is told apart
        // by its socket id.
        for (const NetEvent& e : EventsOfType(3))
            if (e.Num("id") == client) return true;
        return false;
    })) << Log();
    Buffer_Delete(first);
    Buffer_Delete(second);

    Call("network_destroy", {R(server)});
    ASSERT_TRUE(Until([client] {
        return Logged("Socket(" + std::to_string(int(client)) + ") - Lost connection to 127.0.0.1\n") == 1;
    })) << Log();
}

// A peer speaking the protocol by hand: the upgrade request and its key, fragments joined, masked
// frames with a fresh key each, the close frame.
TEST_F(WebSocketClients, RawPeerSeesTheProtocol) {
    RawPeer peer;
    const int port = peer.Listen();
    const double client = Call("network_create_socket", {R(6)});
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/chat?x=1";
    // Has to be async: this same thread sends the upgrade answer further down, so a connect that
    // waited for it here would never get it.
    ASSERT_GE(Call("network_connect_raw_async", {R(client), T(url.c_str()), R(0)}), 0);
    ASSERT_TRUE(peer.Accept());
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
        const std::string more = peer.Read(1, 10000);
        ASSERT_FALSE(more.empty()) << request;
        request += more;
    }
    EXPECT_EQ(request.rfind("GET /chat?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(port) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
    const size_t at = request.find("Sec-WebSocket-Key: ");
    ASSERT_NE(at, std::string::npos);
    // 19 is the length of "Sec-WebSocket-Key: "; the value runs to the end of that line.
    const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    EXPECT_EQ(key.size(), 24u) << "16 random bytes in base64";
    // The first fragment travels with the upgrade answer, so bytes read past the headers have to
    // reach the frame decoder and not be dropped.
    ASSERT_TRUE(peer.Send(WebSocket_UpgradeResponse(key) + std::string("\x01\x03hel", 5)));
    ASSERT_TRUE(Until([] { return EventsOfType(4).size() == 1; })) << Log();
    EXPECT_EQ(EventsOfType(4)[0].Num("succeeded"), 1);
    ASSERT_TRUE(peer.Send(std::string("\x80\x02lo", 4)));
    ASSERT_TRUE(Until([] { return EventsOfType(3).size() == 1; })) << Log();
    EXPECT_EQ(EventsOfType(3)[0].payload, "hello") << "one event for the whole message";

    const int32_t buffer = BufferOf("abcd");
    EXPECT_EQ(Call("network_send_raw", {R(client), R(buffer), R(4)}), 4);
    EXPECT_EQ(Call("network_send_raw", {R(client), R(buffer), R(4)}), 4);
    Buffer_Delete(buffer);
    // Each frame takes 2 header bytes, 4 of key and 4 of payload, so two frames make 20.
    const std::string frames = peer.Read(20, 10000);
    ASSERT_EQ(frames.size(), 20u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(uint8_t(frames[i * 10]), 0x82);
        EXPECT_EQ(uint8_t(frames[i * 10 + 1]), 0x84) << "masked";
        std::string payload = frames.substr(i * 10 + 6, 4);
        // The key sits at offset 2 of each frame; a second XOR with it gives the text back.
        for (int b = 0; b < 4; ++b) payload[b] = char(payload[b] ^ frames[i * 10 + 2 + b]);
        EXPECT_EQ(payload, "abcd");
    }
    EXPECT_NE(frames.substr(2, 4), frames.substr(12, 4)) << "a fresh key for each frame";

    ASSERT_TRUE(peer.Send(std::string("\x88\x00", 2)));
    ASSERT_TRUE(Until([client] {
        return Logged("Socket(" + std::to_string(int(client)) + ") - Lost connection to 127.0.0.1\n") == 1;
    })) << Log();
    EXPECT_EQ(uint8_t(peer.Read(1)[0]), 0x88) << "the close is answered";
}

// The same server is refused and then accepted. The trust anchor is what changes in between, so
// the refusal comes from the certificate check.
TEST_F(WebSocketClients, WssVerifiesTheServer) {
    TestHttpServer server(true, [](const SeenRequest&, TestConnection&) {});
    const std::string url = "wss://127.0.0.1:" + std::to_string(server.port());
    const double refused = Call("network_create_socket", {R(7)});
    EXPECT_EQ(Call("network_connect_raw", {R(refused), T(url.c_str()), R(0)}), -1);
    EXPECT_EQ(Logged("TLS handshake failed: "), 1) << Log();

    Http_Config().trustAnchorFile = server.CertificateFile();
    const double client = Call("network_create_socket", {R(7)});
    ASSERT_EQ(Call("network_connect_raw", {R(client), T(url.c_str()), R(0)}), 0) << Log();
    const int32_t buffer = BufferOf("echo me");
    EXPECT_EQ(Call("network_send_raw", {R(client), R(buffer), R(7)}), 7);
    Buffer_Delete(buffer);
    // The test server sends the message back, so one round trip shows data passing both ways over
    // TLS.
    ASSERT_TRUE(Until([] { return EventsOfType(3).size() == 1; })) << Log();
    EXPECT_EQ(EventsOfType(3)[0].payload, "echo me");
}

}  // namespace
