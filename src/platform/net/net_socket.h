// The engine's socket layer: IPv4 TCP and UDP handles over the system's sockets. The networking
// subsystem calls only this; the calls keep the shape the engine's socket code expects (handles,
// the last error as a code of the engine's error table, readiness polls without a descriptor limit).
//
// Sends never raise SIGPIPE (MSG_NOSIGNAL). Readiness is asked with poll, so handles above 1023 work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using NetHandle = int;
constexpr NetHandle kNetInvalidHandle = -1;

// The engine's error codes (the numbering its error texts are keyed on).
enum NetErrorCode : int32_t {
    kNetErrNone = 0,
    kNetErrInterrupted = 10004,
    kNetErrBadFile = 10009,
    kNetErrAccess = 10013,
    kNetErrFault = 10014,
    kNetErrInvalid = 10022,
    kNetErrTooManyFiles = 10024,
    kNetErrWouldBlock = 10035,
    kNetErrInProgress = 10036,
    kNetErrAlready = 10037,
    kNetErrNotSocket = 10038,
    kNetErrDestAddrRequired = 10039,
    kNetErrMessageSize = 10040,
    kNetErrProtocolType = 10041,
    kNetErrNoProtocolOption = 10042,
    kNetErrProtocolNotSupported = 10043,
    kNetErrNotSupported = 10045,
    kNetErrConnReset = 10054,
    kNetErrTimedOut = 10060,
    kNetErrConnRefused = 10061,
    kNetErrServiceNotFound = 10108,
    kNetErrOther = 10100,
};

// An IPv4 address and port, both in host order.
struct NetAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
};

// Starts the layer (SIGPIPE ignored for the process as a second guard); true when usable.
bool Net_Startup();

// The error of the last failed call on this thread, as an engine code.
int32_t Net_LastError();
// The text the engine prints for an error code, or null for codes it has none for.
const char* Net_ErrorText(int32_t code);

NetHandle Net_OpenTcp();
NetHandle Net_OpenUdp();
void Net_Close(NetHandle handle);

// Options; each returns 0 or -1 (then Net_LastError tells why).
int Net_SetNonBlocking(NetHandle handle, bool on);
int Net_SetNoDelay(NetHandle handle, bool on);
int Net_SetLinger(NetHandle handle, bool on, int seconds);
int Net_SetReuseAddress(NetHandle handle, bool on);
int Net_SetBroadcast(NetHandle handle, bool on);
// SO_RCVTIMEO and SO_SNDTIMEO in milliseconds.
int Net_SetReceiveTimeout(NetHandle handle, int millis);
int Net_SetSendTimeout(NetHandle handle, int millis);
// The pending error (SO_ERROR) as an engine code; 0 for none.
int32_t Net_PendingError(NetHandle handle);

int Net_Bind(NetHandle handle, const NetAddress& address);
int Net_Listen(NetHandle handle, int backlog);
// The accepted handle with the peer's address, or kNetInvalidHandle.
NetHandle Net_Accept(NetHandle handle, NetAddress* peer);
// 0 when connected, -1 on failure; *wouldBlock is set when a non-blocking connect is under way.
int Net_Connect(NetHandle handle, const NetAddress& address, bool* wouldBlock);

// The receive flag that leaves the bytes waiting (MSG_PEEK).
constexpr int kNetPeek = 0x2;
// The receive flag that answers at once, with kNetErrWouldBlock when nothing is waiting, even on a
// blocking handle (MSG_DONTWAIT).
constexpr int kNetDontWait = 0x40;

// Bytes sent or received, or -1 (0 from a receive means the peer closed, for streams).
int64_t Net_Send(NetHandle handle, const void* bytes, size_t count, int flags);
// Sends two blocks in order in one call (a header and its payload, without joining them first);
// the bytes sent from both, or -1.
int64_t Net_SendTwo(NetHandle handle, const void* first, size_t firstCount, const void* second, size_t secondCount,
                    int flags);
int64_t Net_Receive(NetHandle handle, void* bytes, size_t count, int flags);
// One place a receive fills: count bytes at bytes.
struct NetBytes {
    void* bytes;
    size_t count;
};
// One receive that fills the places in order, each before the next (at most kNetMaxParts); the
// bytes received in all, or -1.
constexpr int kNetMaxParts = 256;
int64_t Net_ReceiveParts(NetHandle handle, const NetBytes* parts, int count, int flags);
int64_t Net_SendTo(NetHandle handle, const void* bytes, size_t count, int flags, const NetAddress& to);
int64_t Net_ReceiveFrom(NetHandle handle, void* bytes, size_t count, int flags, NetAddress* from);
// Bytes waiting to be read (FIONREAD); -1 on failure. For datagram handles, the size of the next
// datagram.
int64_t Net_BytesAvailable(NetHandle handle);
// The local and remote addresses of a handle; false on failure.
bool Net_LocalAddress(NetHandle handle, NetAddress* out);
bool Net_PeerAddress(NetHandle handle, NetAddress* out);

// Readiness without a handle limit. The ready flags are filled per handle; answers the number of
// ready handles, or -1 on failure. A timeout below 0 waits without limit.
int Net_PollReadable(const NetHandle* handles, int count, bool* ready, int timeoutMillis);
// A count of the calls made on this thread that can make some other handle readable: sends,
// connects and closes (a close shows the peer its end). A readiness answer taken while the count
// stood where it stands now still holds for every handle only this thread's calls could have
// changed.
uint64_t Net_ThreadActivity();
// Waits for a connecting handle: 1 writable (or failed: the pending error tells), 0 timed out, -1 failure.
int Net_PollWritable(NetHandle handle, int timeoutMillis);

// "a.b.c.d" of an address, always written in full.
std::string Net_DottedText(uint32_t ip);
// Parses a dotted IPv4 text (four decimal parts 0..255); false for anything else.
bool Net_ParseDotted(const char* text, uint32_t* ip);
// The first IPv4 address of a host name through the system resolver; false with the resolver's
// code through error on failure.
bool Net_ResolveHost(const char* host, uint32_t* ip, int32_t* error);
