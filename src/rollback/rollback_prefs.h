// One player's preferences as a serialised value: up to 800 bytes in the value format of the saved
// states (rollback_state.h), written without instance mapping, so a reference to an instance is its id.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"
#include "rollback/rollback_backend.h"

struct RollbackPrefsBlob {
    uint32_t size = 0;  // data bytes used
    uint8_t set = 0;    // 1 when the blob holds preferences
    uint8_t data[kRollbackMaxPrefsBytes] = {};

    // The value's bytes; false, with the blob unchanged, when the value cannot be written (a script
    // error was raised) or its bytes would not fit the 800 bytes.
    bool FromValue(const RValue& value);
    // The value read back into out (undefined when the blob is not set or does not read).
    void ToValue(RValue& out) const;
    void Clear();
};
