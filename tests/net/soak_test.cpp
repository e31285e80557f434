// Load on the engine's own server: 64 clients connect, send and close 50 times over, and 10,000
// packets of 1 byte to 64 KiB written in random cuts arrive whole and in order, as do runs of
// packets of one length. Every slot is free afterwards.
#include <random>
#include <thread>

#include "net/net_test_support.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"

namespace {

// Checks every data event as it is delivered, without keeping the payloads.
struct StreamCheck {
    std::vector<uint32_t> sizes;
    size_t next = 0;
    size_t bad = 0;
    int connects = 0, disconnects = 0, data = 0, results = 0;
};
StreamCheck* g_check = nullptr;

uint8_t PatternByte(size_t packet, size_t i) {
    return uint8_t(packet * 31 + i * 7);
}

void CheckEvent(int32_t subtype) {
    if (subtype != 68 || g_check == nullptr) return;
    RecordNetEvent(subtype);
    NetEvent event = std::move(RecordedEvents().back());
    RecordedEvents().pop_back();
    const int type = int(event.Num("type"));
    if (type == 1) ++g_check->connects;
    if (type == 2) ++g_check->disconnects;
    if (type == 4) g_check->results += event.Num("succeeded") == 1 ? 1 : 0;
    if (type != 3) return;
    ++g_check->data;
    if (g_check->sizes.empty()) return;
    const size_t packet = g_check->next++;
    bool whole = packet < g_check->sizes.size() && event.payload.size() == g_check->sizes[packet];
    for (size_t i = 0; whole && i < event.payload.size(); ++i) whole = uint8_t(event.payload[i]) == PatternByte(packet, i);
    if (!whole) ++g_check->bad;
}

class NetSoak : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        g_check = &m_check;
        AsyncEvent_SetDispatcher(CheckEvent);
    }
    void TearDown() override {
        g_check = nullptr;
        NetTest::TearDown();
    }
    // Writes the packets of m_check.sizes from a raw peer in random cuts to a raw server; every one
    // must arrive whole and in order, and the server see the peer leave.
    void SendInRandomCuts() {
        const size_t packets = m_check.sizes.size();
        std::string stream;
        for (size_t p = 0; p < packets; ++p) {
            const uint32_t n = m_check.sizes[p];
            const uint32_t header[3] = {kPacketMagic, 12, n};
            stream.append(reinterpret_cast<const char*>(header), 12);
            for (size_t i = 0; i < n; ++i) stream += char(PatternByte(p, i));
        }
        const int port = FreePort();
        const double server = Call("network_create_server_raw", {R(0), R(port), R(4)});
        RawPeer peer;
        ASSERT_TRUE(peer.Connect(port));
        std::thread writer([&] {
            std::mt19937 cuts(7);
            for (size_t at = 0; at < stream.size();) {
                const size_t n = std::min<size_t>(stream.size() - at, 1 + cuts() % 100000);
                if (!peer.Send(stream.substr(at, n))) return;
                at += n;
            }
        });
        const bool done = FramesUntil([&] { return m_check.data == int(packets); }, 20000);
        writer.join();
        ASSERT_TRUE(done) << m_check.data << " packets arrived";
        EXPECT_EQ(m_check.bad, 0u);
        EXPECT_EQ(m_check.next, packets);
        peer.Close();
        ASSERT_TRUE(FramesUntil([&] { return m_check.disconnects == 1; }));
        Call("network_destroy", {R(server)});
        EXPECT_EQ(Network_SlotsInUse(), 0);
    }
    StreamCheck m_check;
};

TEST_F(NetSoak, SixtyFourClientsConnectSendAndCloseFiftyTimes) {
    constexpr int kClients = 64, kCycles = 50;
    const int port = FreePort();
    const double server = Call("network_create_server", {R(0), R(port), R(kClients)});
    ASSERT_GE(server, 0);
    const int32_t buffer = BufferOf("cycle");
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        std::vector<double> clients;
        const int results = m_check.results + kClients;
        for (int c = 0; c < kClients; ++c) {
            const double socket = Call("network_create_socket", {R(0)});
            ASSERT_EQ(Call("network_connect_async", {R(socket), T("127.0.0.1"), R(port)}), socket);
            clients.push_back(socket);
            // The server accepts one client a frame from a backlog of 5: clients come one a frame.
            Frame();
        }
        ASSERT_TRUE(FramesUntil([&] { return m_check.results == results; }, 5000))
            << "cycle " << cycle << ": " << m_check.results << " results, " << m_check.connects << " connects";
        for (double socket : clients) ASSERT_EQ(Call("network_send_packet", {R(socket), R(buffer), R(5)}), 17);
        const int data = m_check.data + kClients;
        ASSERT_TRUE(FramesUntil([&] { return m_check.data == data; }, 5000)) << "cycle " << cycle;
        for (double socket : clients) Call("network_destroy", {R(socket)});
        const int disconnects = m_check.disconnects + kClients;
        ASSERT_TRUE(FramesUntil([&] { return m_check.disconnects == disconnects; }, 5000)) << "cycle " << cycle;
        ASSERT_EQ(Network_Slot(int32_t(server)).server->clientCount, 0);
    }
    EXPECT_EQ(m_check.connects, kClients * kCycles);
    Buffer_Delete(buffer);
    Call("network_destroy", {R(server)});
    EXPECT_EQ(Network_SlotsInUse(), 0);
}

TEST_F(NetSoak, TenThousandPacketsInRandomCutsArriveWholeAndInOrder) {
    constexpr size_t kPackets = 10000;
    std::mt19937 random(62);
    m_check.sizes.resize(kPackets);
    for (size_t i = 0; i < kPackets; ++i) {
        // Mostly small, one in sixteen up to 64 KiB, and both ends of the range.
        m_check.sizes[i] = random() % 16 == 0 ? 1 + random() % 65536 : 1 + random() % 2048;
    }
    m_check.sizes[1] = 1;
    m_check.sizes[2] = 65536;
    SendInRandomCuts();
}

TEST_F(NetSoak, RunsOfOneLengthInRandomCutsArriveWholeAndInOrder) {
    // Runs of up to 40 packets of one length (received straight into their blocks while the run
    // lasts), the lengths from 1 byte to 64 KiB.
    constexpr size_t kPackets = 1200;
    std::mt19937 random(63);
    while (m_check.sizes.size() < kPackets) {
        const uint32_t length = random() % 4 == 0 ? 1 + random() % 2048 : 1 + random() % 65536;
        m_check.sizes.insert(m_check.sizes.end(), 1 + random() % 40, length);
    }
    SendInRandomCuts();
}

}  // namespace
