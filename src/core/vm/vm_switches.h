// The interpreter switches a script call tests (the trace, the bytecode listing, and whether the
// host's debug-data hook is set), kept side by side so that the call's short path reads them as one
// word.
#pragma once

#include <cstdint>
#include <cstring>

namespace vm_detail {
struct CallSwitches {
    bool trace = false;
    bool listing = false;
    // Set by VM_SetHostHooks whenever it sets the hooks: the debug-data hook is there.
    bool debugDataHook = false;
    bool unused = false;
};
static_assert(sizeof(CallSwitches) == 4, "the call switches are one word");
extern CallSwitches g_callSwitches;
}  // namespace vm_detail

// Whether any of them is on.
inline bool VM_CallSwitchesOn() {
    uint32_t word;
    std::memcpy(&word, &vm_detail::g_callSwitches, sizeof word);
    return word != 0;
}
