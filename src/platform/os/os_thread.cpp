#include "platform/os/os_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

constexpr int kLockSpinCount = 1024;

// This thread's contended Lock calls (a plain thread-local: only the owning thread counts and reads).
constinit thread_local MutexContention t_contention{};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

namespace {

// A token per thread: the address of a thread-local byte, distinct among live threads.
constinit thread_local char t_lockToken = 0;

inline uintptr_t ThisThreadToken() { return reinterpret_cast<uintptr_t>(&t_lockToken); }

// Locks in static storage are never torn down, so threads still running at exit may use them.
static_assert(std::is_trivially_destructible_v<Mutex>);

}  // namespace

bool Mutex::Lock() {
    const uintptr_t self = ThisThreadToken();
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return true;
    }
    uint32_t free = 0;
    if (!m_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
        LockContended();
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
}

void Mutex::LockContended() {
    // Spin while the holder is likely to let go soon, trying only when the lock reads free.
    for (int spin = 1; spin < kLockSpinCount; ++spin) {
        CpuRelax();
        uint32_t free = 0;
        if (m_state.load(std::memory_order_relaxed) == 0 &&
            m_state.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            ++t_contention.spun;
            t_contention.spins += spin;
            return;
        }
    }
    ++t_contention.slept;
    t_contention.spins += kLockSpinCount;
    // Marked 2 from here on, so the holder's Unlock wakes a sleeper. A thread that takes the lock
    // this way keeps the mark (there may be other sleepers): its Unlock wakes one more, at worst
    // once for nothing.
    while (m_state.exchange(2, std::memory_order_acquire) != 0) m_state.wait(2, std::memory_order_relaxed);
}

MutexContention Mutex_ThreadContention() { return t_contention; }

void Mutex::Unlock() {
    if (m_owner.load(std::memory_order_relaxed) != ThisThreadToken()) return;
    if (--m_depth > 0) return;
    m_owner.store(0, std::memory_order_relaxed);
    if (m_state.exchange(0, std::memory_order_release) == 2) m_state.notify_one();
}

struct Thread::Impl {
    std::thread thread;
};

namespace {

std::atomic<uint32_t> g_nextThreadHandle{1};

// Runs on the new thread before its routine. Normal-class Linux threads share one priority, so
// "below normal" moves the thread to the batch class; "time-critical" stays at the default, since a
// real-time class would let a busy mixer starve the rest of the machine. The name is handed to the
// system for debuggers and `top` (cut to the 15 characters the system keeps).
void PrepareCurrentThread(const char* name, int priority) {
    if (priority == 0) {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
    if (name != nullptr) {
        char shortName[16];
        std::strncpy(shortName, name, sizeof(shortName) - 1);
        shortName[sizeof(shortName) - 1] = '\0';
        pthread_setname_np(pthread_self(), shortName);
    }
}

}  // namespace

Thread::Thread() {
    lock = static_cast<Mutex*>(std::malloc(sizeof(Mutex)));
    if (lock == nullptr) std::abort();
    new (lock) Mutex("TermMutex");
}

Thread::~Thread() {
    // A joinable thread left behind would end the process; ask the routine to stop and wait for it.
    if (m_impl != nullptr && m_impl->thread.joinable()) {
        RequestStop();
        Join();
        // Only a routine destroying its own record gets here still joinable; let it run out.
        if (m_impl->thread.joinable()) m_impl->thread.detach();
    }
    if (m_impl != nullptr) {
        m_impl->~Impl();
        std::free(m_impl);
    }
    lock->~Mutex();
    std::free(lock);
}

bool Thread::Start(Routine routineFn, void* userData, const char* name, int priority) {
    if (m_impl == nullptr) {
        void* storage = std::malloc(sizeof(Impl));
        if (storage == nullptr) std::abort();
        m_impl = new (storage) Impl();
    }
    if (m_impl->thread.joinable()) {
        // One record runs one thread at a time: a second start while the first runs is refused,
        // and a finished thread is collected before the record is reused.
        if (running) {
            lastError = EBUSY;
            return false;
        }
        m_impl->thread.join();
    }
    data = userData;
    routine = routineFn;
    if (routine == nullptr) {
        lastError = EINVAL;
        running = false;
        return false;
    }
    running = true;
    handle = g_nextThreadHandle.fetch_add(1);
    char threadName[16] = {};
    if (name != nullptr) std::strncpy(threadName, name, sizeof(threadName) - 1);
    try {
        m_impl->thread = std::thread([this, threadName, priority] {
            PrepareCurrentThread(threadName[0] != '\0' ? threadName : nullptr, priority);
            m_result = routine(this);
            running = false;
        });
    } catch (const std::system_error& e) {
        lastError = e.code().value();
        running = false;
        handle = 0;
        return false;
    }
    lastError = 0;
    return true;
}

void Thread::Join() {
    if (m_impl == nullptr || !m_impl->thread.joinable()) return;
    // A routine that joins its own record would wait for itself forever.
    if (m_impl->thread.get_id() == std::this_thread::get_id()) return;
    m_impl->thread.join();
}

void Thread::RequestStop() {
    MutexLock guard(*lock);
    stop = true;
}

bool Thread::StopRequested() {
    MutexLock guard(*lock);
    return stop.load();
}

namespace {

void* MallocText(size_t size, const char*, int) {
    return std::malloc(size);
}

std::atomic<PlatformTextAllocator> g_textAllocator{&MallocText};

}  // namespace

void Platform_SetTextAllocator(PlatformTextAllocator allocate) {
    g_textAllocator.store(allocate != nullptr ? allocate : &MallocText);
}

char* Platform_GetEnv(const char* name) {
    if (name == nullptr) return nullptr;
    const char* value = std::getenv(name);
    if (value == nullptr) return nullptr;
    const size_t length = std::strlen(value);
    char* copy = static_cast<char*>(g_textAllocator.load()(length + 1, __FILE__, __LINE__));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, value, length + 1);
    return copy;
}

int Platform_ProcessorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}
