// The built-ins that visit a range of one array: searches, the callback family and reversing.
//
// A callback receives (element, index). The range's count is fixed before the first call, and each
// element is fetched again by index before its call, so a callback that changes the array is seen
// by the next call; a position the array no longer has gives undefined.
#include <cmath>

#include "collections/array_builtins.h"
#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/value_operators.h"

namespace {

QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }

void ReturnBool(RValue& result, bool value) { RValue_AssignBool(result, value ? 1 : 0); }

// out := a copy of element i, or undefined when the array has no element i.
void FetchElement(RefDynamicArrayOfRValue* array, int32_t i, RValue& out) {
    RValue_Release(out);
    if (i >= 0 && i < array->Length()) RValue_InitCopy(out, *array->ElementAt(i));
    else RValue_InitUndefined(out);
}

// Within the comparison epsilon, the element as the first operand.
bool SameValue(const RValue& element, const RValue& sought) {
    return RValue_Compare(element, sought, RValue_ComparisonEpsilon(), false) == 0;
}

// The array, callable and range of (array, function, [offset], [length]).
struct CallbackCall {
    RefDynamicArrayOfRValue* array = nullptr;
    HeldValue callable;
    ArrayRange range;
    QPObjectBase* self = nullptr;
    QPObjectBase* other = nullptr;

    // False (after the argument error) when the call cannot go on.
    bool Read(CInstance* selfInstance, CInstance* otherInstance, int argc, RValue* args, bool written,
              int rangeFirst = 2) {
        PaddedArgs<2> a(argc, args);
        array = Arg_GetArray(a.args, 0, written);
        if (array == nullptr) return false;
        const RValue* function = Arg_GetMethod(a.args, 1, selfInstance, otherInstance);
        if (function == nullptr) return false;
        RValue_Assign(callable.value, *function);
        range = ArrayArg_Range(argc, args, rangeFirst, array->Length());
        self = AsObject(selfInstance);
        other = AsObject(otherInstance);
        return true;
    }

    // An uncounted array value of the argument's own array, for writes into it.
    RValue Target() const {
        RValue value;
        value.array = array;
        value.flags = 0;
        value.kind = VALUE_ARRAY;
        return value;
    }

    // result := callable(arguments...); false when a script exception is unwinding.
    bool Invoke(RValue& result, int argc, RValue** arguments) const {
        return Method_InvokeIfMethod(self, other, result, callable.value, argc, arguments) != 2;
    }

    // Calls the callable on each element of the range in turn; take(k, index, element, returned)
    // answers whether to go on. False when a script exception stopped the walk.
    template <typename Take>
    bool Visit(Take&& take) const {
        for (int32_t k = 0; k < range.count; ++k) {
            const int32_t index = range.At(k);
            HeldValue element;
            FetchElement(array, index, element.value);
            RValue indexValue;
            RValue_FromReal(indexValue, index);
            RValue* arguments[2] = {&element.value, &indexValue};
            HeldValue returned;
            if (!Invoke(returned.value, 2, arguments)) return false;
            if (!take(k, index, element.value, returned.value)) break;
        }
        return true;
    }
};

// The first position of the range whose callback answers `wanted`, or -1.
int32_t FindFirst(const CallbackCall& call, bool wanted, bool* stopped) {
    int32_t found = -1;
    *stopped = !call.Visit([&](int32_t, int32_t index, const RValue&, const RValue& returned) {
        if (RValue_GetBool(returned) != wanted) return true;
        found = index;
        return false;
    });
    return found;
}

}  // namespace

// ---------------------------------------------------------------- searches

void F_ArrayContains(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 2, array->Length());
    bool found = false;
    for (int32_t k = 0; k < range.count && !found; ++k) found = SameValue(*array->ElementAt(range.At(k)), a.args[1]);
    ReturnBool(result, found);
}

void F_ArrayGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 2, array->Length());
    int32_t found = -1;
    for (int32_t k = 0; k < range.count && found < 0; ++k)
        if (SameValue(*array->ElementAt(range.At(k)), a.args[1])) found = range.At(k);
    RValue_AssignReal(result, found);
}

void F_ArrayContainsExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnBool(result, false);
    PaddedArgs<2> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    RefDynamicArrayOfRValue* values = Arg_GetArray(a.args, 1, false);
    if (values == nullptr) return;
    if (values->Length() == 0) {
        ReturnBool(result, true);
        return;
    }
    const bool all = argc >= 3 && Arg_GetBool(args, 2);
    const ArrayRange range = ArrayArg_Range(argc, args, 3, array->Length());
    // With all, the elements that match some value are counted, not the distinct values found.
    int64_t matched = 0;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue& element = *array->ElementAt(range.At(k));
        bool match = false;
        for (int32_t v = 0; v < values->Length() && !match; ++v) match = SameValue(element, *values->ElementAt(v));
        if (!match) continue;
        if (!all) {
            ReturnBool(result, true);
            return;
        }
        ++matched;
    }
    if (all) ReturnBool(result, matched == values->Length());
}

// ---------------------------------------------------------------- callbacks

void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false)) return;
    bool stopped = false;
    const int32_t found = FindFirst(call, true, &stopped);
    if (!stopped) RValue_AssignReal(result, found);
}

void F_ArrayAny(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false)) return;
    bool stopped = false;
    const int32_t found = FindFirst(call, true, &stopped);
    if (!stopped) ReturnBool(result, found >= 0);
}

void F_ArrayAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false)) return;
    bool stopped = false;
    const int32_t found = FindFirst(call, false, &stopped);
    if (!stopped) ReturnBool(result, found < 0);
}

void F_ArrayForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false)) return;
    call.Visit([](int32_t, int32_t, const RValue&, const RValue&) { return true; });
}

void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false)) return;
    RefDynamicArrayOfRValue* mapped = Array_NewResult(result, call.range.count);
    if (mapped == nullptr) return;
    call.Visit([&](int32_t k, int32_t, const RValue&, const RValue& returned) {
        Array_StoreCopy(mapped, k, returned);
        return true;
    });
}

void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, true)) return;
    RValue target = call.Target();
    const bool done = call.Visit([&](int32_t, int32_t index, const RValue&, const RValue& returned) {
        Array_SetGrow(target, returned, call.self, index);
        return true;
    });
    if (done) RValue_AssignReal(result, call.range.count);
}

namespace {

// array_filter and array_copy_while: the kept elements in range order into a new array, cut to
// their number at the end. copy_while stops at the first element not kept.
void CollectKept(RValue& result, CallbackCall& call, bool stopAtFirstRefused) {
    RefDynamicArrayOfRValue* kept = Array_NewResult(result, call.range.count);
    if (kept == nullptr) return;
    int32_t stored = 0;
    call.Visit([&](int32_t, int32_t, const RValue& element, const RValue& returned) {
        if (!RValue_GetBool(returned)) return !stopAtFirstRefused;
        Array_StoreCopy(kept, stored++, element);
        return true;
    });
    kept->SetLength(stored);
}

}  // namespace

void F_ArrayFilter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (call.Read(self, other, argc, args, false)) CollectKept(result, call, false);
}

void F_ArrayCopyWhile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (call.Read(self, other, argc, args, false)) CollectKept(result, call, true);
}

void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, true)) return;
    RValue target = call.Target();
    int32_t written = 0;
    const bool done = call.Visit([&](int32_t, int32_t, const RValue& element, const RValue& returned) {
        if (RValue_GetBool(returned)) Array_SetGrow(target, element, call.self, call.range.At(written++));
        return true;
    });
    if (done) RValue_AssignReal(result, written);
}

void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    CallbackCall call;
    if (!call.Read(self, other, argc, args, false, 3)) return;
    HeldValue accumulator;
    int32_t first = 0;
    if (argc >= 3) {
        RValue_Assign(accumulator.value, args[2]);
    } else {
        if (call.range.count == 0) {
            Error_Raise("array_reduce :: called with both empty array and no initial value");
            return;
        }
        FetchElement(call.array, call.range.At(0), accumulator.value);
        first = 1;
    }
    for (int32_t k = first; k < call.range.count; ++k) {
        const int32_t index = call.range.At(k);
        HeldValue element;
        FetchElement(call.array, index, element.value);
        RValue indexValue;
        RValue_FromReal(indexValue, index);
        RValue* arguments[3] = {&accumulator.value, &element.value, &indexValue};
        HeldValue returned;
        if (!call.Invoke(returned.value, 3, arguments)) return;
        RValue_Assign(accumulator.value, returned.value);
    }
    RValue_Assign(result, accumulator.value);
}

// ---------------------------------------------------------------- reversing

void F_ArrayReverse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    RefDynamicArrayOfRValue* reversed = Array_NewResult(result, range.count);
    if (reversed == nullptr) return;
    for (int32_t k = 0; k < range.count; ++k)
        Array_StoreCopy(reversed, range.count - 1 - k, *array->ElementAt(range.At(k)));
}

void F_ArrayReverseExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    for (int32_t k = 0; k < range.count / 2; ++k) Array_Swap(array, range.At(k), range.At(range.count - 1 - k));
    RValue_AssignReal(result, range.count);
}
