#include "platform/os/os_thread.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct Mutex::Impl {
    std::recursive_mutex mutex;
};

Mutex::~Mutex() {
    if (m_impl != nullptr) {
        m_impl->~Impl();
        std::free(m_impl);
    }
}

void Mutex::Init(const char* /*name*/) {
    if (m_impl != nullptr) return;
    void* storage = std::malloc(sizeof(Impl));
    if (storage == nullptr) std::abort();
    m_impl = new (storage) Impl();
}

bool Mutex::Lock() {
    if (m_impl == nullptr) Init(nullptr);
    m_impl->mutex.lock();
    return true;
}

void Mutex::Unlock() { m_impl->mutex.unlock(); }

struct Thread::Impl {
    std::thread thread;
};

namespace {

std::atomic<uint32_t> g_nextThreadHandle{1};

void ApplyPriority(std::thread& thread, int priority) {
    // Normal-class Linux threads share one priority. "Below normal" moves the thread to the batch
    // class; "time-critical" stays at the default, since a real-time class would let a busy mixer
    // starve the rest of the machine.
    if (priority == 0) {
        sched_param param{};
        pthread_setschedparam(thread.native_handle(), SCHED_BATCH, &param);
    }
}

}  // namespace

Thread::Thread() {
    lock = static_cast<Mutex*>(std::malloc(sizeof(Mutex)));
    if (lock == nullptr) std::abort();
    new (lock) Mutex("TermMutex");
}

Thread::~Thread() {
    Join();
    if (m_impl != nullptr) {
        m_impl->~Impl();
        std::free(m_impl);
    }
    lock->~Mutex();
    std::free(lock);
}

bool Thread::Start(Routine routineFn, void* userData, const char* name, int priority) {
    data = userData;
    routine = routineFn;
    running = true;
    if (m_impl == nullptr) {
        void* storage = std::malloc(sizeof(Impl));
        if (storage == nullptr) std::abort();
        m_impl = new (storage) Impl();
    }
    try {
        m_impl->thread = std::thread([this] {
            m_result = routine(this);
            running = false;
        });
    } catch (const std::system_error& e) {
        lastError = e.code().value();
        running = false;
        return false;
    }
    handle = g_nextThreadHandle.fetch_add(1);
    if (name != nullptr) {
        char shortName[16];
        std::strncpy(shortName, name, sizeof(shortName) - 1);
        shortName[sizeof(shortName) - 1] = '\0';
        pthread_setname_np(m_impl->thread.native_handle(), shortName);
    }
    ApplyPriority(m_impl->thread, priority);
    return true;
}

void Thread::Join() {
    if (m_impl != nullptr && m_impl->thread.joinable()) m_impl->thread.join();
}

void Thread::RequestStop() {
    MutexLock guard(*lock);
    stop = true;
}

bool Thread::StopRequested() {
    MutexLock guard(*lock);
    return stop.load();
}

char* Platform_GetEnv(const char* name) {
    if (name == nullptr) return nullptr;
    const char* value = std::getenv(name);
    if (value == nullptr) return nullptr;
    const size_t length = std::strlen(value);
    char* copy = static_cast<char*>(std::malloc(length + 1));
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
