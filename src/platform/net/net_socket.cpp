/*
 * Wraps Linux IPv4 sockets in calls that report failure through a per-thread last error. A failing
 * system call goes through Fail, which translates errno to the kNetErr codes that Net_LastError
 * then reads; Net_PendingError and Net_ResolveHost hand their code straight to the caller instead.
 * Addresses stay in host byte order outside and are swapped only on the way into and out of the
 * system. A non-blocking connect takes three steps: Net_Connect reports would-block,
 * Net_PollWritable waits for the outcome, and Net_PendingError tells whether it succeeded.
 */
#include "platform/net/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

// Callers' flags go to send and recv untranslated, so these constants must equal the system's or a
// peek would silently become some other option.
static_assert(kNetPeek == MSG_PEEK, "the peek flag is the system's");
static_assert(kNetDontWait == MSG_DONTWAIT, "the don't-wait flag is the system's");

namespace {

// Success does not reset this, so it means something only right after a call that reported failure
// on the same thread.
thread_local int32_t t_lastError = 0;
// Counts this thread's closes, connects and sends. It is raised before the system call, so failed
// attempts count too; receives and polls do not.
thread_local uint64_t t_activity = 0;

// Several errno values can share one code, so the original errno cannot be recovered from the
// result. Unlisted values become kNetErrOther, never kNetErrNone.
int32_t FromErrno(int e) {
    switch (e) {
        case 0: return kNetErrNone;
        case EINTR: return kNetErrInterrupted;
        case EBADF: return kNetErrBadFile;
        case EACCES:
        case EPERM: return kNetErrAccess;
        case EFAULT: return kNetErrFault;
        case EINVAL: return kNetErrInvalid;
        case EMFILE:
        case ENFILE: return kNetErrTooManyFiles;
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        case EWOULDBLOCK: return kNetErrWouldBlock;
        case EINPROGRESS: return kNetErrInProgress;
        case EALREADY: return kNetErrAlready;
        case ENOTSOCK: return kNetErrNotSocket;
        case EDESTADDRREQ: return kNetErrDestAddrRequired;
        case EMSGSIZE: return kNetErrMessageSize;
        case EPROTOTYPE: return kNetErrProtocolType;
        case ENOPROTOOPT: return kNetErrNoProtocolOption;
        case EPROTONOSUPPORT: return kNetErrProtocolNotSupported;
        case EOPNOTSUPP: return kNetErrNotSupported;
        case ECONNRESET:
        // Sending to a connection that is already gone gives EPIPE, which callers see as the same
        // event as a reset.
        case EPIPE: return kNetErrConnReset;
        case ETIMEDOUT: return kNetErrTimedOut;
        case ECONNREFUSED: return kNetErrConnRefused;
        default: return kNetErrOther;
    }
}

// Must run directly after the failing call, since any call in between may overwrite errno. The -1
// lets callers return it as their own result.
int Fail() {
    t_lastError = FromErrno(errno);
    return -1;
}

sockaddr_in ToSockaddr(const NetAddress& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address.ip);
    sa.sin_port = htons(address.port);
    return sa;
}

NetAddress FromSockaddr(const sockaddr_in& sa) {
    NetAddress address;
    address.ip = ntohl(sa.sin_addr.s_addr);
    address.port = ntohs(sa.sin_port);
    return address;
}

int SetIntOption(NetHandle handle, int level, int name, int value) {
    return setsockopt(handle, level, name, &value, sizeof(value)) == 0 ? 0 : Fail();
}

// Splits milliseconds into seconds and microseconds, because tv_usec must stay below one million:
// 1500 becomes 1 s and 500000 us. Negative values are clamped to 0, which the system takes as no
// timeout, so the call waits indefinitely.
int SetTimeout(NetHandle handle, int name, int millis) {
    timeval tv{};
    if (millis < 0) millis = 0;
    tv.tv_sec = millis / 1000;
    tv.tv_usec = (millis % 1000) * 1000;
    return setsockopt(handle, SOL_SOCKET, name, &tv, sizeof(tv)) == 0 ? 0 : Fail();
}

NetHandle Open(int type) {
    // Close-on-exec is set as the socket is created, leaving no moment in which another thread's
    // fork and exec could inherit it.
    const int handle = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        Fail();
        return kNetInvalidHandle;
    }
    return handle;
}

}  // namespace

bool Net_Startup() {
    // Process-wide: a write to a closed connection then fails with EPIPE instead of ending the
    // process. The sends below also pass MSG_NOSIGNAL, so they do not depend on this having run.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int32_t Net_LastError() {
    return t_lastError;
}

// The texts end in a newline. Codes without a case, kNetErrNone among them, give null, so check
// before printing.
const char* Net_ErrorText(int32_t code) {
    switch (code) {
        case kNetErrInterrupted: return "Error (WSAEINTR): interrupted system call\n";
        case kNetErrBadFile: return "Error (WSAEBADF): bad file number\n";
        case kNetErrAccess: return "Error (WSAEACCES): permission denied\n";
        case kNetErrFault: return "Error (WSAEFAULT): bad address\n";
        case kNetErrInvalid: return "Error (WSAEINVAL): invalid argument\n";
        case kNetErrTooManyFiles: return "Error (WSAEMFILE): too many open files\n";
        case kNetErrWouldBlock: return "Error (WSAEWOULDBLOCK): operation would block\n";
        case kNetErrInProgress: return "Error (WSAEINPROGRESS): operation now in progress\n";
        case kNetErrAlready: return "Error (WSAEALREADY): operation already in progress\n";
        case kNetErrNotSocket: return "Error (WSAENOTSOCK): socket operation on non-socket\n";
        case kNetErrDestAddrRequired: return "Error (WSAEDESTADDRREQ): destination address required\n";
        case kNetErrMessageSize: return "Error (WSAEDESTADDRREQ): message too long\n";
        case kNetErrProtocolType: return "Error (WSAEPROTOTYPE): protocol wrong type for socket\n";
        case kNetErrNoProtocolOption: return "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n";
        case kNetErrProtocolNotSupported: return "Error (WSAEPROTONOSUPPORT): protocol not suppported\n";
        case kNetErrNotSupported: return "Error (WSAEOPNOTSUPP): operation not supported on socket\n";
        case kNetErrTimedOut: return "Error (WSAETIMEDOUT): Connection timed out.\n";
        case kNetErrConnRefused: return "Error (WSAECONNREFUSED): Connection refused.\n";
        case kNetErrServiceNotFound: return "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n";
        default: return nullptr;
    }
}

NetHandle Net_OpenTcp() {
    return Open(SOCK_STREAM);
}
NetHandle Net_OpenUdp() {
    return Open(SOCK_DGRAM);
}

void Net_Close(NetHandle handle) {
    // Closing an invalid handle does nothing and does not count as activity.
    if (handle < 0) return;
    ++t_activity;
    close(handle);
}

int Net_SetNonBlocking(NetHandle handle, bool on) {
    // Reads the current flags first so that only O_NONBLOCK changes and the other status flags
    // survive.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return Fail();
    const int next = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, next) == 0 ? 0 : Fail();
}

int Net_SetNoDelay(NetHandle handle, bool on) {
    return SetIntOption(handle, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

// With `on` and 0 seconds, closing a TCP connection drops unsent data and resets it rather than
// shutting down in order.
int Net_SetLinger(NetHandle handle, bool on, int seconds) {
    linger value{};
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    return setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) == 0 ? 0 : Fail();
}

int Net_SetReuseAddress(NetHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int Net_SetBroadcast(NetHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int Net_SetReceiveTimeout(NetHandle handle, int millis) {
    return SetTimeout(handle, SO_RCVTIMEO, millis);
}
int Net_SetSendTimeout(NetHandle handle, int millis) {
    return SetTimeout(handle, SO_SNDTIMEO, millis);
}

// Reading SO_ERROR also clears it, so a second call may return kNetErrNone: keep the first answer.
// If the query itself fails, that error comes back the same way, and the thread's last error is
// left alone.
int32_t Net_PendingError(NetHandle handle) {
    int value = 0;
    socklen_t length = sizeof(value);
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return FromErrno(errno);
    return FromErrno(value);
}

int Net_Bind(NetHandle handle, const NetAddress& address) {
    const sockaddr_in sa = ToSockaddr(address);
    return bind(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0 ? 0 : Fail();
}

int Net_Listen(NetHandle handle, int backlog) {
    return listen(handle, backlog) == 0 ? 0 : Fail();
}

NetHandle Net_Accept(NetHandle handle, NetAddress* peer) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    // On Linux the accepted socket does not inherit the listener's non-blocking mode, so call
    // Net_SetNonBlocking on it if needed.
    const int accepted = accept4(handle, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        Fail();
        return kNetInvalidHandle;
    }
    if (peer != nullptr) *peer = FromSockaddr(sa);
    return accepted;
}

int Net_Connect(NetHandle handle, const NetAddress& address, bool* wouldBlock) {
    if (wouldBlock != nullptr) *wouldBlock = false;
    ++t_activity;
    const sockaddr_in sa = ToSockaddr(address);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return 0;
    // A connect still under way is reported as kNetErrWouldBlock, not kNetErrInProgress, so
    // callers test one code. The return is still -1; `wouldBlock` separates it from a real
    // failure.
    if (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN) {
        t_lastError = kNetErrWouldBlock;
        if (wouldBlock != nullptr) *wouldBlock = true;
        return -1;
    }
    return Fail();
}

// May send fewer bytes than asked; the caller must send the rest from the returned offset.
int64_t Net_Send(NetHandle handle, const void* bytes, size_t count, int flags) {
    ++t_activity;
    const ssize_t sent = send(handle, bytes, count, flags | MSG_NOSIGNAL);
    return sent >= 0 ? sent : Fail();
}

// Sends two buffers in one call without joining them in memory first. The result counts across
// both: with 4 and 100 bytes, a return of 10 means the first went out whole and 6 bytes of the
// second.
int64_t Net_SendTwo(NetHandle handle, const void* first, size_t firstCount, const void* second, size_t secondCount,
                    int flags) {
    ++t_activity;
    // iovec has no const form; sendmsg only reads through these pointers.
    iovec parts[2] = {{const_cast<void*>(first), firstCount}, {const_cast<void*>(second), secondCount}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = secondCount > 0 ? 2 : 1;
    const ssize_t sent = sendmsg(handle, &message, flags | MSG_NOSIGNAL);
    return sent >= 0 ? sent : Fail();
}

// On a TCP socket, 0 for a non-zero count means the peer has finished sending; no data yet on a
// non-blocking socket is -1 with kNetErrWouldBlock.
int64_t Net_Receive(NetHandle handle, void* bytes, size_t count, int flags) {
    const ssize_t got = recv(handle, bytes, count, flags);
    return got >= 0 ? got : Fail();
}

int64_t Net_ReceiveParts(NetHandle handle, const NetBytes* parts, int count, int flags) {
    // The array below has a fixed size, so a larger count is refused before anything is written to
    // it.
    if (count < 0 || count > kNetMaxParts) {
        t_lastError = kNetErrInvalid;
        return -1;
    }
    iovec places[kNetMaxParts];
    for (int i = 0; i < count; ++i) places[i] = iovec{parts[i].bytes, parts[i].count};
    msghdr message{};
    message.msg_iov = places;
    message.msg_iovlen = size_t(count);
    const ssize_t got = recvmsg(handle, &message, flags);
    return got >= 0 ? got : Fail();
}

int64_t Net_SendTo(NetHandle handle, const void* bytes, size_t count, int flags, const NetAddress& to) {
    ++t_activity;
    const sockaddr_in sa = ToSockaddr(to);
    const ssize_t sent =
        sendto(handle, bytes, count, flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return sent >= 0 ? sent : Fail();
}

// For UDP, 0 is a valid empty datagram, and whatever does not fit in `count` bytes is lost.
int64_t Net_ReceiveFrom(NetHandle handle, void* bytes, size_t count, int flags, NetAddress* from) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    const ssize_t got = recvfrom(handle, bytes, count, flags, reinterpret_cast<sockaddr*>(&sa), &length);
    if (got < 0) return Fail();
    if (from != nullptr) *from = FromSockaddr(sa);
    return got;
}

int64_t Net_BytesAvailable(NetHandle handle) {
    int count = 0;
    if (ioctl(handle, FIONREAD, &count) != 0) return Fail();
    return count;
}

bool Net_LocalAddress(NetHandle handle, NetAddress* out) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    // Fail always returns -1, so this records the error and yields false, leaving `out` untouched.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return Fail() == 0;
    *out = FromSockaddr(sa);
    return true;
}

bool Net_PeerAddress(NetHandle handle, NetAddress* out) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return Fail() == 0;
    *out = FromSockaddr(sa);
    return true;
}

// Returns how many handles are ready, or -1 with every `ready` entry false. `ready` needs room for
// `count` entries. A timeout of 0 returns at once and a negative one waits without limit.
int Net_PollReadable(const NetHandle* handles, int count, bool* ready, int timeoutMillis) {
    // A frame's poll covers a few handles: those take no allocation.
    constexpr int kOnStack = 32;
    pollfd local[kOnStack];
    // Declared outside the branch because `fds` may point into it until the function ends.
    std::vector<pollfd> many;
    const size_t n = static_cast<size_t>(count > 0 ? count : 0);
    pollfd* fds = local;
    if (n > kOnStack) {
        many.resize(n);
        fds = many.data();
    }
    for (size_t i = 0; i < n; ++i) {
        // poll skips negative descriptors, so callers may leave invalid handles in the list; they
        // come back as not ready.
        fds[i].fd = handles[i];
        fds[i].events = POLLIN;
        fds[i].revents = 0;
        ready[i] = false;
    }
    const int result = poll(fds, n, timeoutMillis);
    if (result < 0) return Fail();
    int readyCount = 0;
    for (size_t i = 0; i < n; ++i) {
        // A hang-up or an error reads as ready: the read that follows reports it.
        ready[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && handles[i] >= 0;
        readyCount += ready[i] ? 1 : 0;
    }
    return readyCount;
}

uint64_t Net_ThreadActivity() {
    return t_activity;
}

int Net_PollWritable(NetHandle handle, int timeoutMillis) {
    pollfd fd{};
    fd.fd = handle;
    fd.events = POLLOUT;
    const int result = poll(&fd, 1, timeoutMillis);
    if (result < 0) return Fail();
    // An error or hang-up also ends the wait and gives 1, so after a connect ask Net_PendingError
    // before treating the handle as connected.
    return result > 0 ? 1 : 0;
}

std::string Net_DottedText(uint32_t ip) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu,
                  ip & 0xFFu);
    return text;
}

bool Net_ParseDotted(const char* text, uint32_t* ip) {
    if (text == nullptr) return false;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') return false;
        uint32_t number = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            number = number * 10 + uint32_t(*p - '0');
            // Checked at each digit, so `number` cannot overflow on long input; the digit limit
            // also refuses "0001".
            if (++digits > 3 || number > 255) return false;
            ++p;
        }
        value = (value << 8) | number;
        if (part < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    if (*p != '\0') return false;
    *ip = value;
    return true;
}

// Blocks while the lookup runs. Every failure gives the same kNetErrServiceNotFound, through
// `error` only, and `ip` is then left unchanged.
bool Net_ResolveHost(const char* host, uint32_t* ip, int32_t* error) {
    if (error != nullptr) *error = 0;
    if (host == nullptr || host[0] == '\0') {
        if (error != nullptr) *error = kNetErrServiceNotFound;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int result = getaddrinfo(host, nullptr, &hints, &list);
    if (result != 0 || list == nullptr) {
        if (error != nullptr) *error = kNetErrServiceNotFound;
        return false;
    }
    bool found = false;
    for (addrinfo* item = list; item != nullptr; item = item->ai_next) {
        if (item->ai_family == AF_INET && item->ai_addr != nullptr) {
            *ip = ntohl(reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr.s_addr);
            found = true;
            // The first IPv4 entry wins. The address is copied out before the list that holds it
            // is freed.
            break;
        }
    }
    freeaddrinfo(list);
    if (!found && error != nullptr) *error = kNetErrServiceNotFound;
    return found;
}
