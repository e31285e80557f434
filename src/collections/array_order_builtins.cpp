// array_sort, array_equals, the shuffles and the value-set built-ins (unique, union, intersection).
#include <vector>

#include "collections/array_builtins.h"
#include "collections/array_order.h"
#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_error.h"
#include "core/runtime/value_operators.h"

namespace {

// The cast adjusts no address, so the QPObjectBase part must begin where the instance does.
QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }

bool IsArray(const RValue& value) { return RValue_Kind(value) == VALUE_ARRAY; }

// The new result array receives copies of the values, in order.
void FillResult(RefDynamicArrayOfRValue* array, const std::vector<const RValue*>& values) {
    // The length is set once, to the final number of values, so the stores below never grow the
    // array.
    if (array == nullptr || !array->SetLength(static_cast<int32_t>(values.size()))) return;
    // Stored from the last value to the first.
    for (auto i = static_cast<int32_t>(values.size()) - 1; i >= 0; --i)
        Array_StoreCopy(array, i, *values[static_cast<size_t>(i)]);
}

}  // namespace

void F_ArrayEquals(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("array_equals :: takes 2 arguments");
        return;
    }
    // Neither array is written, so immutable ones are accepted.
    RefDynamicArrayOfRValue* a = Arg_GetArray(args, 0, false);
    if (a == nullptr) return;
    RefDynamicArrayOfRValue* b = Arg_GetArray(args, 1, false);
    if (b == nullptr) return;
    RValue_AssignBool(result, a->Compare(b, RValue_ComparisonEpsilon()) == 0 ? 1 : 0);
}

void F_ArraySort(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    // Only a value of kind bool picks a fixed order; a real 1 goes on to the comparator path.
    if (RValue_Kind(a.args[1]) == VALUE_BOOL) {
        Array_SortByOrder(array, RValue_GetBool(a.args[1]));
        return;
    }
    // Any other value is a comparator; a number names a function.
    const RValue* comparator = Arg_GetMethod(a.args, 1, self, other);
    if (comparator == nullptr) return;
    // Holds a copy for the whole sort, since the comparator's own code may overwrite the value it
    // was read from.
    const HeldValue method(*comparator);
    Array_SortWithMethod(array, method.value, AsObject(self), AsObject(other));
}

void F_ArrayShuffle(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    // The copy takes over a count of the source: give it one.
    array->IncRef();
    // Direction does not matter to a shuffle, so only the lowest index and the count are passed.
    // With 5 elements, offset 3 and length -2 cover elements 3 and 2, and the copy starts at 2.
    RefDynamicArrayOfRValue* copy = Array_CopyRange(array, ArrayOwner_Get(), range.Lowest(), range.count);
    RValue_Release(result);
    result.array = copy;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The copy holds just the range, so its positions start at 0 whatever the offset was.
    Array_ShuffleRange(copy, 0, copy->Length());
}

void F_ArrayShuffleExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    // Shuffles in the argument's own array; elements outside the range stay where they are.
    Array_ShuffleRange(array, range.Lowest(), range.count);
}

void F_ArrayUnique(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    RefDynamicArrayOfRValue* unique = Array_NewResult(result, 0);
    ArrayValueSet seen;
    // These pointers lead into the source's block, as do those kept by the set, so the source must
    // not be written before FillResult has copied the values.
    std::vector<const RValue*> distinct;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue& element = *array->ElementAt(range.At(k));
        // The first of equal values in walking order is kept: [3, 1, 3, 2] gives [3, 1, 2], but
        // walked backwards over its whole length it gives [2, 3, 1].
        if (seen.Add(element)) distinct.push_back(&element);
    }
    FillResult(unique, distinct);
}

void F_ArrayUniqueExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Set first, so that a refused argument leaves 0 as the count.
    RValue_AssignReal(result, 0.0);
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayArg_Range(argc, args, 1, array->Length());
    ArrayValueSet seen;
    // Sized up front because a HeldValue can be neither copied nor moved. It holds copies, not
    // pointers, because the second loop writes into the array the values came from.
    std::vector<HeldValue> distinct(static_cast<size_t>(range.count));
    int32_t found = 0;
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue& element = *array->ElementAt(range.At(k));
        // The set refers to elements of the array itself, so writing waits until this walk is
        // over. [3, 1, 3, 2] becomes [3, 1, 2, 2] and the result is 3.
        if (seen.Add(element)) RValue_Assign(distinct[static_cast<size_t>(found++)].value, element);
    }
    // The k-th distinct value goes to the range's k-th position; the rest keep their values.
    for (int32_t k = 0; k < found; ++k)
        Array_SetGrow(args[0], distinct[static_cast<size_t>(k)].value, AsObject(self), range.At(k));
    RValue_AssignReal(result, found);
}

void F_ArrayUnion(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    RefDynamicArrayOfRValue* joined = Array_NewResult(result, 0);
    // One set serves all the arguments, so values come out in order of first appearance: [1, 2]
    // and [2, 3] give [1, 2, 3].
    ArrayValueSet seen;
    std::vector<const RValue*> distinct;
    for (int i = 0; i < argc; ++i) {
        if (!IsArray(args[i])) {
            // Called only for the argument error it raises; the result stays the empty array made
            // above.
            Arg_GetArray(args, i, false);
            return;
        }
        RefDynamicArrayOfRValue* array = args[i].array;
        for (int32_t e = 0; array != nullptr && e < array->Length(); ++e)
            if (seen.Add(*array->ElementAt(e))) distinct.push_back(array->ElementAt(e));
    }
    FillResult(joined, distinct);
}

void F_ArrayIntersection(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    RefDynamicArrayOfRValue* intersection = Array_NewResult(result, 0);
    // A value's mark is the last argument (from 1) in which it was seen and in every one before.
    ArrayValueSet marks;
    // Argument 0 is left for the last walk, so the result follows its order. For [5, 2, 5, 7], [2,
    // 5] and [5, 9], the first pass marks 2 and 5 with 1, the second raises 5 to 2 and leaves 9 at
    // 0, and the result is [5].
    for (int i = 1; i < argc; ++i) {
        if (!IsArray(args[i])) {
            Arg_GetArray(args, i, false);
            return;
        }
        RefDynamicArrayOfRValue* array = args[i].array;
        for (int32_t e = 0; array != nullptr && e < array->Length(); ++e) {
            int32_t& mark = marks.Mark(*array->ElementAt(e));
            // A value missing from an earlier argument has a mark below i - 1 and can never catch
            // up. A repeat within one argument already has mark i and is left alone.
            if (i == 1 || mark == i - 1) mark = i;
        }
    }
    if (!IsArray(args[0])) {
        Arg_GetArray(args, 0, false);
        return;
    }
    RefDynamicArrayOfRValue* first = args[0].array;
    std::vector<const RValue*> common;
    for (int32_t e = 0; first != nullptr && e < first->Length(); ++e) {
        int32_t& mark = marks.Mark(*first->ElementAt(e));
        // argc - 1 is at least 1, so neither a value added by this very lookup (mark 0) nor one
        // already taken (mark -1) can match.
        if (mark != argc - 1) continue;
        common.push_back(first->ElementAt(e));
        mark = -1;  // a repeated value is taken once
    }
    FillResult(intersection, common);
}
