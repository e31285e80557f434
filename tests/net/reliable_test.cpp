// Reliable datagrams between an engine socket and a raw UDP peer on 127.0.0.1, under a fake clock:
// checksums, duplicates, acknowledgements in batches and resends.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base/crc32.h"
#include "net/net_test_support.h"
#include "platform/os/os_clock.h"

namespace {

// The tests play the remote end by hand: Reliable() builds datagrams, UdpPeer exchanges them with
// the fixture's engine socket, and WordAt() picks fields out of the replies. A datagram has
// little-endian words for checksum at 0, type at 4 and sequence number at 8, then the body from
// 12; type 1 carries data and type 2 a list of acknowledged numbers. The fake clock counts
// microseconds, so delays for batches and resends pass only through Advance(), and a Frame() after
// it lets the engine act on the new time.
uint32_t WordAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t comes before the widening: where char is signed, byte 0x80 would
    // otherwise become 0xFFFFFF80 and spoil the upper bytes.
    for (int b = 0; b < 4; ++b) v |= uint32_t(uint8_t(bytes[at + size_t(b)])) << (8 * b);
    return v;
}
// A reliable datagram: checksum, type, sequence number, body.
std::string Reliable(uint32_t type, uint32_t sequence, const std::string& body) {
    // The checksum covers all that follows it. The tests also use this in reverse, rebuilding a
    // received datagram from its parts and comparing the whole.
    std::string rest = Words({type, sequence}) + body;
    return Words({Crc32_Buffer(rest.data(), rest.size())}) + rest;
}

// A raw UDP socket on 127.0.0.1.
class UdpPeer {
public:
    UdpPeer() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t length = sizeof(sa);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length);
        m_port = ntohs(sa.sin_port);
    }
    ~UdpPeer() { close(m_fd); }
    int port() const { return m_port; }
    void SendTo(int port, const std::string& bytes) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    }
    // The next datagram within the time, or "" when none came.
    std::string Receive(int timeoutMillis = 200) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMillis) <= 0) return "";
        // Large enough for any UDP datagram, so recv never cuts one short.
        char bytes[65536];
        const ssize_t got = recv(m_fd, bytes, sizeof(bytes), 0);
        return got > 0 ? std::string(bytes, size_t(got)) : "";
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class NetReliable : public NetTest {
protected:
    void SetUp() override {
        // Comes first because it resets the reliable layer and the network configuration, which
        // would undo the settings made below.
        NetTest::SetUp();
        // Installed before the socket exists, so its timing starts on the fake clock.
        m_previous = Platform_SetClockSource(&m_clock);
        m_port = FreePort(SOCK_DGRAM);
        m_socket = Call("network_create_socket_ext", {R(1), R(m_port)});
        ASSERT_GE(m_socket, 0);
        Call("network_set_config", {R(2), R(m_socket)});
    }
    void TearDown() override {
        // m_clock dies with the fixture, so the former source must be back before then.
        Platform_SetClockSource(m_previous);
        NetTest::TearDown();
    }
    // Frames until the engine read what the peer sent (real time passes, the fake clock does not).
    void Settle() { FramesUntil([] { return false; }, 30); }

    FakeClock m_clock{0};
    ClockSource* m_previous = nullptr;
    int m_port = 0;
    double m_socket = -1;
    UdpPeer m_peer;
};

TEST_F(NetReliable, CorruptAndDuplicateDatagramsAreDroppedAndAcksComeInBatches) {
    const std::string five = Reliable(1, 5, "five");
    std::string flipped = five;
    // Byte 10 lies in the sequence number, so 5 becomes 65541 while the checksum still belongs to
    // 5.
    flipped[10] = char(flipped[10] ^ 0x01);
    m_peer.SendTo(m_port, flipped);
    m_peer.SendTo(m_port, five);
    m_peer.SendTo(m_port, five);
    m_peer.SendTo(m_port, Reliable(1, 6, "six"));
    m_peer.SendTo(m_port, Reliable(7, 9, "odd"));
    // Five bytes cannot hold the 12-byte header.
    m_peer.SendTo(m_port, "short");
    Settle();
    const std::vector<NetEvent> data = EventsOfType(3);
    // Of the six datagrams only the first intact 5 and the 6 reach the game.
    ASSERT_EQ(data.size(), 2u) << Log();
    EXPECT_EQ(data[0].payload, "five");
    EXPECT_EQ(data[1].payload, "six");
    EXPECT_EQ(Logged("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(m_peer.port()) +
                     " does not match, discarding!\n"),
              1);
    EXPECT_EQ(Logged("Already received packet 5 from 127.0.0.1"), 1);
    EXPECT_EQ(Logged("(unknown type)"), 1);
    EXPECT_EQ(Logged("(too short)"), 1);
    EXPECT_EQ(m_peer.Receive(50), "") << "no acknowledgement within the second";

    // The clock stood still until now; 1.1 s takes it past the batch delay.
    m_clock.Advance(1'100'000);
    Frame();
    const std::string ack = m_peer.Receive();
    // 12 header bytes and two 4-byte numbers: the duplicate 5 is listed once.
    ASSERT_EQ(ack.size(), 20u);
    EXPECT_EQ(WordAt(ack, 4), 2u);
    EXPECT_EQ(WordAt(ack, 12), 5u);
    EXPECT_EQ(WordAt(ack, 16), 6u);
    EXPECT_EQ(Reliable(2, WordAt(ack, 8), ack.substr(12)), ack) << "the checksum covers the rest";
}

TEST_F(NetReliable, The254thUnacknowledgedNumberIsAcknowledgedAtOnce) {
    for (uint32_t n = 1; n <= 254; ++n) m_peer.SendTo(m_port, Reliable(1, 1000 + n, "x"));
    // The clock is never advanced here, so the acknowledgement can come only from the count, not
    // from the delay.
    FramesUntil([] { return EventsOfType(3).size() == 254; });
    const std::string ack = m_peer.Receive();
    // All 254 numbers, 1001 to 1254, fit in one datagram of 1028 bytes.
    ASSERT_EQ(ack.size(), 12u + 254u * 4u);
    EXPECT_EQ(WordAt(ack, 12), 1001u);
    EXPECT_EQ(WordAt(ack, ack.size() - 4), 1254u);
}

TEST_F(NetReliable, SendsReportThePayloadAndResendUntilAcknowledged) {
    const int32_t buffer = BufferOf("payload!");
    // The result counts the 8 payload bytes only, though 20 go out with the header.
    EXPECT_EQ(Call("network_send_udp", {R(m_socket), T("127.0.0.1"), R(m_peer.port()), R(buffer), R(8)}), 8);
    const std::string sent = m_peer.Receive();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent.substr(12), "payload!");
    // The engine chooses the sequence number, so it is read back from the datagram.
    EXPECT_EQ(Reliable(1, WordAt(sent, 8), "payload!"), sent);

    // 2.9 s is just short of the resend delay; the next 0.2 s crosses it.
    m_clock.Advance(2'900'000);
    Frame();
    EXPECT_EQ(m_peer.Receive(50), "");
    m_clock.Advance(200'000);
    Frame();
    // Equality with sent means the resend keeps its sequence number and checksum.
    EXPECT_EQ(m_peer.Receive(), sent) << "resent after a little more than 3 s";
    m_clock.Advance(3'100'000);
    Frame();
    EXPECT_EQ(m_peer.Receive(), sent) << "and again 3 s later";
    // Two resends later there is still one record, so a resend adds none.
    EXPECT_EQ(RelyUDP_PendingCount(), 1);

    // An acknowledgement naming it ends the resends.
    m_peer.SendTo(m_port, Reliable(2, 77, Words({WordAt(sent, 8)})));
    Settle();
    EXPECT_EQ(RelyUDP_PendingCount(), 0);
    // Long enough for another resend, had the record survived.
    m_clock.Advance(3'100'000);
    Frame();
    std::string next = m_peer.Receive(50);
    // What may come now is the acknowledgement of the acknowledgement, never the data again.
    if (!next.empty()) EXPECT_EQ(WordAt(next, 4), 2u);

    // Past the pending cap a send gives -1.
    Network_Config().maxPendingPerPeer = RelyUDP_PendingCount() + 2;
    // The cap was set from the current count, leaving room for exactly two more: these two sends
    // fit and the third is refused.
    EXPECT_EQ(Call("network_send_udp", {R(m_socket), T("127.0.0.1"), R(m_peer.port()), R(buffer), R(8)}), 8);
    EXPECT_EQ(Call("network_send_udp", {R(m_socket), T("127.0.0.1"), R(m_peer.port()), R(buffer), R(8)}), 8);
    EXPECT_EQ(Call("network_send_udp", {R(m_socket), T("127.0.0.1"), R(m_peer.port()), R(buffer), R(8)}), -1);
    Buffer_Delete(buffer);
    // The two unacknowledged sends are still pending here, so the zero below shows that destroying
    // the socket dropped them.
    Call("network_destroy", {R(m_socket)});
    EXPECT_EQ(RelyUDP_PendingCount(), 0) << "a freed socket's records go with it";
    EXPECT_EQ(RelyUDP_PeerCount(), 0);
}

}  // namespace
