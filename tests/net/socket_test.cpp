// Sockets, servers and the socket table with real peers on 127.0.0.1: the engine's own server and
// client, or a raw socket as a foreign or misbehaving peer.
#include <cstring>
#include <atomic>
#include <thread>

#include "net/net_test_support.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/websocket_frames.h"
#include "platform/os/os_clock.h"

namespace {

// The size is passed explicitly, so the string holds exactly kHandshakeGreetingSize bytes and
// would not be cut short by a zero byte among them.
std::string Greeting() {
    return std::string(kHandshakeGreeting, kHandshakeGreetingSize);
}
// Four 32-bit words, 16 bytes in all; the third word states that same size. A framed server waits
// for this before it posts the connect event.
std::string Reply() {
    return Words({kHandshakeReplyA, kHandshakeReplyB, 16, 0});
}
// Builds the 12-byte header in front of the payload: the magic, the header's own size (12) and the
// payload size. "one" therefore becomes 15 bytes on the wire.
std::string FramedPacket(const std::string& payload) {
    return Words({kPacketMagic, 12, uint32_t(payload.size())}) + payload;
}
// A masked client frame, as a browser sends it.
std::string ClientFrame(uint8_t first, const std::string& payload) {
    // The key travels in the frame, so its four values are arbitrary; they differ from each other
    // so that unmasking with the wrong key byte would show up in the payload.
    const uint8_t key[4] = {9, 8, 7, 6};
    std::string frame(1, char(first));
    // Bit 0x80 of the second byte marks the frame as masked, which leaves seven bits for the
    // length. Values up to 125 are lengths; 126 and 127 are reserved to announce a longer length
    // field.
    if (payload.size() <= 125) {
        frame += char(0x80 | payload.size());
    } else {
        // 126 announces a 16-bit length, high byte first: 150 bytes give 0x00 0x96. The 64-bit
        // form is not built here, so a payload must stay within 65535 bytes.
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xFF);
    }
    frame.append(reinterpret_cast<const char*>(key), 4);
    // The key index starts at 0 with the first payload byte, not with the frame header, so each
    // fragment of a message is masked from the start of the key again.
    for (size_t i = 0; i < payload.size(); ++i) frame += char(uint8_t(payload[i]) ^ key[i % 4]);
    return frame;
}

// Takes the double that the builtins return as an id. The pointer is looked up anew on each call,
// so a test does not hold one past the destruction of its server.
qpServer* ServerAt(double index) {
    return Network_Slot(int32_t(index)).server;
}

class NetSocketTable : public NetTest {};

// Runs in two halves, a full table and then bad arguments. The table has to be emptied between
// them, or the later calls could fail for lack of a slot instead of for their arguments.
TEST_F(NetSocketTable, AllocationAndServerLimitsRaiseTheirTexts) {
    // Also fixes the allocation order: with an empty table, sockets get the indexes 0, 1, 2 and so
    // on up to the last slot.
    for (int i = 0; i < kSocketTableSize; ++i) ASSERT_EQ(Call("network_create_socket", {R(0)}), i);
    EXPECT_EQ(Call("network_create_socket", {R(0)}), -1);
    // A server needs a slot from the same table, so it fails here too, but with its own wording:
    // "anymore" where the socket's text has "any more".
    EXPECT_EQ(Call("network_create_server", {R(0), R(FreePort()), R(4)}), -1);
    ASSERT_EQ(RaisedErrors().size(), 2u);
    EXPECT_EQ(RaisedErrors()[0], "Cannot allocate any more sockets");
    EXPECT_EQ(RaisedErrors()[1], "Cannot allocate anymore sockets");
    Network_FreeAllSockets();
    RaisedErrors().clear();

    // 1014 is the first refused client count; the last line of the test shows that 1013 is still
    // accepted.
    EXPECT_EQ(Call("network_create_server", {R(0), R(FreePort()), R(1014)}), -1);
    EXPECT_EQ(Call("network_create_server", {R(0), R(FreePort()), R(0)}), -1);
    EXPECT_EQ(Call("network_create_socket", {R(2)}), -1);
    EXPECT_EQ(Call("network_create_server", {R(7), R(FreePort()), R(2)}), -1);
    const std::vector<std::string> expect = {
        "Maximum number of clients for server must be less than 1014 on this platform",
        "Maximum number of clients for server cannot be less than 1", "Error: Bluetooth not yet implemented",
        "Error: WSS not yet implemented"};
    // Comparing the whole list checks the order of the errors and that each failing call raised
    // exactly one.
    EXPECT_EQ(RaisedErrors(), expect);
    EXPECT_GE(Call("network_create_server", {R(0), R(FreePort()), R(1013)}), 0);
}

// The calls up to the comparison of the error list raise a text each, except the one on a free
// index; the failures after it are checked by their return value alone.
TEST_F(NetSocketTable, MisuseRaisesBeforeSendingAndBadIndexesChangeNothing) {
    const double server = Call("network_create_server_raw", {R(0), R(FreePort()), R(2)});
    const double socket = Call("network_create_socket", {R(1)});
    const int32_t buffer = BufferOf("abc");
    // The options are bits: 1 asks for a binary message and 2 for a text one, so 3 combines both,
    // 4 is outside the range, and 1 alone is refused because this socket is not a WebSocket.
    EXPECT_EQ(Call("network_send_raw", {R(socket), R(buffer), R(3), R(3)}), -1);
    EXPECT_EQ(Call("network_send_raw", {R(socket), R(buffer), R(3), R(4)}), -1);
    EXPECT_EQ(Call("network_send_raw", {R(socket), R(buffer), R(3), R(1)}), -1);
    // This misuse raises an error yet still returns 0, unlike the unknown parameter below, which
    // returns -1. Callers cannot tell it from success by the result.
    EXPECT_EQ(Call("network_set_config", {R(2), R(server)}), 0);
    EXPECT_EQ(Call("network_set_config", {R(2), R(77)}), 0) << "a free index does nothing";
    EXPECT_EQ(Call("network_set_config", {R(9), R(0)}), -1);
    const std::vector<std::string> expect = {
        "network_send_raw() - Invalid combined use of network_send_binary and network_send_text",
        "network_send_raw() - Invalid 'options' parameter",
        "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket",
        "unable to enable reliable UDP on a server it must be a socket", "network_set_config : unknown parameter"};
    EXPECT_EQ(RaisedErrors(), expect);

    // Sizes outside the buffer, free slots and server slots where a socket is needed fail.
    EXPECT_EQ(Call("network_send_udp_raw", {R(socket), T("127.0.0.1"), R(FreePort()), R(buffer), R(4)}), -1);
    // The buffer holds three bytes: 4 is one past its end, and a negative size has to be refused
    // as well.
    EXPECT_EQ(Call("network_send_udp_raw", {R(socket), T("127.0.0.1"), R(FreePort()), R(buffer), R(-1)}), -1);
    EXPECT_EQ(Call("network_send_packet", {R(500), R(buffer), R(3)}), -1);
    EXPECT_EQ(Call("network_connect", {R(server), T("127.0.0.1"), R(FreePort())}), -1);
    EXPECT_EQ(Call("network_connect_async", {R(600), T("127.0.0.1"), R(FreePort())}), -1);

    // The count is taken just before the bad destroy, so the comparison afterwards proves that an
    // index outside the table released nobody's slot.
    const int32_t before = Network_SlotsInUse();
    Call("network_destroy", {R(2000)});
    EXPECT_EQ(Logged("FreeSocket: Specified socket 2000 invalid\n"), 1);
    EXPECT_EQ(Network_SlotsInUse(), before);
    // The network_connect_async call above failed; it must not leave the shared asynchronous flag
    // set, or later plain connects would change their behaviour.
    EXPECT_EQ(Network_Config().asyncConnect, false);
    Buffer_Delete(buffer);

    // The returned value owns a reference to its string, so the text is compared first and the
    // value released afterwards.
    RValue resolved = CallBuiltin(nullptr, "network_resolve", {T("localhost")});
    EXPECT_STREQ(resolved.str->text, "127.0.0.1");
    RValue_Release(resolved);
    // The .invalid top-level domain is reserved and never resolves, so the lookup fails whatever
    // network the machine is on.
    RValue unknown = CallBuiltin(nullptr, "network_resolve", {T("no-such-host.invalid")});
    EXPECT_STREQ(unknown.str->text, "");
    RValue_Release(unknown);
}

class NetServers : public NetTest {
protected:
    // A raw server taking packets of at most maxPacket bytes, with the peer connected to it (its
    // connect event delivered); the server's id, or -1 when the peer did not get through.
    static double RawServerWithPeer(RawPeer& peer, uint64_t maxPacket) {
        const int port = FreePort();
        // The limit lives in the shared configuration rather than in the server's arguments, so it
        // is put in place before a client can connect.
        Network_Config().maxPacketBytes = maxPacket;
        const double server = Call("network_create_server_raw", {R(0), R(port), R(4)});
        // Frames run only if the TCP connect succeeded. The condition asks for exactly one connect
        // event, so this helper suits a test that has recorded none before it.
        if (!peer.Connect(port) || !FramesUntil([] { return EventsOfType(1).size() == 1; })) return -1;
        return server;
    }
};

// Clients are brought in one at a time, each waited for, so that it is certain which of the three
// finds the two places taken.
TEST_F(NetServers, AFullServerSaysGoodbyeAndDestroyingItFreesItsClients) {
    const int port = FreePort();
    const double server = Call("network_create_server_raw", {R(0), R(port), R(2)});
    ASSERT_GE(server, 0);
    RawPeer a, b, c;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 1; })) << "a raw server posts at accept";
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 2; }));
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(FramesUntil([] { return Logged("Client Refused: 127.0.0.1\n") == 1; })) << Log();
    EXPECT_EQ(c.Read(6), "CV:BYE");
    EXPECT_TRUE(c.ClosedByPeer());
    EXPECT_EQ(ServerAt(server)->clientCount, 2);

    const NetEvent first = EventsOfType(1)[0];
    EXPECT_EQ(first.Num("id"), server);
    EXPECT_EQ(first.Num("port"), port);
    EXPECT_EQ(first.Str("ip"), "127.0.0.1");
    EXPECT_GT(first.Num("other_port"), 0);
    // One slot for the server and one for each accepted client; the refused client holds none.
    EXPECT_EQ(Network_SlotsInUse(), 3);
    Call("network_destroy", {R(server)});
    EXPECT_EQ(Network_SlotsInUse(), 0);
    EXPECT_TRUE(a.ClosedByPeer());
}

// Follows the whole handshake from the peer's side: an 18-byte greeting, a 16-byte reply, then a
// 12-byte answer. The server counts a client from the moment of accept, but the game hears of it
// only after a correct reply.
TEST_F(NetServers, AFramedServerPostsAfterTheReplyAndDropsABadOne) {
    const int port = FreePort();
    const double server = Call("network_create_server", {R(0), R(port), R(4)});
    RawPeer good, bad;
    ASSERT_TRUE(good.Connect(port));
    FramesUntil([&] { return ServerAt(server)->clientCount == 1; });
    EXPECT_EQ(good.Read(18), Greeting());
    // One more frame after the greeting gives a premature connect event the chance to appear;
    // without it the check for none would prove little.
    Frame();
    EXPECT_TRUE(EventsOfType(1).empty()) << "no connect event before the reply";
    ASSERT_TRUE(good.Send(Reply()));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 1; }));
    EXPECT_EQ(good.Read(12), Words({kHandshakeAnswerC, kHandshakeAnswerD, 12}));

    ASSERT_TRUE(bad.Connect(port));
    FramesUntil([&] { return ServerAt(server)->clientCount == 2; });
    EXPECT_EQ(bad.Read(18), Greeting());
    // Only the lowest bit of the second word is flipped, so the reply has the right length and
    // fails on its content.
    ASSERT_TRUE(bad.Send(Words({kHandshakeReplyA, kHandshakeReplyB ^ 1, 16, 0})));
    ASSERT_TRUE(FramesUntil([] { return Logged("ERROR: login failed\n") == 1; }));
    EXPECT_EQ(ServerAt(server)->clientCount, 1);
    EXPECT_TRUE(bad.ClosedByPeer());

    // Data from the good client: framed packets, cut; then its disconnect.
    ASSERT_TRUE(good.Send(FramedPacket("one") + FramedPacket("two")));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 2; }));
    EXPECT_EQ(EventsOfType(3)[0].payload, "one");
    EXPECT_EQ(EventsOfType(3)[1].payload, "two");
    // In a connect event "id" is the server and "socket" the new client; in a data event on TCP
    // "id" is the receiving socket, here that same client.
    const double client = EventsOfType(1)[0].Num("socket");
    EXPECT_EQ(EventsOfType(3)[0].Num("id"), client);
    good.Close();
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    EXPECT_EQ(EventsOfType(2)[0].Num("socket"), client);
    EXPECT_EQ(ServerAt(server)->clientCount, 0);
    EXPECT_EQ(Network_SlotsInUse(), 1);
}

// Only the header is sent, announcing 5000 bytes against a limit of 1000. The server has to close
// on the announcement alone, as no payload ever follows.
TEST_F(NetServers, AnOversizedPacketClosesTheConnection) {
    RawPeer peer;
    const double server = RawServerWithPeer(peer, 1000);
    ASSERT_GE(server, 0);
    ASSERT_TRUE(peer.Send(Words({kPacketMagic, 12, 5000})));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    EXPECT_TRUE(peer.ClosedByPeer());
    EXPECT_EQ(ServerAt(server)->clientCount, 0);
}

TEST_F(NetServers, AClientInTheLastSlotIsReadAfterTheEarlierOnesLeave) {
    // Sockets made first take the low slots; once they and the server's first client are gone, the
    // second client (the table's highest slot, the server's last place) is still read each frame.
    std::vector<double> early;
    // These take slots 0 to 2, so the server gets 3 and its two clients 4 and 5. Once the early
    // sockets and the first client are gone, just slots 3 and 5 are in use, so a walk bounded by
    // the number of used slots would stop short of 5.
    for (int i = 0; i < 3; ++i) early.push_back(Call("network_create_socket", {R(0)}));
    const int port = FreePort();
    const double server = Call("network_create_server_raw", {R(0), R(port), R(4)});
    RawPeer first, second;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 1; }));
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 2; }));
    EXPECT_EQ(EventsOfType(1)[1].Num("socket"), server + 2);
    first.Close();
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    for (double socket : early) Call("network_destroy", {R(socket)});
    ASSERT_TRUE(second.Send(FramedPacket("late")));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 1; }));
    EXPECT_EQ(EventsOfType(3)[0].payload, "late");
    EXPECT_EQ(EventsOfType(3)[0].Num("id"), server + 2);
}

TEST_F(NetServers, PacketsReadIntoTheirOwnBlocksStillEndAtAnOversizedOne) {
    // After two packets teach the length, two more of it come in one read with a header announcing
    // too much behind them: both are delivered, then the connection closes.
    RawPeer peer;
    // The limit of 10000 lies between the 4096-byte packets, which must pass, and the announced
    // 20000, which must not.
    const double server = RawServerWithPeer(peer, 10000);
    ASSERT_GE(server, 0);
    const std::string a(4096, 'a'), b(4096, 'b'), c(4096, 'c'), d(4096, 'd');
    ASSERT_TRUE(peer.Send(FramedPacket(a) + FramedPacket(b)));
    // Both packets must have been handled before more is sent, so that the length is already
    // learnt when the next batch arrives.
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 2; }));
    // A single send keeps the excessive header directly behind the two good packets, so the server
    // meets it while still taking packets of the learnt length.
    ASSERT_TRUE(peer.Send(FramedPacket(c) + FramedPacket(d) + Words({kPacketMagic, 12, 20000})));
    // Waiting for the disconnect first means the count of four below is final: two packets from
    // each batch, none lost to the close.
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    const std::vector<NetEvent> data = EventsOfType(3);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[2].payload, c);
    EXPECT_EQ(data[3].payload, d);
    EXPECT_EQ(data[3].Num("size"), 4096);
    EXPECT_EQ(data[3].Str("ip"), "127.0.0.1");
    EXPECT_EQ(Logged("incoming packet over the size limit"), 1) << Log();
    EXPECT_TRUE(peer.ClosedByPeer());
    EXPECT_EQ(ServerAt(server)->clientCount, 0);
}

// Plays a browser through the layers in order: HTTP upgrade, the engine's handshake inside
// WebSocket frames, packets both ways, then control frames. Each read consumes exactly the bytes
// expected, because leftovers would shift the next comparison.
TEST_F(NetServers, AWebSocketServerUpgradesThenSpeaksFrames) {
    const int port = FreePort();
    const double server = Call("network_create_server", {R(6), R(port), R(4)});
    ASSERT_GE(server, 0);
    RawPeer browser;
    ASSERT_TRUE(browser.Connect(port));
    // "Connection" carries a list here, so the server has to find "Upgrade" among several values
    // rather than compare the whole header.
    ASSERT_TRUE(browser.Send("GET /game HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                             "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    const std::string response = WebSocket_UpgradeResponse("dGhlIHNhbXBsZSBub25jZQ==");
    std::string got;
    FramesUntil([&] {
        // Asks just for the bytes still missing. The greeting frame may already be queued behind
        // the response, and reading further would swallow part of it.
        got += browser.Read(response.size() - got.size(), 1);
        return got.size() == response.size();
    });
    EXPECT_EQ(got, response);
    // The greeting comes as one binary message.
    EXPECT_EQ(browser.Read(20), std::string("\x82\x12", 2) + Greeting());
    // 0x82 is a final binary frame. The 16-byte reply is masked like the rest of what this client
    // sends, as the protocol requires of clients.
    ASSERT_TRUE(browser.Send(ClientFrame(0x82, Reply())));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(1).size() == 1; })) << Log();
    // Two frame bytes, 0x82 and the length 0x0c, then the 12-byte answer: 14 in all.
    EXPECT_EQ(browser.Read(14), std::string("\x82\x0c", 2) + Words({kHandshakeAnswerC, kHandshakeAnswerD, 12}));

    // A packet in two fragments arrives once, whole, with its message type.
    const std::string packet = FramedPacket(std::string(200, 'w'));
    // 0x01 opens a text message without the final bit and 0x80 is the final continuation. The
    // 212-byte packet (12 header, 200 payload) is split into 100 and 112 bytes, so the cut falls
    // inside the payload.
    ASSERT_TRUE(browser.Send(ClientFrame(0x01, packet.substr(0, 100)) + ClientFrame(0x80, packet.substr(100))));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 1; }));
    EXPECT_EQ(EventsOfType(3)[0].payload, std::string(200, 'w'));
    // 2 stands for text, the type given by the first fragment; the continuation frame carries no
    // type of its own.
    EXPECT_EQ(EventsOfType(3)[0].Num("message_type"), 2);

    // The server's packets go out as unmasked binary frames holding header and payload.
    const double client = EventsOfType(1)[0].Num("socket");
    const int32_t buffer = BufferOf("pong!");
    // On a WebSocket the result is the payload size, 5, whereas the same call on a plain TCP
    // socket counts the header too and returns 17.
    EXPECT_EQ(Call("network_send_packet", {R(client), R(buffer), R(5)}), 5);
    // The length byte 0x11 is 17: 12 header bytes plus 5 of payload. With the two frame bytes that
    // makes 19 to read.
    EXPECT_EQ(browser.Read(19), std::string("\x82\x11", 2) + FramedPacket("pong!"));
    // Option 2 sends a text frame (0x81) and the raw call adds no packet header, so the frame
    // holds the five bytes alone.
    EXPECT_EQ(Call("network_send_raw", {R(client), R(buffer), R(5), R(2)}), 5);
    EXPECT_EQ(browser.Read(7), std::string("\x81\x05pong!", 7));
    Buffer_Delete(buffer);

    // A ping is answered; an oversized message closes with 1009.
    ASSERT_TRUE(browser.Send(ClientFrame(0x89, "hi")));
    // The condition never holds, so frames simply run up to the limit; a ping posts no event that
    // could be waited for.
    FramesUntil([] { return false; }, 20);
    // 0x8a is a pong, and it has to carry the ping's payload back unchanged.
    EXPECT_EQ(browser.Read(4), std::string("\x8a\x02hi", 4));
    // Lowered on a live connection: the 150-byte message sent next must already be judged by the
    // new limit.
    Network_Config().maxWebSocketMessage = 100;
    ASSERT_TRUE(browser.Send(ClientFrame(0x82, std::string(150, 'x'))));
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    // 0x88 is a close frame with two bytes of payload, the status code high byte first: 0x03f1 is
    // 1009, "message too big".
    EXPECT_EQ(browser.Read(4), std::string("\x88\x02\x03\xf1", 4));
    EXPECT_EQ(ServerAt(server)->clientCount, 0);
}

TEST_F(NetServers, BadUpgradeRequestsDropTheClient) {
    const int port = FreePort();
    const double server = Call("network_create_server_raw", {R(6), R(port), R(4)});
    struct Case {
        std::string request;
        const char* reason;
    } cases[] = {
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nconnection: Upgrade\r\nSec-WebSocket-Key: x\r\n\r\n",
         "'Connection' was not sent"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {std::string("\x01hello", 6), "first packet isn't a HTTP request"},
    };
    // The log is not cleared between cases; expecting exactly one match works because each case
    // has a reason text of its own.
    for (const Case& c : cases) {
        RawPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_TRUE(peer.Send(c.request));
        const std::string line = std::string("WS handshake failed (") + c.reason + ").";
        ASSERT_TRUE(FramesUntil([&] { return Logged(line) == 1; })) << Log();
        EXPECT_TRUE(peer.ClosedByPeer());
    }
    // The rejected request is dumped with unprintable bytes in hex and printable ones as
    // characters, so byte 1 appears as 01 and the letters as themselves.
    EXPECT_EQ(Logged("Request data: 01 h e l l o\n"), 1);
    EXPECT_EQ(ServerAt(server)->clientCount, 0);
    // A raw TCP server posts its connect event at accept, but a WebSocket one must wait for the
    // upgrade. A client that fails it therefore leaves neither a connect nor a disconnect event.
    EXPECT_TRUE(EventsOfType(1).empty());
    EXPECT_TRUE(EventsOfType(2).empty());
}

class NetHandshake : public NetTest {};

TEST_F(NetHandshake, AnyChangedGreetingByteFailsStepOne) {
    RawPeer server;
    const int port = server.Listen();
    // network_connect blocks until the handshake is decided, so the foreign server has to run on
    // its own thread. It accepts one connection for each greeting byte, matching the loop of
    // connects below.
    std::thread peer([&] {
        for (size_t i = 0; i < kHandshakeGreetingSize; ++i) {
            if (!server.Accept()) return;
            std::string greeting = Greeting();
            // Flipping a bit guarantees a different value whatever the byte was, and the length
            // stays right, so the mismatch lies in that one position.
            greeting[i] = char(greeting[i] ^ 0x20);
            server.Send(greeting);
        }
    });
    for (size_t i = 0; i < kHandshakeGreetingSize; ++i) {
        const double socket = Call("network_create_socket", {R(0)});
        EXPECT_EQ(Call("network_connect", {R(socket), T("127.0.0.1"), R(port)}), -1) << i;
        Call("network_destroy", {R(socket)});
    }
    peer.join();
    EXPECT_EQ(Logged("Handshake step 1 failed (format mismatch).\n"), int(kHandshakeGreetingSize));
}

// A fake clock that stands still until the peer has greeted: the connect's waits then cost no game
// time however slowly the peer thread runs on a loaded machine.
class GatedClock : public ClockSource {
public:
    int64_t NowMicros() override { return m_now.load(); }
    // While the gate is closed this really sleeps for a moment, letting the peer thread run, and
    // fake time stays put. Once it is open, time jumps by the requested amount without waiting, so
    // a two-second timeout passes almost at once.
    void SleepMicros(int64_t micros) override {
        if (open.load())
            m_now += micros;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Atomic because the peer thread sets it while the connecting thread polls it in SleepMicros.
    std::atomic<bool> open{false};

private:
    // Starts at zero, so its value at the end of a test is the total fake time slept since the
    // gate opened.
    std::atomic<int64_t> m_now{0};
};

TEST_F(NetHandshake, ASilentPeerTimesOutAfterTheLastCompletedStep) {
    // The clock is a local object that the platform layer uses through a pointer, so the previous
    // source has to be put back before the test returns.
    GatedClock clock;
    ClockSource* previous = Platform_SetClockSource(&clock);
    RawPeer server;
    const int port = server.Listen();
    std::thread peer([&] {
        if (!server.Accept()) return;
        server.Send(Greeting());
        server.Read(16);  // the reply; then nothing
        // The gate opens only after the 16-byte reply was awaited. From then on the client has
        // finished step 1 and can do nothing but wait in step 2 until its time runs out.
        clock.open = true;
    });
    // Parameter 0 is the connect timeout in milliseconds; 2000 corresponds to the 2,000,000 fake
    // microseconds checked at the end.
    EXPECT_EQ(Call("network_set_config", {R(0), R(2000)}), 0);
    const double socket = Call("network_create_socket", {R(0)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("network_connect", {R(socket), T("localhost"), R(port)}), -1);
    peer.join();
    Platform_SetClockSource(previous);
    // Measured with the real steady clock, which the fake source does not touch; it catches a wait
    // that goes around the engine's clock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(Logged("Handshake step 1 completed.\n"), 1) << Log();
    EXPECT_EQ(Logged("Handshake step 2 timed out"), 1) << Log();
    EXPECT_GE(clock.NowMicros(), 2'000'000);
}

class NetEngineToEngine : public NetTest {};

TEST_F(NetEngineToEngine, AsyncClientAndFramedServerExchangeEventsInOrder) {
    const int port = FreePort();
    const double server = Call("network_create_server", {R(0), R(port), R(4)});
    const double client = Call("network_create_socket", {R(0)});
    EXPECT_EQ(Call("network_connect_async", {R(client), T("127.0.0.1"), R(port)}), client);
    // Asynchronous mode applies to that one call; the shared flag must be off again as soon as it
    // returns.
    EXPECT_FALSE(Network_Config().asyncConnect);
    // Both ends have to report: type 4 is the client's connect result, and type 1 the server's
    // connect event once the handshake is through.
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(4).size() == 1 && EventsOfType(1).size() == 1; })) << Log();
    EXPECT_EQ(EventsOfType(4)[0].Num("succeeded"), 1);
    EXPECT_EQ(EventsOfType(4)[0].Num("socket"), client);
    EXPECT_EQ(EventsOfType(4)[0].Num("port"), port);

    const int32_t a = BufferOf("first"), b = BufferOf("second!");
    // The result counts the 12-byte header as well: 12 + 5 = 17, and 12 + 7 = 19 for the next one.
    EXPECT_EQ(Call("network_send_packet", {R(client), R(a), R(5)}), 17);
    EXPECT_EQ(Call("network_send_packet", {R(client), R(b), R(7)}), 19);
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 2; }));
    EXPECT_EQ(EventsOfType(3)[0].payload, "first");
    EXPECT_EQ(EventsOfType(3)[1].payload, "second!");
    EXPECT_EQ(EventsOfType(3)[0].Num("size"), 5);
    EXPECT_FALSE(EventsOfType(3)[0].Has("message_type"));
    // Payloads either side of the longest sent joined to its header in one block, and an empty one.
    const std::string joined(1024, 'j'), gathered(1025, 'g');
    const int32_t c = BufferOf(joined), d = BufferOf(gathered);
    // 1024 is the longest payload joined to its header and 1025 the first that is not. The
    // results, 1036 and 1037, show the header counted on both paths.
    EXPECT_EQ(Call("network_send_packet", {R(client), R(c), R(1024)}), 1036);
    EXPECT_EQ(Call("network_send_packet", {R(client), R(d), R(1025)}), 1037);
    // An empty packet is still a packet: the bare 12-byte header goes out, and the receiver posts
    // a data event of size 0.
    EXPECT_EQ(Call("network_send_packet", {R(client), R(c), R(0)}), 12);
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 5; }));
    EXPECT_EQ(EventsOfType(3)[2].payload, joined);
    EXPECT_EQ(EventsOfType(3)[3].payload, gathered);
    EXPECT_EQ(EventsOfType(3)[4].Num("size"), 0);
    Buffer_Delete(c);
    Buffer_Delete(d);

    // And back: the server's client slot sends to the engine's client socket.
    const double accepted = EventsOfType(1)[0].Num("socket");
    EXPECT_EQ(Call("network_send_packet", {R(accepted), R(a), R(5)}), 17);
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 6; }));
    EXPECT_EQ(EventsOfType(3)[5].Num("id"), client);
    EXPECT_EQ(EventsOfType(3)[5].payload, "first");
    // This buffer was needed again for the send back to the client, so it is deleted only now.
    Buffer_Delete(a);
    Buffer_Delete(b);

    Call("network_destroy", {R(client)});
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(2).size() == 1; }));
    EXPECT_EQ(EventsOfType(2)[0].Num("id"), server);
}

TEST_F(NetEngineToEngine, BlockingConnectAndAFailedAsyncConnect) {
    const int port = FreePort();
    Call("network_create_server", {R(0), R(port), R(4)});
    const double client = Call("network_create_socket", {R(0)});
    // The test runs no Frame() while this call blocks, yet the server in the same process has to
    // play its part in the handshake before the call can return 0.
    EXPECT_EQ(Call("network_connect", {R(client), T("127.0.0.1"), R(port)}), 0) << Log();
    EXPECT_EQ(Logged("Synchronous connection completed"), 1);

    const double lonely = Call("network_create_socket", {R(0)});
    // Nothing listens on this port, so the connect fails. The call itself still returns the
    // socket's id, and the failure arrives later as an event.
    EXPECT_EQ(Call("network_connect_async", {R(lonely), T("127.0.0.1"), R(FreePort())}), lonely);
    ASSERT_TRUE(FramesUntil([] { return !EventsOfType(4).empty(); }));
    // Further frames run after the result has arrived, to show that a failed connect is reported
    // once and not again on each frame.
    FramesUntil([] { return false; }, 10);
    ASSERT_EQ(EventsOfType(4).size(), 1u);
    EXPECT_EQ(EventsOfType(4)[0].Num("succeeded"), 0);
    EXPECT_EQ(EventsOfType(4)[0].Num("id"), lonely);
}

TEST_F(NetEngineToEngine, WhatTheWalkSendsIsReadLaterInTheSameFrame) {
    // The framed server (slot 0) accepts the engine's own raw client (slot 1) during the frame's walk
    // and greets it; the client, idle when the frame began, is reached after that and reads the
    // greeting in the same frame. The loopback normally delivers within the send; a round whose
    // bytes the system held back is tried again, but never would a round deliver in the first frame
    // if the client were left unread for having been idle at the frame's start.
    bool sameFrame = false;
    for (int round = 0; round < 5 && !sameFrame; ++round) {
        // Each round starts from an empty table, since the test depends on the server getting slot
        // 0 and the client slot 1. The recorded events are cleared last, so whatever the two steps
        // before it deliver is dropped too.
        Network_FreeAllSockets();
        AsyncRequest_ProcessAll();
        RecordedEvents().clear();
        const int port = FreePort();
        const double server = Call("network_create_server", {R(0), R(port), R(4)});
        const double client = Call("network_create_socket", {R(0)});
        ASSERT_EQ(server, 0);
        ASSERT_EQ(client, 1);
        // The raw connect succeeds before the server has accepted, because the system completes it
        // from the listen backlog. Being raw, the client takes no part in the handshake, so the
        // greeting reaches it as ordinary data.
        ASSERT_EQ(Call("network_connect_raw", {R(client), T("127.0.0.1"), R(port)}), 0);
        // Exactly one frame: accept, greeting and read must all happen in it. A second frame would
        // hide the delay this test looks for.
        Frame();
        const std::vector<NetEvent> data = EventsOfType(3);
        sameFrame = ServerAt(server)->clientCount == 1 && data.size() == 1 && data[0].Num("id") == client &&
                    data[0].payload == Greeting();
    }
    EXPECT_TRUE(sameFrame);
}

class NetDatagrams : public NetTest {};

TEST_F(NetDatagrams, RawDatagramsAndAUdpServerReportTheirSender) {
    // The port is probed with a datagram socket, as TCP and UDP ports are separate and one being
    // free says nothing about the other.
    const int port = FreePort(SOCK_DGRAM);
    const double server = Call("network_create_server", {R(1), R(port), R(4)});
    const double sender = Call("network_create_socket", {R(1)});
    const int32_t plain = BufferOf("plain bytes");
    // The header announces 3 bytes but 6 follow, 18 in all. The receiver recognises the header
    // even though the datagram was sent raw, strips it and keeps just "abc".
    const int32_t looksFramed = BufferOf(Words({kPacketMagic, 12, 3}) + "abcdef");
    EXPECT_EQ(Call("network_send_udp_raw", {R(sender), T("127.0.0.1"), R(port), R(plain), R(11)}), 11);
    EXPECT_EQ(Call("network_send_udp_raw", {R(sender), T("127.0.0.1"), R(port), R(looksFramed), R(18)}), 18);
    // Unlike the raw variant this call adds the packet header itself, so 5 bytes of payload count
    // as 17 sent.
    EXPECT_EQ(Call("network_send_udp", {R(sender), T("127.0.0.1"), R(port), R(plain), R(5)}), 17);
    ASSERT_TRUE(FramesUntil([] { return EventsOfType(3).size() == 3; }));
    const std::vector<NetEvent> data = EventsOfType(3);
    EXPECT_EQ(data[0].payload, "plain bytes");
    EXPECT_EQ(data[1].payload, "abc") << "12 header bytes gone; never more than announced";
    EXPECT_EQ(data[2].payload, "plain");
    // A datagram server has no client slots to name, so the event's "id" is the server itself, and
    // "ip" and "port" identify the sender.
    EXPECT_EQ(data[0].Num("id"), server);
    EXPECT_EQ(data[0].Str("ip"), "127.0.0.1");
    EXPECT_GT(data[0].Num("port"), 0);
    EXPECT_NE(data[0].Num("port"), port) << "the sender's port";
    Buffer_Delete(plain);
    Buffer_Delete(looksFramed);
}

}  // namespace
