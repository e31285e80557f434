// What the script views of sequence objects share: the element index an accessor was called with
// (ARRAY_INDEX_NONE for a plain access) and the refusal of an index on a property that is not an array.
#pragma once

#include <cstdint>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"

inline int64_t SequenceProperty_GetterIndex(RValue** args) {
    if (args == nullptr || args[0] == nullptr) return ARRAY_INDEX_NONE;
    return RValue_Kind(*args[0]) == VALUE_INT64 ? args[0]->i64 : RValue_GetInt64(*args[0]);
}

inline int64_t SequenceProperty_SetterIndex(RValue** args) {
    if (args == nullptr || args[1] == nullptr) return ARRAY_INDEX_NONE;
    return RValue_Kind(*args[1]) == VALUE_INT64 ? args[1]->i64 : RValue_GetInt64(*args[1]);
}

// True (after raising the error) when an index was given.
inline bool SequenceProperty_RefuseIndex(int64_t index) {
    if (index == ARRAY_INDEX_NONE) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}
