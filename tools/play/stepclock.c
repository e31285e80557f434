// Preloaded into the game for step-locked play on a loaded machine: the monotonic clocks show a
// virtual time that moves only when the main thread sleeps (by the sleep asked for, which returns
// at once) or reads the clock (a few microseconds a read, so a spin-wait ends). The game's frame
// pacing then measures every frame as one paced frame (1/60 s) however slowly the machine runs it,
// as the engine's own test clock does. Other threads sleep for real and read the same virtual time.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define READ_STEP_NS 5000

static int (*g_gettime)(clockid_t, struct timespec*);
static int (*g_cnsleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*g_nsleep)(const struct timespec*, struct timespec*);
static int64_t g_base;          // real monotonic ns at start
static _Atomic int64_t g_virt;  // virtual ns since start
static pid_t g_main;

static int64_t ns_of(const struct timespec* ts) { return (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec; }
static void ts_of(int64_t ns, struct timespec* ts) {
    ts->tv_sec = ns / 1000000000;
    ts->tv_nsec = ns % 1000000000;
}
static int is_main(void) { return (pid_t)syscall(SYS_gettid) == g_main; }
static int is_mono(clockid_t c) {
    return c == CLOCK_MONOTONIC || c == CLOCK_MONOTONIC_RAW || c == CLOCK_MONOTONIC_COARSE || c == CLOCK_BOOTTIME;
}

__attribute__((constructor)) static void init(void) {
    g_gettime = dlsym(RTLD_NEXT, "clock_gettime");
    g_cnsleep = dlsym(RTLD_NEXT, "clock_nanosleep");
    g_nsleep = dlsym(RTLD_NEXT, "nanosleep");
    struct timespec ts;
    g_gettime(CLOCK_MONOTONIC, &ts);
    g_base = ns_of(&ts);
    g_main = getpid();
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
    if (g_gettime == NULL) init();
    if (!is_mono(clock)) return g_gettime(clock, ts);
    int64_t v = is_main() ? atomic_fetch_add(&g_virt, READ_STEP_NS) + READ_STEP_NS : atomic_load(&g_virt);
    ts_of(g_base + v, ts);
    return 0;
}

static int real_sleep_ns(int64_t ns) {
    if (ns <= 0) return 0;
    struct timespec r;
    ts_of(ns, &r);
    return g_nsleep(&r, NULL);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (g_nsleep == NULL) init();
    if (!is_main()) return g_nsleep(req, rem);
    atomic_fetch_add(&g_virt, ns_of(req));
    if (rem) rem->tv_sec = rem->tv_nsec = 0;
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    if (g_cnsleep == NULL) init();
    if (!is_mono(clock)) return g_cnsleep(clock, flags, req, rem);
    if (flags & TIMER_ABSTIME) {
        int64_t target = ns_of(req) - g_base;
        if (is_main()) {
            int64_t v = atomic_load(&g_virt);
            while (v < target && !atomic_compare_exchange_weak(&g_virt, &v, target)) {}
            return 0;
        }
        int64_t left = target - atomic_load(&g_virt);
        return real_sleep_ns(left > 2000000 ? 2000000 : left);
    }
    if (!is_main()) return g_cnsleep(clock, flags, req, rem);
    atomic_fetch_add(&g_virt, ns_of(req));
    return 0;
}

int usleep(useconds_t us) {
    struct timespec r;
    ts_of((int64_t)us * 1000, &r);
    return nanosleep(&r, NULL);
}
