// Preloaded into the game by play.py. The game's monotonic clocks run on a timeline the harness
// controls: the time the process spends stopped is left out, and the clock may run slower than
// real time (slow motion), so that a game that cannot reach 60 steps a second on a loaded machine
// still sees about 1/60 s per step in delta_time.
//
// PLAY_CLOCK_FILE names a file of three little-endian int64: v0, r0 (nanoseconds) and the rate in
// millionths. The game's CLOCK_MONOTONIC reads v0 + (real - r0) * rate; the other monotonic clocks
// move by the same shift. Relative sleeps are stretched by 1/rate and absolute ones mapped back to
// real time. The harness rewrites the file only while the game is stopped, so no read races it.
// An 8-byte file (the first layout) holds only an offset to subtract.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static volatile const int64_t* g_file;
static int g_words;
static int (*g_gettime)(clockid_t, struct timespec*);
static int (*g_clock_nanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*g_nanosleep)(const struct timespec*, struct timespec*);

static void resolve(void) {
    if (g_gettime == NULL) g_gettime = dlsym(RTLD_NEXT, "clock_gettime");
    if (g_clock_nanosleep == NULL) g_clock_nanosleep = dlsym(RTLD_NEXT, "clock_nanosleep");
    if (g_nanosleep == NULL) g_nanosleep = dlsym(RTLD_NEXT, "nanosleep");
}

__attribute__((constructor)) static void pauseclock_init(void) {
    resolve();
    const char* path = getenv("PLAY_CLOCK_FILE");
    if (path == NULL) return;
    int fd = open(path, O_RDONLY);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && (info.st_size == 8 || info.st_size == 24)) {
        void* map = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            g_words = (int)(info.st_size / 8);
            g_file = map;
        }
    }
    close(fd);
}

static int is_monotonic(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

static int64_t ns_of(const struct timespec* ts) { return (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec; }
static void set_ns(struct timespec* ts, int64_t ns) {
    if (ns < 0) ns = 0;
    ts->tv_sec = ns / 1000000000;
    ts->tv_nsec = ns % 1000000000;
}
static int64_t rate_ppm(void) {
    if (g_words < 3 || g_file[2] <= 0) return 1000000;
    return g_file[2];
}

// The game's CLOCK_MONOTONIC for a real CLOCK_MONOTONIC reading.
static int64_t virtual_of(int64_t real) {
    if (g_words == 1) return real - g_file[0];
    return g_file[0] + (int64_t)((__int128)(real - g_file[1]) * rate_ppm() / 1000000);
}
static int64_t real_of(int64_t virt) {
    if (g_words == 1) return virt + g_file[0];
    return g_file[1] + (int64_t)((__int128)(virt - g_file[0]) * 1000000 / rate_ppm());
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
    resolve();
    int result = g_gettime(clock, ts);
    if (result != 0 || g_file == NULL || !is_monotonic(clock)) return result;
    if (clock == CLOCK_MONOTONIC) {
        set_ns(ts, virtual_of(ns_of(ts)));
    } else {
        struct timespec mono;
        g_gettime(CLOCK_MONOTONIC, &mono);
        const int64_t real = ns_of(&mono);
        set_ns(ts, ns_of(ts) + virtual_of(real) - real);
    }
    return result;
}

static struct timespec stretched(const struct timespec* request) {
    struct timespec out = *request;
    if (g_file != NULL && g_words == 3) set_ns(&out, (int64_t)((__int128)ns_of(request) * 1000000 / rate_ppm()));
    return out;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request, struct timespec* remain) {
    resolve();
    if (g_file == NULL || !(is_monotonic(clock) || clock == CLOCK_REALTIME))
        return g_clock_nanosleep(clock, flags, request, remain);
    if ((flags & TIMER_ABSTIME) != 0) {
        if (!is_monotonic(clock)) return g_clock_nanosleep(clock, flags, request, remain);
        // An absolute wake-up time on the game's timeline, moved onto the real one.
        struct timespec real;
        if (clock == CLOCK_MONOTONIC) {
            set_ns(&real, real_of(ns_of(request)));
        } else {
            // The other monotonic clocks only move by the current shift.
            struct timespec mono;
            g_gettime(CLOCK_MONOTONIC, &mono);
            set_ns(&real, ns_of(request) - (virtual_of(ns_of(&mono)) - ns_of(&mono)));
        }
        return g_clock_nanosleep(clock, flags, &real, remain);
    }
    const struct timespec longer = stretched(request);
    return g_clock_nanosleep(clock, flags, &longer, remain);
}

int nanosleep(const struct timespec* request, struct timespec* remain) {
    resolve();
    if (g_file == NULL) return g_nanosleep(request, remain);
    const struct timespec longer = stretched(request);
    return g_nanosleep(&longer, remain);
}
