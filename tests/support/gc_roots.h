// Root handling and a test clock shared by the collector's tests and its fuzz target (no test
// framework here, so the fuzz programs can include it).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_container.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/variable_state.h"
#include "platform/os/os_clock.h"

// Forgets every root the runner keeps: the shared prototypes (the plain structs' one too), the object
// model, the global object and its container.
inline void GcTest_DropRoots() {
    Method_ResetPrototype();
    JS_ResetPlainObjectPrototype();
    Instance_ResetPrototype();
    ObjectModel_Reset();
    Global_SetObject(nullptr);
    ObjectContainer_ResetGlobal();
}

// A clock that moves one microsecond each time it is read: a zero marking budget then runs out
// at the first clock check, so a pass always spans several driver calls.
class GcTest_TickingClock : public ClockSource {
public:
    int64_t NowMicros() override { return m_now.fetch_add(1); }
    void SleepMicros(int64_t micros) override { m_now.fetch_add(micros); }

private:
    std::atomic<int64_t> m_now{1000};
};
