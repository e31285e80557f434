// Preferences blobs over the saved states' value format.
#include "rollback/rollback_prefs.h"

#include <cstring>

#include "rollback/rollback_state.h"

bool RollbackPrefsBlob::FromValue(const RValue& value) {
    RollbackWriter out;
    RollbackSerializer serializer;
    if (!serializer.WriteValue(out, nullptr, value)) return false;
    // Refused before the copy: a longer value would run past the blob.
    if (out.Data().size() > sizeof(data)) return false;
    // Bytes behind the value are zeroed, so a shorter value leaves nothing of a longer earlier
    // one.
    std::memset(data, 0, sizeof(data));
    if (!out.Data().empty()) std::memcpy(data, out.Data().data(), out.Data().size());
    size = static_cast<uint32_t>(out.Data().size());
    set = 1;
    return true;
}

void RollbackPrefsBlob::ToValue(RValue& out) const {
    RValue_InitUndefined(out);
    if (set == 0 || size == 0 || size > sizeof(data)) return;
    RollbackReader in(data, size);
    RollbackDeserializer reader;
    RValue value;
    RValue_InitUndefined(value);
    // Resolved here because a pending entry may hold the address of the local value; it must be
    // filled in before value is copied to out and goes out of scope.
    if (!reader.ReadValue(in, nullptr, nullptr, value) || !reader.ResolvePending()) {
        RValue_Release(value);
        return;
    }
    out = value;
}

void RollbackPrefsBlob::Clear() {
    // With set at 0, ToValue answers undefined.
    size = 0;
    set = 0;
    std::memset(data, 0, sizeof(data));
}
