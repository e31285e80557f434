// Fuzzes the remote debugger's packet handling: the first byte picks the command (0 to 23, so the
// unknown ones come too), the rest are its fields after a well-formed header, handed to
// ProcessDebugPacket over a connection that has no socket (replies go nowhere). No game is loaded:
// every lookup answers as missing; evaluations run checked and under their instruction budget.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/qp_socket.h"
#include "net/socket_table.h"
#include "runner/debugger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    std::vector<uint8_t> packet(16 + size - 1);
    const uint32_t words[4] = {kDebugMagic, 44, uint32_t(packet.size()), uint32_t(data[0] % 24)};
    std::memcpy(packet.data(), words, 16);
    if (size > 1) std::memcpy(packet.data() + 16, data + 1, size - 1);
    qpSocket connection(eSocketType_tcp);
    std::vector<uint8_t> reply;
    ProcessDebugPacket(&connection, reply, packet.data(), packet.size());
    // A reply that was built carries its own length.
    if (!connection.dropRequested && reply.size() >= 8) {
        uint32_t length;
        std::memcpy(&length, reply.data() + 4, 4);
        if (length != reply.size()) __builtin_trap();
    }
    Debug_State() = DebuggerState{};
    return 0;
}
