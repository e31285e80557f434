// The engine's monotonic microsecond clock and sleeps.
//
// Everything that paces or times work reads the clock through Platform_TimeMicros and waits through
// Platform_SleepMicros. Both go through a replaceable ClockSource, so tests can install a fake clock
// whose time only moves when something sleeps: pacing then never waits for real.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Monotonic time in microseconds from an arbitrary origin.
    virtual int64_t NowMicros() = 0;
    // Blocks the calling thread for about the given number of microseconds (> 0).
    virtual void SleepMicros(int64_t micros) = 0;
};

// The steady system clock: nanosecond resolution, no overflow for centuries of uptime.
ClockSource& SystemClock();

// A fake clock for tests: time stands still until someone sleeps, then jumps by the sleep. Safe to
// share with engine threads: their sleeps advance it too, unless the clock is made for the calling
// thread only (ownerOnly), as whole game runs need it: there idle worker threads poll by sleeping
// all the time, and only the main thread's sleeps may count as game time. Other threads' sleeps
// then wait a little real time (at most a millisecond) and leave the fake time alone.
class FakeClock : public ClockSource {
public:
    explicit FakeClock(int64_t startMicros = 0, bool ownerOnly = false)
        : m_now(startMicros), m_ownerOnly(ownerOnly), m_owner(std::this_thread::get_id()) {}
    int64_t NowMicros() override;
    void SleepMicros(int64_t micros) override;
    void Advance(int64_t micros);
    int64_t SleptMicros() const;
    int SleepCount() const;

private:
    std::atomic<int64_t> m_now;
    bool m_ownerOnly;
    std::thread::id m_owner;
    std::atomic<int64_t> m_slept{0};
    std::atomic<int> m_sleeps{0};
};

// Installs a clock source (null restores the system clock) and returns the previous one.
ClockSource* Platform_SetClockSource(ClockSource* source);
ClockSource& Platform_ClockSource();

// Takes the clock's start point; Platform_TimeMicros counts from here.
void Platform_TimerInit();
// Microseconds since Platform_TimerInit.
int64_t Platform_TimeMicros();
// The clock source's raw reading taken by Platform_TimerInit (microseconds from the source's origin).
int64_t Platform_TimerStartMicros();

// Sleeps; values <= 0 return at once, values above 3,000,000 are cut to 3,000,000. A precise sleep
// waits on the timer until one sleep margin before the end and spins out the rest while pumping the
// main thread's window messages.
void Platform_SleepMicros(int64_t micros, bool precise);
// The same entry, under the name handed to extensions.
void Sleep_Micro(int64_t micros, bool precise);
// A plain system sleep in milliseconds.
void Platform_SleepMillis(int millis);

// How many milliseconds before the target the precise sleep stops using the timer (default 10).
int Platform_GetSleepMargin();
void Platform_SetSleepMargin(int millis);

// Called while a precise sleep spins; the window layer installs its message pump here. The pump
// itself does nothing when called from a thread other than the main thread.
using MessagePumpFn = void (*)();
void Platform_SetMessagePump(MessagePumpFn pump);
// Runs the installed message pump once (nothing when none is installed).
void Platform_PumpMessages();
