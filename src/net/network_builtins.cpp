// The network built-ins ("Networking.." group): sockets, servers, connects, sends, name resolution
// and configuration, over the socket table. Misuse raises a script error; system failures print
// their texts and answer negative results. Every built-in holds "SocketMutex" for its whole run.
#include <string>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "files/buffer_table.h"
#include "net/net_entry.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"

namespace {

// Bits of the options argument of F_NetworkSendRaw. They exclude each other, so 3 is refused there
// and only 0, 1 and 2 get through.
constexpr int32_t kSendBinary = 1;
constexpr int32_t kSendText = 2;

// The bytes of a buffer for a send of size bytes: null when the buffer does not exist or the size
// lies outside it.
const uint8_t* SendBytes(int32_t buffer, int32_t size) {
    // The bounds are inclusive: a 10-byte buffer accepts sizes 0 to 10, and 11 or -1 answers null.
    // The pointer leads into the buffer's own storage rather than to a copy, so callers use it at
    // once and don't keep it.
    IBuffer* source = Buffer_Get(buffer);
    if (source == nullptr || size < 0 || size > source->Size()) return nullptr;
    return source->Data();
}

// Makes a socket in a free slot and answers the slot's index, which is the identifier scripts pass
// to the other built-ins. F_NetworkCreateSocketExt calls this as its first step and reads the
// index back from result.
void F_NetworkCreateSocket(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    args = padded.args;
    // The failure answer is set first, so each early return below reports -1 without setting it
    // again.
    RValue_AssignReal(result, -1.0);
    const int32_t kind = Arg_GetInt32(args, 0);
    MutexLock lock(Network_SocketMutex());
    // Runs on each create, connect and resolve rather than once at startup, so it has to tolerate
    // repeated calls.
    Winsock_Init();
    if (kind == eSocketType_bluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return;
    }
    // Both kind checks come before AllocSocket, so a refused kind leaves no slot to give back.
    if (Socket_IsWebSocketKind(kind) && !Network_IsWebSocketAvailable()) {
        DebugConsole().Output("WebSocket is only available on Windows 8 and newer");
        return;
    }
    const int32_t index = AllocSocket();
    if (index < 0) {
        Error_Raise("Cannot allocate any more sockets");
        return;
    }
    // The slot holds the only lasting pointer to the new object; from here on FreeSocket is the
    // way to give it up.
    auto* socket = new qpSocket(kind);
    Network_Slot(index).socket = socket;
    socket->id = index;
    socket->receiveBuffer.resize(65536);
    // Datagram kinds get their system handle at once, as they can send without a connect step. For
    // other kinds no handle is made here.
    if (Socket_IsDatagramKind(kind)) socket->CreateHandle();
    RValue_AssignReal(result, index);
}

// Creates a socket through F_NetworkCreateSocket and binds it to a port of the script's choice.
// Both functions take SocketMutex, so the mutex must allow the same thread to lock it again;
// holding it here keeps other threads from the new slot until it is bound.
void F_NetworkCreateSocketExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> padded(argc, args);
    args = padded.args;
    const int32_t port = Arg_GetInt32(args, 1);
    MutexLock lock(Network_SocketMutex());
    F_NetworkCreateSocket(result, self, other, argc, args);
    // The slot index travels back through result as a real, which holds a 32-bit integer exactly.
    // After a failed creation it is -1, and that stays the answer.
    const int32_t index = int32_t(result.real);
    qpSocket* socket = Network_SlotSocket(index);
    if (socket == nullptr) return;
    socket->CreateHandle();
    // Kind 3 skips the bind and keeps its slot whatever the port. For the others a failed bind
    // gives the slot back, and the answer must be overwritten because result already holds the
    // index.
    if (socket->kind != 3 && socket->Bind(port) != 0) {
        FreeSocket(index);
        RValue_AssignReal(result, -1.0);
    }
}

// Shared by both server built-ins, which differ only in the raw flag. The answer is whatever
// Network_CreateServer returns, passed on unchanged.
void CreateServer(RValue& result, RValue* args, bool raw) {
    const int32_t kind = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    const int32_t maximum = Arg_GetInt32(args, 2);
    RValue_AssignReal(result, Network_CreateServer(kind, port, maximum, raw));
}

void F_NetworkCreateServer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    CreateServer(result, args, false);
}
void F_NetworkCreateServerRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    CreateServer(result, args, true);
}


// The connect built-ins. A slot that holds no socket (free, or a server) fails.
void Connect(RValue& result, int argc, RValue* args, bool framed, bool async, bool checkCount) {
    RValue_AssignReal(result, -1.0);
    // PaddedArgs fills up the argument array but leaves argc as the script gave it, so a short
    // call can still be detected. The raw variants pass checkCount as false and run with the
    // padded values instead.
    if (checkCount && argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    if (index < 0) {
        Error_Raise("Illegal socket index");
        return;
    }
    const std::string url = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    MutexLock lock(Network_SocketMutex());
    Winsock_Init();
    // A negative index raised a script error above; a slot without a socket only answers -1, so
    // scripts can go on after a connection has been freed.
    qpSocket* socket = Network_SlotSocket(index);
    if (socket == nullptr) return;
    NetworkConfig& config = Network_Config();
    const bool previous = config.asyncConnect;
    // The asynchronous variants work by switching the shared setting on for the length of one
    // call. The value is put back before the mutex is released, so no other holder sees the
    // temporary one, and a return added in between would leave it switched on.
    if (async) config.asyncConnect = true;
    int32_t outcome;
    // Only a raw, synchronous connect of a socket that is no WebSocket goes straight to the
    // socket. The rest go through ConnectWrap, which also receives the framed flag.
    if (!framed && !async && !Socket_IsWebSocketKind(socket->kind)) {
        outcome = socket->Connect(url.c_str(), port);
    } else {
        outcome = ConnectWrap(socket, url.c_str(), port, framed);
    }
    config.asyncConnect = previous;
    // An asynchronous connect answers the socket's own index once it has started, for instance 4
    // for slot 4, and -1 if it could not start. A synchronous one passes the outcome through as it
    // is.
    if (async)
        RValue_AssignReal(result, outcome >= 0 ? index : -1);
    else
        RValue_AssignReal(result, outcome);
}

void F_NetworkConnect(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    Connect(result, argc, args, true, false, true);
}
void F_NetworkConnectRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    Connect(result, argc, args, false, false, false);
}
void F_NetworkConnectAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    Connect(result, argc, args, true, true, true);
}
void F_NetworkConnectRawAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    Connect(result, argc, args, false, true, false);
}

void F_NetworkSendPacket(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    RValue_AssignReal(result, -1.0);
    const int32_t index = Arg_GetInt32Inline(args, 0);
    const int32_t buffer = Arg_GetInt32Inline(args, 1);
    const int32_t size = Arg_GetInt32Inline(args, 2);
    MutexLock lock(Network_SocketMutex());
    // The target is the slot's socket or, for a server, its listening socket, unlike
    // Network_SlotSocket in Connect, which finds nothing for a server.
    qpSocket* target = Network_SlotTarget(index);
    const uint8_t* bytes = SendBytes(buffer, size);
    if (target == nullptr || bytes == nullptr) return;
    // The third argument is true here and false in F_NetworkSendRaw: it separates packet sends
    // from raw ones on a WebSocket. Other kinds choose between SendPacket and Send for the same
    // purpose.
    const int64_t sent = Socket_IsWebSocketKind(target->kind) ? target->SendWebSocket(bytes, size_t(size), true, false)
                                                              : target->SendPacket(bytes, size_t(size));
    RValue_AssignReal(result, double(sent));
}

void F_NetworkSendRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    RValue_AssignReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t buffer = Arg_GetInt32(args, 1);
    const int32_t size = Arg_GetInt32(args, 2);
    const int32_t options = argc > 3 ? Arg_GetInt32(args, 3) : 0;
    // Tested before the range, so any value with both low bits set gets this message: 3, but also
    // 7 (7 & 3 is 3) and -1. Values such as 4 or -4 fall to the range check below.
    if ((options & (kSendBinary | kSendText)) == (kSendBinary | kSendText)) {
        Error_Raise("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options > 3 || options < 0) {
        Error_Raise("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    MutexLock lock(Network_SocketMutex());
    qpSocket* target = Network_SlotTarget(index);
    const uint8_t* bytes = SendBytes(buffer, size);
    if (target == nullptr || bytes == nullptr) return;
    // WebSocket targets are handled first because only they may carry the two options. For other
    // targets either option is an error rather than being ignored.
    if (Socket_IsWebSocketKind(target->kind)) {
        RValue_AssignReal(result, double(target->SendWebSocket(bytes, size_t(size), false, (options & kSendText) != 0)));
        return;
    }
    if ((options & kSendBinary) != 0) {
        Error_Raise("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if ((options & kSendText) != 0) {
        Error_Raise("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    RValue_AssignReal(result, double(target->Send(bytes, size_t(size))));
}

void F_NetworkSendBroadcast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<4> padded(argc, args);
    args = padded.args;
    RValue_AssignReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t port = Arg_GetInt32(args, 1);
    const int32_t buffer = Arg_GetInt32(args, 2);
    const int32_t size = Arg_GetInt32(args, 3);
    // A missing buffer raises a script error here, while a size outside an existing buffer makes
    // SendBytes answer null and the call returns -1 quietly.
    if (Buffer_Get(buffer) == nullptr) {
        Error_Raise("Illegal Buffer ID");
        return;
    }
    MutexLock lock(Network_SocketMutex());
    qpSocket* target = Network_SlotTarget(index);
    const uint8_t* bytes = SendBytes(buffer, size);
    if (target == nullptr || bytes == nullptr) return;
    const int32_t sent = target->Broadcast(port, bytes, size_t(size));
    // Broadcast answers 0 on success, which is turned into the byte count that the other sends
    // report: 100 bytes sent answer 100. Any other value is passed on.
    RValue_AssignReal(result, sent == 0 ? size : sent);
}

// Passes the buffer's id and not its bytes, so the lookup and the size check are left to
// Network_SendUDP. The local string keeps the address text alive during the call.
void SendUdp(RValue& result, RValue* args, bool framed) {
    RValue_AssignReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const std::string url = Arg_GetString(args, 1);
    const int32_t port = Arg_GetInt32(args, 2);
    const int32_t buffer = Arg_GetInt32(args, 3);
    const int32_t size = Arg_GetInt32(args, 4);
    RValue_AssignReal(result, Network_SendUDP(index, url.c_str(), port, buffer, size, framed));
}

void F_NetworkSendUdp(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<5> padded(argc, args);
    args = padded.args;
    SendUdp(result, args, true);
}
void F_NetworkSendUdpRaw(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<5> padded(argc, args);
    args = padded.args;
    SendUdp(result, args, false);
}

void F_NetworkResolve(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    args = padded.args;
    const std::string url = Arg_GetString(args, 0);
    {
        // The lock covers only the initialisation. A name lookup can block for seconds, and
        // holding SocketMutex through it would stall the frame's Network_Process.
        MutexLock lock(Network_SocketMutex());
        Winsock_Init();
    }
    Builtin_ReturnText(result, Winsock_ResolveToText(url.c_str()));
}

void F_NetworkDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    args = padded.args;
    FreeSocket(Arg_GetInt32(args, 0));
}

void F_NetworkSetTimeout(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> padded(argc, args);
    args = padded.args;
    RValue_AssignReal(result, 0.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t readMillis = Arg_GetInt32(args, 1);
    const int32_t writeMillis = Arg_GetInt32(args, 2);
    MutexLock lock(Network_SocketMutex());
    qpSocket* target = Network_SlotTarget(index);
    // Without a target the answer stays 0, not -1 as in the send built-ins.
    if (target != nullptr) RValue_AssignReal(result, target->SetTimeouts(readMillis, writeMillis));
}

// Options 0 and 1 change settings shared by the whole table, with the value in the second
// argument. Options 2 to 5 act on one slot, whose index is the second argument instead.
void F_NetworkSetConfig(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> padded(argc, args);
    args = padded.args;
    RValue_AssignReal(result, 0.0);
    // The table below registers this built-in with -1 as its argument count, so the count is
    // checked here.
    if (argc < 2) {
        Error_Raise("Illegal argument count");
        return;
    }
    const int32_t option = Arg_GetInt32(args, 0);
    MutexLock lock(Network_SocketMutex());
    NetworkConfig& config = Network_Config();
    switch (option) {
        case 0: config.connectTimeoutMillis = Arg_GetInt32(args, 1); return;
        case 1: config.asyncConnect = Arg_GetBool(args, 1); return;
        case 2:
        case 3:
        case 4:
        case 5: break;
        default:
            Error_Raise("network_set_config : unknown parameter");
            RValue_AssignReal(result, -1.0);
            return;
    }
    const int32_t index = Arg_GetInt32(args, 1);
    // The range is tested before Network_Slot is asked, so the order of these conditions matters.
    // A bad or free index is ignored and answers 0.
    if (index < 0 || index >= kSocketTableSize || Network_Slot(index).inUse == 0) return;
    SocketTableEntry& entry = Network_Slot(index);
    // Handled before the server check because it works on servers too, through their listening
    // socket. It is also the only slot option that sets an answer of its own; 2, 3 and 5 leave 0.
    if (option == 4) {
        qpSocket* target = Network_SlotTarget(index);
        if (target != nullptr) RValue_AssignReal(result, target->AvoidTimeWait());
        return;
    }
    if (entry.server != nullptr) {
        if (option == 2) Error_Raise("unable to enable reliable UDP on a server it must be a socket");
        if (option == 3) Error_Raise("unable to disable reliable UDP on a server it must be a socket");
        if (option == 5) Error_Raise("unable to set WS Protocol on a server it must be a socket");
        return;
    }
    if (entry.socket == nullptr) return;
    if (option == 2) entry.socket->reliable = true;
    if (option == 3) entry.socket->reliable = false;
    // Leaving out the third argument clears a protocol set earlier.
    if (option == 5) entry.socket->webSocketProtocol = argc > 2 ? Arg_GetString(args, 2) : "";
}

const BuiltinListEntry kNetworkBuiltins[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_connect_async", F_NetworkConnectAsync, 3},
    {"network_connect_raw_async", F_NetworkConnectRawAsync, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 3},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, -1},
};

}  // namespace

// Empties the socket table and resets the shared settings before the built-ins are registered, so
// no script can reach slots or settings from an earlier run.
void Network_RegisterFunctions() {
    Network_ClearTable();
    // A game run after another in the same process starts with the defaults, as a new process does.
    Network_Config().connectTimeoutMillis = 50000;
    Network_Config().asyncConnect = false;
    for (const BuiltinListEntry& entry : kNetworkBuiltins)
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
}
