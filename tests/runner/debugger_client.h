// A remote-debugger client for the game tests: a blocking loopback socket with receive time-outs
// that logs in, sends commands and reads whole replies, and the little-endian field helpers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace debugger_client {

// A test takes a port from FreePort, starts the game on it and drives a Client from another
// thread: Connect, then Login, then Command, with Reply after each command that answers. Packets
// are built in byte vectors with the Put helpers, and Reply keeps the magic and length in front,
// so Get32 at 8 reads the first field after them. Calls share one socket, so a reply left unread
// is taken for the answer to the next command.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks an unused one, which getsockname reads
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
inline void Put64(std::vector<uint8_t>& out, uint64_t v) { Put32(out, uint32_t(v)); Put32(out, uint32_t(v >> 32)); }
inline void PutText(std::vector<uint8_t>& out, const std::string& t) {
    // The count includes the closing zero: an empty text is a count of 1 and one zero byte.
    Put32(out, uint32_t(t.size() + 1));
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
}
inline uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    // A field past the end reads as 0, so an empty reply can be probed without a size check.
    if (at + 4 <= in.size()) std::memcpy(&v, in.data() + at, 4);
    return v;
}

// A debugger client over a blocking loopback socket with a receive time-out.
class Client {
public:
    bool Connect(int port) {
        // The client may start before the game listens, so refusals are retried for about 10
        // seconds (400 waits of 25 ms), each on a new socket.
        for (int attempt = 0; attempt < 400; ++attempt) {
            m_fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return true;
            close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool Login() {
        std::vector<uint8_t> greeting;
        // The game greets once its frame loop runs, which a loaded machine can hold back a while.
        if (!ReadExactly(18, greeting, 60000)) return false;
        std::vector<uint8_t> reply;
        Put32(reply, 0x51504E31u);
        Put32(reply, 0x48454C4Fu);
        Put32(reply, 16);
        Put32(reply, 0);
        SendRaw(reply);
        std::vector<uint8_t> answer;
        return ReadExactly(12, answer) && Get32(answer, 0) == 0x51504E32u;
    }
    // MSG_NOSIGNAL keeps a write to a closed connection from killing the test process with
    // SIGPIPE.
    void SendRaw(const std::vector<uint8_t>& bytes) { send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Command(uint32_t command, const std::vector<uint8_t>& fields = {}) {
        std::vector<uint8_t> packet;
        Put32(packet, 0xBE11C0DEu);
        Put32(packet, 44);
        // The length counts the four header words too: one 4-byte field gives 20.
        Put32(packet, uint32_t(16 + fields.size()));
        Put32(packet, command);
        packet.insert(packet.end(), fields.begin(), fields.end());
        SendRaw(packet);
    }
    // One reply: magic, length, then the rest.
    std::vector<uint8_t> Reply() {
        std::vector<uint8_t> head;
        if (!ReadExactly(8, head) || Get32(head, 0) != 0xBE11C0DEu) return {};
        const uint32_t length = Get32(head, 4);
        std::vector<uint8_t> rest;
        // The length includes the 8 bytes already read, so 20 leaves 12; below 8 the unsigned
        // subtraction would wrap.
        if (length < 8 || !ReadExactly(length - 8, rest)) return {};
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // True when the server closed the connection within the time.
    bool Closed() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        uint8_t byte;
        // Only an orderly close gives 0; a pending reply byte gives 1 and answers false.
        return recv(m_fd, &byte, 1, 0) == 0;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    ~Client() { Close(); }

private:
    bool ReadExactly(size_t n, std::vector<uint8_t>& out, int timeoutMs = 10000) {
        out.resize(n);
        size_t got = 0;
        while (got < n) {
            pollfd p{m_fd, POLLIN, 0};
            // The time-out restarts with each chunk, so it limits silence, not the whole read.
            if (poll(&p, 1, timeoutMs) <= 0) return false;
            const ssize_t r = recv(m_fd, out.data() + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    int m_fd = -1;
};

}  // namespace debugger_client
