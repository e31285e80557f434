// The interpreter switches a script call tests (the trace and the bytecode listing), kept side by
// side so that the call's short path reads them as one word.
#pragma once

#include <cstdint>
#include <cstring>

namespace vm_detail {
struct CallSwitches {
    bool trace = false;
    bool listing = false;
};
extern CallSwitches g_callSwitches;
}  // namespace vm_detail

// Whether any of them is on.
inline bool VM_CallSwitchesOn() {
    uint16_t word;
    std::memcpy(&word, &vm_detail::g_callSwitches, sizeof word);
    return word != 0;
}
