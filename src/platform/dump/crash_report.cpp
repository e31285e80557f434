/*
 * Writes a text report when the process receives one of five fatal signals, then ends it.
 * CrashReport_Install prepares the report path and id in one static record, sets up a separate
 * signal stack and registers the handler. When a signal arrives, the handler prints script state
 * to standard output, writes the report file from that record and exits with status 1. The text
 * and number writers go straight to write(), so they need neither heap nor stdio. Uninstall puts
 * the earlier handlers and signal stack back.
 */
#include "platform/dump/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The order matters: Installed::previous keeps the earlier action of each signal at the same
// index.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kPathBytes = 4096;
constexpr size_t kStackDumpBytes = 256 * 1024;
constexpr int kBacktraceDepth = 64;

// Everything the handler reads is made at installation: it allocates nothing.
struct Installed {
    // Set last, once all five handlers are in place; Uninstall does nothing without it.
    bool on = false;
    bool full = false;
    // Optional. Called for standard output and, if the report file opens, again for that file. It
    // runs inside the signal handler, so it may use only calls that are allowed there.
    void (*writeScriptState)(int) = nullptr;
    char directory[kPathBytes] = {};
    char path[kPathBytes] = {};
    char uuid[40] = {};
    struct sigaction previous[kSignalCount] = {};
    stack_t previousStack = {};
    bool stackSet = false;
};
Installed g_installed;
// After a stack overflow the normal stack has no room for a handler, so the handler needs this
// static block.
alignas(16) unsigned char g_altStack[kAltStackSize];

// A short write moves p forward and goes on, and an interrupted one is retried. Any other error
// ends the output without telling the caller.
void WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void WriteRegisters(int fd, const ucontext_t* context) {
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP},    {"rbp", REG_RBP}, {"rax", REG_RAX},
                      {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
                      {"rdi", REG_RDI}, {"r8", REG_R8},      {"r9", REG_R9},   {"r10", REG_R10},
                      {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
                      {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    for (const auto& r : kRegisters) {
        CrashReport_WriteText(fd, r.name);
        CrashReport_WriteText(fd, " 0x");
        CrashReport_WriteHex(fd, static_cast<uint64_t>(context->uc_mcontext.gregs[r.index]), 16);
        CrashReport_WriteText(fd, "\n");
    }
#else
    (void)context;
    CrashReport_WriteText(fd, "(registers of this architecture are not written)\n");
#endif
}

uintptr_t StackPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#else
    (void)context;
    return 0;
#endif
}

// Copies the faulting stack page by page; write() answers EFAULT rather than faulting where the
// memory ends.
void WriteStack(int fd, uintptr_t from) {
    CrashReport_WriteText(fd, "stack from 0x");
    CrashReport_WriteHex(fd, from, 16);
    CrashReport_WriteText(fd, ":\n");
    const uintptr_t page = 4096;
    uintptr_t at = from;
    uintptr_t end = from + kStackDumpBytes;
    while (at < end) {
        // Ending each write at a page border keeps readable bytes from being lost to an unreadable
        // next page. From 0x7f10 the first piece runs to 0x8000, 240 bytes; the next is a full
        // 4096.
        const uintptr_t next = (at / page + 1) * page;
        const size_t size = static_cast<size_t>((next < end ? next : end) - at);
        const ssize_t n = write(fd, reinterpret_cast<const void*>(at), size);
        if (n <= 0) break;
        at += static_cast<uintptr_t>(n);
    }
    CrashReport_WriteText(fd, "\nstack bytes: ");
    CrashReport_WriteDecimal(fd, static_cast<int64_t>(at - from));
    CrashReport_WriteText(fd, "\n");
}

void CopyFile(int fd, const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(fd, buffer, static_cast<size_t>(n));
    }
    close(in);
}

// Each section reaches the file through write() before the next begins, so if a later one faults,
// the signal, the registers and whatever else came before are already there. The full setting adds
// the stack at the end.
void Win32_WriteMiniDump(int signal, const siginfo_t* info, const ucontext_t* context) {
    CrashReport_WriteText(STDOUT_FILENO, "CreateMiniDump called...\n");
    CrashReport_WriteText(STDOUT_FILENO, "minidump - ");
    CrashReport_WriteText(STDOUT_FILENO, g_installed.uuid);
    CrashReport_WriteText(STDOUT_FILENO, "\n");
    // The result is not checked: the directory may exist already, and a real failure shows up in
    // the open below. Only the last path component is created.
    mkdir(g_installed.directory, 0700);
    const int fd = open(g_installed.path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // errno is saved first because the writes below may overwrite it.
        const int error = errno;
        CrashReport_WriteText(STDOUT_FILENO, "CreateFile ");
        CrashReport_WriteText(STDOUT_FILENO, g_installed.path);
        CrashReport_WriteText(STDOUT_FILENO, " failed. Error: ");
        CrashReport_WriteDecimal(STDOUT_FILENO, error);
        CrashReport_WriteText(STDOUT_FILENO, " \n");
        return;
    }
    CrashReport_WriteText(fd, "crash report ");
    CrashReport_WriteText(fd, g_installed.uuid);
    CrashReport_WriteText(fd, "\nsignal ");
    CrashReport_WriteDecimal(fd, signal);
    CrashReport_WriteText(fd, " (");
    CrashReport_WriteText(fd, SignalName(signal));
    CrashReport_WriteText(fd, ") code ");
    CrashReport_WriteDecimal(fd, info != nullptr ? info->si_code : 0);
    CrashReport_WriteText(fd, "\naddress 0x");
    CrashReport_WriteHex(fd, info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
    CrashReport_WriteText(fd, "\npid ");
    CrashReport_WriteDecimal(fd, getpid());
    CrashReport_WriteText(fd, "\n\nregisters:\n");
    if (context != nullptr) WriteRegisters(fd, context);
    CrashReport_WriteText(fd, "\nbacktrace:\n");
    void* frames[kBacktraceDepth];
    const int depth = backtrace(frames, kBacktraceDepth);
    backtrace_symbols_fd(frames, depth, fd);
    CrashReport_WriteText(fd, "\nscript:\n");
    if (g_installed.writeScriptState != nullptr) g_installed.writeScriptState(fd);
    CrashReport_WriteText(fd, "\nmaps:\n");
    CopyFile(fd, "/proc/self/maps");
    if (g_installed.full && context != nullptr) {
        CrashReport_WriteText(fd, "\n");
        WriteStack(fd, StackPointer(context));
    }
    close(fd);
    CrashReport_WriteText(STDOUT_FILENO, "Minidump created.\n");
    CrashReport_WriteText(STDOUT_FILENO, "Minidump filepath is ");
    CrashReport_WriteText(STDOUT_FILENO, g_installed.path);
    CrashReport_WriteText(STDOUT_FILENO, ".\n");
}

// Entered with all five signals blocked on this thread, through the mask set in Install. It never
// returns: going back from a fault would run the faulting instruction again.
void Win32_UnhandledExceptionFilter(int signal, siginfo_t* info, void* rawContext) {
    // A fault from here on takes the default action.
    for (int s : kSignals) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(s, &plain, nullptr);
    }
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    CrashReport_WriteText(STDOUT_FILENO, "\nException detected during headless!\nCVX stack frame is!\n");
    if (g_installed.writeScriptState != nullptr) g_installed.writeScriptState(STDOUT_FILENO);
    Win32_WriteMiniDump(signal, info, context);
    // The error the process ends with: its text, then the exit (raising a script error here is not
    // safe).
    CrashReport_WriteText(STDOUT_FILENO, "Exception happened code=");
    // Signal 11, for instance, prints as 0000000b.
    CrashReport_WriteHex(STDOUT_FILENO, static_cast<uint32_t>(signal), 8);
    CrashReport_WriteText(STDOUT_FILENO, " address=0x");
    CrashReport_WriteHex(STDOUT_FILENO, info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
    CrashReport_WriteText(STDOUT_FILENO, "\n");
    // _exit skips atexit handlers and stdio flushing, which could touch state the crash left
    // broken or wait for a lock the interrupted code holds.
    _exit(1);
}

// size counts the closing null, so a 40-byte field takes at most 39 characters. Text that does not
// fit is refused whole rather than cut, and out stays untouched.
bool CopyText(char* out, size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

std::string CrashReport_FileName(const std::string& directory, const std::string& uuid) {
    const bool ends = !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
    return directory + (ends ? "" : "/") + uuid + ".dmp";
}

std::string CrashReport_NewUuid() {
    unsigned char bytes[16] = {};
    bool filled = false;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as a failure, and the fallback then overwrites all 16 bytes.
        filled = read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        close(fd);
    }
    if (!filled) {
        // Without the random device: the process id and the clock's address-space bits still differ.
        const uint64_t a = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull;
        const uint64_t b = reinterpret_cast<uintptr_t>(&bytes) ^ static_cast<uint64_t>(time(nullptr));
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    // Stamps the UUID version 4 and variant bits: a byte 6 of 0xAB becomes 0x4B, and a byte 8 of
    // 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool CrashReport_Install(const CrashReportSettings& settings) {
    // Without this, previous would record this code's own handler as the earlier one, and
    // Uninstall would restore it. A reinstall that then fails leaves nothing installed.
    if (g_installed.on) CrashReport_Uninstall();
    const std::string uuid = CrashReport_NewUuid();
    Installed next;
    next.full = settings.full;
    next.writeScriptState = settings.writeScriptState;
    if (!CopyText(next.directory, kPathBytes, settings.directory) ||
        !CopyText(next.path, kPathBytes, CrashReport_FileName(settings.directory, uuid)) ||
        !CopyText(next.uuid, sizeof next.uuid, uuid)) {
        return false;
    }
    // The unwinder loads its library on first use, which the handler must not do.
    void* warm[2];
    backtrace(warm, 2);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    // sigaltstack works per thread: only the thread that calls Install gets this stack, and
    // Uninstall has to run on the same thread to put the earlier one back.
    if (sigaltstack(&stack, &next.previousStack) != 0) return false;
    next.stackSet = true;
    // The record must be filled before the first handler is registered, as a signal could arrive
    // between the two.
    g_installed = next;
    struct sigaction action {};
    action.sa_sigaction = Win32_UnhandledExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &action, &g_installed.previous[i]) != 0) {
            // Undoes the handlers already set: a failure at i = 2 restores entries 0 and 1 of
            // kSignals.
            for (int k = 0; k < i; ++k) sigaction(kSignals[k], &g_installed.previous[k], nullptr);
            sigaltstack(&g_installed.previousStack, nullptr);
            g_installed = Installed{};
            return false;
        }
    }
    g_installed.on = true;
    return true;
}

void CrashReport_Uninstall() {
    if (!g_installed.on) return;
    // Handlers go first, so that this code's handler does not run with its signal stack already
    // taken away.
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_installed.previous[i], nullptr);
    if (g_installed.stackSet) sigaltstack(&g_installed.previousStack, nullptr);
    g_installed = Installed{};
}

bool CrashReport_Installed() {
    return g_installed.on;
}

// Points into the static record: a pointer kept by a caller stays valid, but the text changes on
// reinstall and is empty after Uninstall.
const char* CrashReport_Path() {
    return g_installed.path;
}

const char* CrashReport_Uuid() {
    return g_installed.uuid;
}

void CrashReport_WriteText(int fd, const char* text) {
    if (text != nullptr) WriteAll(fd, text, std::strlen(text));
}

void CrashReport_WriteDecimal(int fd, int64_t value) {
    char buffer[24];
    char* p = buffer + sizeof buffer;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude
    // 9223372036854775808 does not fit the signed type. The longest output is 20 characters,
    // within the buffer.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    WriteAll(fd, p, static_cast<size_t>(buffer + sizeof buffer - p));
}

// digits is a minimum width, not a limit: 0x1234 with digits 2 prints 1234, and 0xB with digits 4
// prints 000b. Output stops at 16 digits, enough for any 64-bit value.
void CrashReport_WriteHex(int fd, uint64_t value, int digits) {
    char buffer[16];
    int n = 0;
    do {
        buffer[15 - n] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
        ++n;
    } while ((value != 0 || n < digits) && n < 16);
    WriteAll(fd, buffer + 16 - n, static_cast<size_t>(n));
}
