// The array built-ins of the Math group: creation, element access for compiled code, lengths and
// editing in place (array_builtins.cpp); the range and callback built-ins
// (array_range_builtins.cpp); ordering, comparison, shuffling and value sets
// (array_order_builtins.cpp). Their places in the group's list are fixed (maths_builtins.cpp).
//
// Shared conventions: an array argument is read with Arg_GetArray, refused when immutable where the
// built-in writes it; writes land in the argument's own array (never in a copy); a callable is read
// with Arg_GetMethod and called with the built-in's self and other; the arrays returned are new,
// owned by the current array-owner token.
#pragma once

#include <cstdint>

#include "collections/array_ops.h"
#include "core/runtime/rvalue.h"

class CInstance;

// ---- helpers shared by the three files ----

// Argument 0 of the element accessors: a reference value (a pointer to a value, as array_get with
// reference true makes) stands for the value it points to.
RValue& ArrayArg_Followed(RValue& argument);
// The range of the optional offset and length arguments at positions first and first + 1.
ArrayRange ArrayArg_Range(int argc, RValue* args, int first, int32_t length);
// Raises "<built-in> :: variable Index [i] out of range [length]" for a position that does not fit.
void ArrayArg_RaiseRange(int64_t index, int32_t length);

// ---- creation, access, lengths, editing ----

void F_ArrayLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayLength2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayHeight2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayGet2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2D(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayResize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayPush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayPop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayInsert(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayFirst(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayLast(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayConcat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySetOwner(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- ranges and callbacks ----

void F_ArrayFindIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayContains(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayContainsExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayAny(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayForeach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayReduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayFilter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayFilterExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayMap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayMapExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayCopyWhile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayReverse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayReverseExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- ordering, comparison, shuffling, value sets ----

void F_ArrayEquals(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArraySort(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayShuffle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayShuffleExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayUnique(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayUniqueExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayUnion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ArrayIntersection(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
