/*
 * Sends time readings and sleeps through one ClockSource pointer, g_clock, which starts at the
 * steady clock and is swapped atomically. Platform_TimerInit stores a raw reading that
 * Platform_TimeMicros subtracts, so it has to run again after a change of source, or the
 * difference mixes two origins. A precise sleep spends most of its time in the source's own sleep
 * and the rest in a loop that pumps messages and reads the time.
 */
#include "platform/os/os_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SteadyClock final : public ClockSource {
public:
    int64_t NowMicros() override {
        const auto ns = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(ns).count();
    }
    void SleepMicros(int64_t micros) override {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
};

SteadyClock g_steadyClock;
std::atomic<ClockSource*> g_clock{&g_steadyClock};
std::atomic<int64_t> g_startMicros{0};
std::atomic<int> g_sleepMarginMillis{10};
std::atomic<MessagePumpFn> g_messagePump{nullptr};

constexpr int64_t kMaxSleepMicros = 3'000'000;

}  // namespace

ClockSource& SystemClock() { return g_steadyClock; }

int64_t FakeClock::NowMicros() { return m_now; }

void FakeClock::SleepMicros(int64_t micros) {
    if (m_ownerOnly && std::this_thread::get_id() != m_owner) {
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(micros, 1000)));
        return;
    }
    m_now += micros;
    m_slept += micros;
    ++m_sleeps;
}

// Moves the time without counting as a sleep: SleptMicros and SleepCount stay as they were.
void FakeClock::Advance(int64_t micros) { m_now += micros; }
int64_t FakeClock::SleptMicros() const { return m_slept; }
int FakeClock::SleepCount() const { return m_sleeps; }

ClockSource* Platform_SetClockSource(ClockSource* source) {
    // The source is not owned and must outlive its time in g_clock. Null is replaced here, so
    // Platform_ClockSource can dereference without a test.
    return g_clock.exchange(source != nullptr ? source : &g_steadyClock);
}

ClockSource& Platform_ClockSource() { return *g_clock.load(); }

void Platform_TimerInit() { g_startMicros = Platform_ClockSource().NowMicros(); }

int64_t Platform_TimeMicros() { return Platform_ClockSource().NowMicros() - g_startMicros.load(); }

int64_t Platform_TimerStartMicros() { return g_startMicros.load(); }

void Platform_SleepMicros(int64_t micros, bool precise) {
    if (micros <= 0) return;
    if (micros > kMaxSleepMicros) micros = kMaxSleepMicros;
    ClockSource& clock = Platform_ClockSource();
    if (!precise) {
        clock.SleepMicros(micros);
        return;
    }
    const int64_t start = Platform_TimeMicros();
    const int64_t end = start + micros;
    // With the default margin of 10, 16,700 gives (16,700 - 10,000) / 1000 = 6 ms on the timer and
    // about 10.7 ms of spinning; below 11,000 the whole wait is spun.
    const int64_t timerMillis = (micros - int64_t{g_sleepMarginMillis.load()} * 1000) / 1000;
    if (timerMillis > 0) clock.SleepMicros(timerMillis * 1000);
    for (;;) {
        if (MessagePumpFn pump = g_messagePump.load()) pump();
        const int64_t now = Platform_TimeMicros();
        // A reading before start means the time base moved during the wait, as when
        // Platform_TimerInit runs again; without this test the loop could spin far too long.
        if (now >= end || now < start) break;
        // A fake clock only moves when slept on; let it cover the remainder so the spin ends.
        if (&clock != &g_steadyClock) clock.SleepMicros(end - now);
    }
}

void Sleep_Micro(int64_t micros, bool precise) { Platform_SleepMicros(micros, precise); }

void Platform_SleepMillis(int millis) {
    // Widened before the multiplication, since 3,000,000 ms would already overflow an int. The
    // three-second cap does not apply here.
    if (millis > 0) Platform_ClockSource().SleepMicros(int64_t{millis} * 1000);
}

int Platform_GetSleepMargin() { return g_sleepMarginMillis.load(); }
void Platform_SetSleepMargin(int millis) { g_sleepMarginMillis = millis; }

void Platform_SetMessagePump(MessagePumpFn pump) { g_messagePump = pump; }

void Platform_PumpMessages() {
    if (MessagePumpFn pump = g_messagePump.load()) pump();
}
