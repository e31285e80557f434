/*
 * Implements the script functions that measure, read, write, create and edit arrays. Each takes
 * its arguments from args, checks kinds and ranges, and leaves its answer in result; where there
 * is nothing to return, result is mostly left as it came. The writers of single elements share two
 * templates, one for one index and one for two, whose form decides what is returned. Stores that
 * may lengthen an array go through Array_SetGrow or a helper that is given the argument itself,
 * while fills of a new array write straight to its elements. A failed check raises an error and
 * returns before the steps that rely on it.
 */
#include "collections/array_builtins.h"

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"

namespace {

QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }

bool IsArray(const RValue& value) { return RValue_Kind(value) == VALUE_ARRAY; }

// Reads the array member without looking at the kind, so callers test IsArray first. An array
// value with a null pointer counts as empty.
int32_t LengthOf(const RValue& arrayValue) {
    return arrayValue.array != nullptr ? arrayValue.array->Length() : 0;
}

void ReturnReal(RValue& result, double value) { RValue_AssignReal(result, value); }

}  // namespace

// ---------------------------------------------------------------- shared helpers

RValue& ArrayArg_Followed(RValue& argument) {
    // Follows one level of reference only, and returns the caller's own value, not a copy, so that
    // a store through it reaches the variable.
    if (RValue_Kind(argument) == VALUE_PTR && argument.ptr != nullptr) return *static_cast<RValue*>(argument.ptr);
    return argument;
}

ArrayRange ArrayArg_Range(int argc, RValue* args, int first, int32_t length) {
    // first is the position of the optional offset, with the optional count right after it. Left
    // out, they mean 0 and the whole length: with first = 1 and two arguments, args[1] is the
    // offset and the count is length.
    const double offset = argc > first ? Arg_GetReal(args, first) : 0.0;
    const double count = argc > first + 1 ? Arg_GetReal(args, first + 1) : static_cast<double>(length);
    return Array_ResolveRange(length, offset, count);
}

// The index is 64 bits wide because callers pass computed last indices that may not fit in 32
// bits.
void ArrayArg_RaiseRange(int64_t index, int32_t length) {
    Error_Raise("%s :: variable Index [%lld] out of range [%d]", Builtin_CurrentName(),
                static_cast<long long>(index), length);
}

// ---------------------------------------------------------------- lengths

void F_ArrayLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Anything but an array leaves result untouched, where the 2D forms below return 0.
    if (argc < 1 || !IsArray(args[0])) return;
    ReturnReal(result, LengthOf(args[0]));
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set first, so that each early return below, and a row that is not an array, gives 0.
    ReturnReal(result, 0.0);
    if (argc < 1 || !IsArray(args[0])) return;
    PaddedArgs<2> a(argc, args);
    const int32_t index = Arg_GetInt32(a.args, 1);
    if (index < 0 || index >= LengthOf(args[0])) return;
    const RValue& row = *args[0].array->ElementAt(index);
    if (IsArray(row)) ReturnReal(result, LengthOf(row));
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Exactly one argument counts; with two or more the answer is 0 even for an array.
    ReturnReal(result, argc == 1 && IsArray(args[0]) ? LengthOf(args[0]) : 0.0);
}

// ---------------------------------------------------------------- single elements

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RValue& target = ArrayArg_Followed(a.args[0]);
    if (!IsArray(target)) {
        const uint32_t kind = RValue_Kind(target);
        Error_Raise("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(kind), kind);
        return;
    }
    const int32_t index = Arg_GetInt32(a.args, 1);
    // A third argument that is true asks for a reference to the element instead of its value. It
    // is read only once argc shows that it is there.
    const bool reference = argc >= 3 && Arg_GetBool(args, 2);
    // A negative index is out of range (the access reads the lowest one as "no index").
    if (index < 0 || !RValue_ArrayAccess(result, target, AsObject(self), index,
                                         reference ? ARRAY_ACCESS_REFERENCE : ARRAY_ACCESS_READ, false))
        Error_Raise("array_get :: Index [%d] out of range [%d]", index, LengthOf(target));
}

namespace {

// What a store returns: kPlain leaves result alone, kPre gives the value just written and kPost
// the value it replaced.
enum class SetForm { kPlain, kPre, kPost };

// array_set, array_set_pre, array_set_post: exactly (array, index, value).
template <SetForm form>
void ArraySetOne(const char* name, RValue& result, CInstance* self, int argc, RValue* args) {
    if (argc != 3) {
        // array_set looks at argument 0 itself, the others at what it refers to.
        bool isArray = false;
        if (argc > 0) isArray = IsArray(form == SetForm::kPlain ? args[0] : ArrayArg_Followed(args[0]));
        if (isArray) Error_Raise("%s :: takes 3 arguments", name);
        else Error_Raise("%s :: argument 0 is not an array", name);
        return;
    }
    RValue& target = ArrayArg_Followed(args[0]);
    if (!IsArray(target)) {
        if (form == SetForm::kPost) Error_Raise("trying to index a variable which is not an array");
        else Error_Raise("%s :: argument 0 is not an array", name);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 1);
    if (form == SetForm::kPost) {
        // The old value has to be read before the store overwrites it. The read is also the range
        // test, so this form replaces elements but never grows the array: with length 3, index 3
        // is an error.
        HeldValue previous;
        if (index < 0 || !RValue_ArrayAccess(previous.value, target, AsObject(self), index, ARRAY_ACCESS_READ, false)) {
            Error_Raise("%s :: variable Index [%d] out of range [%d]", name, index, LengthOf(target));
            return;
        }
        Array_SetGrow(target, args[2], AsObject(self), index);
        RValue_Assign(result, previous.value);
        return;
    }
    // No test against the current length here: with length 3, index 5 passes and the store grows
    // the array to 6.
    if (index < 0 || index > ARRAY_MAX_INDEX) {
        Error_Raise("%s :: variable Index [%d] out of range [%d]", name, index, LengthOf(target));
        return;
    }
    Array_SetGrow(target, args[2], AsObject(self), index);
    if (form == SetForm::kPre) RValue_Assign(result, args[2]);
}

// array_set_2D and its pre and post forms: exactly (array, i, j, value). The outer array grows to
// i + 1 and element i becomes an array when it holds none; the inner array grows to j + 1.
template <SetForm form>
void ArraySetTwo(const char* name, const char* entryName, RValue& result, CInstance* self, int argc, RValue* args) {
    if (argc != 4) {
        bool isArray = argc > 0 && IsArray(ArrayArg_Followed(args[0]));
        if (form == SetForm::kPlain || isArray) Error_Raise("%s :: takes 4 arguments", name);
        else Error_Raise("%s :: argument 0 is not an array", name);
        return;
    }
    RValue& target = ArrayArg_Followed(args[0]);
    // A null array is refused here as well, since outer is dereferenced below.
    if (!IsArray(target) || target.array == nullptr) {
        Error_Raise("%s :: argument 0 is not an array", name);
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = Arg_GetInt32(args, 2);
    RefDynamicArrayOfRValue* outer = target.array;
    // Tested before the reference is taken, because that access may already grow the outer array
    // or put a new array into element i.
    if (outer->IsImmutable()) {
        Error_Raise("Unable to write to immutable array");
        return;
    }
    if (i > ARRAY_MAX_INDEX) {
        Error_Raise("%s :: variable Index [%d] out of range [%d]", name, i, outer->Length());
        return;
    }
    HeldValue reference;
    bool reached = false;
    // A negative i skips the access and leaves reached false, so it ends in the "first referenced
    // entry" error and not in a range error.
    if (i >= 0) {
        // The outer array's own owner applies to this access alone; the scope has ended by the
        // time the row is written.
        ArrayOwnerScope owner(outer->owner);
        reached = RValue_ArrayAccess(reference.value, target, AsObject(self), i, ARRAY_ACCESS_REFERENCE, true);
    }
    // The order matters: the pointer may be read as an RValue only after the kind is known to be a
    // reference.
    if (!reached || RValue_Kind(reference.value) != VALUE_PTR || !IsArray(*static_cast<RValue*>(reference.value.ptr))) {
        Error_Raise("%s :: first referenced entry is not an array", entryName);
        return;
    }
    // A copy of element i: the inner array may be the outer one, whose block a store can move.
    HeldValue row(*static_cast<RValue*>(reference.value.ptr));
    // Taken before the store, so the messages below give the length the row had on entry.
    const int32_t rowLength = LengthOf(row.value);
    if (j > ARRAY_MAX_INDEX) {
        Error_Raise("%s :: variable Index [%d] out of range [%d]", name, j, rowLength);
        return;
    }
    // In the plain and pre forms only a negative j counts as out of range here, since a larger one
    // grows the row: with a row of 2, j = 4 makes it 5 long. The post form also needs an element
    // at j to return.
    bool inRange = j >= 0;
    if (form == SetForm::kPost) {
        // Copies the old element into result while it is still there; the store below replaces it.
        inRange = j >= 0 && RValue_ArrayAccess(result, row.value, AsObject(self), j, ARRAY_ACCESS_READ, false);
    }
    Array_SetGrow(row.value, args[3], AsObject(self), j);
    if (form == SetForm::kPre) RValue_Assign(result, args[3]);
    if (!inRange) Error_Raise("%s :: variable Index [%d] out of range [%d]", name, j, rowLength);
}

}  // namespace

void F_ArraySet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetOne<SetForm::kPlain>("array_set", result, self, argc, args);
}

void F_ArraySetPre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetOne<SetForm::kPre>("array_set_pre", result, self, argc, args);
}

void F_ArraySetPost(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetOne<SetForm::kPost>("array_set_post", result, self, argc, args);
}

void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc != 3) {
        if (argc > 0 && IsArray(ArrayArg_Followed(args[0]))) Error_Raise("array_get_2D :: takes 3 arguments");
        else Error_Raise("array_get_2D :: argument 0 is not an array");
        return;
    }
    RValue& target = ArrayArg_Followed(args[0]);
    if (!IsArray(target)) {
        Error_Raise("array_get_2D :: argument 0 is not an array");
        return;
    }
    const int32_t i = Arg_GetInt32(args, 1);
    const int32_t j = Arg_GetInt32(args, 2);
    HeldValue row;
    // The outcome of the access is not looked at. With a negative i row stays empty, and the kind
    // test below turns that into the error.
    if (i >= 0) {
        // A null array has no owner to offer, so the current one is kept.
        ArrayOwnerScope owner(target.array != nullptr ? target.array->owner : ArrayOwner_Get());
        RValue_ArrayAccess(row.value, target, AsObject(self), i, ARRAY_ACCESS_READ, false);
    }
    if (!IsArray(row.value)) {
        Error_Raise("array_get_2D :: first referenced entry is not an array");
        return;
    }
    if (j < 0 || !RValue_ArrayAccess(result, row.value, AsObject(self), j, ARRAY_ACCESS_READ, false))
        Error_Raise("array_get_2d :: variable Index [%d] out of range [%d]", j, LengthOf(row.value));
}

void F_ArraySet2D(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The first name goes into the messages about argument count and index range, the second into
    // the one about an element i that is not an array.
    ArraySetTwo<SetForm::kPlain>("array_set_2d", "array_set_2D", result, self, argc, args);
}

void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetTwo<SetForm::kPre>("array_set_2d_pre", "array_set_2D_pre", result, self, argc, args);
}

void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetTwo<SetForm::kPost>("array_set_2d_post", "array_set_2D_post", result, self, argc, args);
}

void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The number is taken bit for bit as an owner pointer; nothing here dereferences it.
    ArrayOwner_Set(reinterpret_cast<QPObjectBase*>(static_cast<intptr_t>(Arg_GetInt64(a.args, 0))));
}

void F_ArrayFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    // An empty array is no error: result stays as it was, and the same holds for the last element
    // below.
    if (array != nullptr && array->Length() > 0) RValue_Assign(result, *array->ElementAt(0));
}

void F_ArrayLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, false);
    if (array != nullptr && array->Length() > 0) RValue_Assign(result, *array->ElementAt(array->Length() - 1));
}

// ---------------------------------------------------------------- creation

void F_ArrayCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t size = argc > 0 ? Arg_GetInt32(args, 0) : 0;
    RefDynamicArrayOfRValue* array = Array_NewResult(result, size);
    // With only a size given, the elements stay as Array_NewResult made them.
    if (array == nullptr || argc < 2) return;
    // Sized once, filled from the last index down.
    CurrentOwnerStack_Push(array);
    for (int32_t i = array->Length() - 1; i >= 0; --i) RValue_Assign(*array->ElementAt(i), args[1]);
    // Matches the push above; a return added between the two would leave the array on the owner
    // stack.
    CurrentOwnerStack_Pop(1);
}

void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int32_t size = Arg_GetInt32(a.args, 0);
    const RValue* function = Arg_GetMethod(a.args, 1, self, other);
    if (function == nullptr) return;
    // A held copy, so that the loop does not depend on the storage function points to while script
    // code runs.
    HeldValue callable(*function);
    RefDynamicArrayOfRValue* array = Array_NewResult(result, size);
    if (array == nullptr) return;
    // The function is called from the last index down: a size of 3 calls it with 2, 1 and 0. A
    // script function that counts its own calls therefore sees the order reversed.
    for (int32_t index = array->Length() - 1; index >= 0; --index) {
        RValue indexValue;
        RValue_FromReal(indexValue, index);
        RValue* callArgs[1] = {&indexValue};
        HeldValue returned;
        // A return of 2 ends the filling at once. The array keeps its full size in result: with
        // size 4, stopping at index 1 leaves only elements 3 and 2 filled by the function.
        if (Method_InvokeIfMethod(AsObject(self), AsObject(other), returned.value, callable.value, 1, callArgs) == 2)
            return;
        Array_StoreCopy(array, index, returned.value);
    }
}

// ---------------------------------------------------------------- editing in place

void F_ArrayResize(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // The last argument is true in the functions here that change the array and false for arrays
    // that are only read.
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const int32_t size = Arg_GetInt32(a.args, 1);
    // The size is not checked beforehand; a refusal by SetLength becomes the error.
    if (!array->SetLength(size))
        Error_Raise("array_resize :: unable to allocate an array of %d elements", size);
}

void F_ArrayPush(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    // The number of values to add; an array with no values after it is left unchanged.
    const int32_t k = argc - 1;
    if (array == nullptr || k <= 0) return;
    const int32_t length = array->Length();
    // The index the last value will get, computed in 64 bits so that it cannot overflow: length 5
    // and three values give 7. It is checked before the first store, so a push that is too long
    // adds nothing.
    const int64_t last = static_cast<int64_t>(length) + k - 1;
    if (last > ARRAY_MAX_INDEX) {
        ArrayArg_RaiseRange(last, length);
        return;
    }
    // The last value first, so the array grows once.
    ArrayOwnerScope owner(array->owner);
    // length is the one from before the first store and must not be read again inside the loop.
    // With length 5 and three values, args[3] goes to 7, args[2] to 6 and args[1] to 5.
    for (int32_t j = k; j >= 1; --j) Array_SetGrow(args[0], args[j], AsObject(self), length + j - 1);
}

void F_ArrayPop(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr || array->Length() == 0) return;
    // Copied out before the array shrinks, as the element is gone afterwards. An empty array
    // returned earlier and left result alone.
    RValue_Assign(result, *array->ElementAt(array->Length() - 1));
    array->SetLength(array->Length() - 1);
}

void F_ArrayInsert(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const int32_t index = Arg_GetInt32(a.args, 1);
    if (index < 0) {
        Error_Raise("array_insert :: base index cannot be negative");
        return;
    }
    int64_t last = 0;
    // The values start at the third argument. On failure, last supplies the index for the range
    // message.
    if (!Array_InsertValues(args[0], index, args + 2, argc - 2, AsObject(self), &last))
        ArrayArg_RaiseRange(last, array->Length());
}

void F_ArrayDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    RefDynamicArrayOfRValue* array = Arg_GetArray(a.args, 0, true);
    if (array == nullptr) return;
    const int32_t index = Arg_GetInt32(a.args, 1);
    const int32_t count = Arg_GetInt32(a.args, 2);
    if (index < 0) {
        Error_Raise("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        Error_Raise("array_delete :: count delete cannot be negative");
        return;
    }
    // An index equal to the length passes, so deleting at the very end is accepted. The count is
    // not compared with what remains after index: with length 5, index 3 and count 10 go on to
    // Array_DeleteRange as they are.
    if (index > array->Length()) {
        Error_Raise("array_delete :: index is not within the array bounds");
        return;
    }
    Array_DeleteRange(array, index, count);
}

void F_ArrayCopy(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    // The exact count is what lets the code below read args[0] to args[4] directly, without
    // padding.
    if (argc != 5) {
        Error_Raise("array_copy :: takes 5 arguments");
        return;
    }
    RefDynamicArrayOfRValue* destination = Arg_GetArray(args, 0, true);
    if (destination == nullptr) return;
    const int32_t di = Arg_GetInt32(args, 1);
    RefDynamicArrayOfRValue* source = Arg_GetArray(args, 2, false);
    if (source == nullptr) return;
    const int32_t si = Arg_GetInt32(args, 3);
    const int32_t n = Arg_GetInt32(args, 4);
    int64_t last = 0;
    // The destination goes in as the argument value and the source as a bare array. Both start
    // indices and the count are handed on unchecked, and a false return is reported as a range
    // error on the destination.
    if (!Array_CopyElements(args[0], di, source, si, n, AsObject(self), &last))
        ArrayArg_RaiseRange(last, destination->Length());
}

void F_ArrayConcat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    // Made before the arguments are checked, so after an error below result already holds an empty
    // array.
    RefDynamicArrayOfRValue* joined = Array_NewResult(result, 0);
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        if (!IsArray(args[i])) {
            // Called only for what it does with an argument that is not an array; its return value
            // is dropped.
            Arg_GetArray(args, i, false);
            return;
        }
        // Summed in 64 bits, since the lengths of many large arrays together can pass the 32-bit
        // range before the limit is tested.
        total += LengthOf(args[i]);
    }
    // The limit is on the last index, so a total of ARRAY_MAX_INDEX + 1 elements still fits.
    if (total > ARRAY_MAX_INDEX + 1) {
        ArrayArg_RaiseRange(total - 1, 0);
        return;
    }
    // With nothing to join, the empty array already in result is the answer.
    if (total == 0 || !joined->SetLength(static_cast<int32_t>(total))) return;
    // Filled from the last element of the last argument backwards.
    CurrentOwnerStack_Push(joined);
    // Starts one past the end and is lowered before each store. Lengths 2 and 3 give 5: the second
    // array fills 4 to 2, the first 1 and 0, which keeps the order of the arguments. An empty or
    // null array has length 0, so its inner loop never touches the pointer.
    int32_t at = static_cast<int32_t>(total);
    for (int i = argc - 1; i >= 0; --i)
        for (int32_t e = LengthOf(args[i]) - 1; e >= 0; --e) RValue_Assign(*joined->ElementAt(--at), *args[i].array->ElementAt(e));
    CurrentOwnerStack_Pop(1);
}
