// Building values for case tables and checking results against expectations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"

// Edge numbers the case tables use.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so ExpectValue tests for it with isnan instead of comparing.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
inline constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Makes values and releases or frees whatever it made when it goes.
class ValueFactory {
public:
    ValueFactory() = default;
    // A copy would hold the same strings and objects, and both destructors would release them.
    ValueFactory(const ValueFactory&) = delete;
    ValueFactory& operator=(const ValueFactory&) = delete;
    // Frees in a fixed order: string counts, then objects from newest to oldest, then the object
    // pool. A test must not free a registered object itself, or it would be freed again here.
    ~ValueFactory() {
        for (RValue& v : m_strings) RValue_Release(v);
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) QPObjectBase::FreeNow(*it, false);
        ObjectPool_FreeAll();
    }

    static RValue Real(double d) {
        RValue v;
        RValue_FromReal(v, d);
        return v;
    }
    static RValue Int32(int32_t n) {
        RValue v;
        RValue_FromInt32(v, n);
        return v;
    }
    static RValue Int64(int64_t n) {
        RValue v;
        RValue_FromInt64(v, n);
        return v;
    }
    // A bool keeps its payload as a double, so values such as 2 or 1.9 can be built to see whether
    // an operation preserves, cuts or normalises them.
    static RValue Bool(double payload) {
        RValue v;
        RValue_FromReal(v, payload);
        v.kind = VALUE_BOOL;
        return v;
    }
    static RValue Ref(int32_t id) {
        RValue v;
        RValue_FromRef(v, id);
        return v;
    }
    static RValue Ptr(void* p) {
        RValue v;
        RValue_FromPointer(v, p);
        return v;
    }
    static RValue Undefined() {
        RValue v;
        RValue_InitUndefined(v);
        return v;
    }
    static RValue Null() {
        RValue v;
        RValue_InitNull(v);
        return v;
    }
    static RValue Unset() {
        RValue v;
        RValue_InitUnset(v);
        v.flags = 0;
        return v;
    }
    // A string value holding one count that the factory drops at the end; the value itself may be
    // copied freely (copies that take counts are the caller's to release).
    RValue Str(const char* text) {
        // The stored value and the returned one share a single count. A test that wants to release
        // or modify the string takes its own count first, as RunOpCases does with RValue_InitCopy.
        RValue v;
        RValue_FromText(v, text);
        m_strings.push_back(v);
        return v;
    }
    // A string value without a record.
    static RValue NoRecordString() {
        // This differs from Str(""), which is made from an actual, empty text.
        RValue v;
        v.str = nullptr;
        v.flags = 0;
        v.kind = VALUE_STRING;
        return v;
    }
    RValue Array(bool immutable = false) {
        // The factory owns the array; the returned value only points at it and must not be used
        // after the factory has gone.
        RefDynamicArrayOfRValue* array = Array_New();
        if (immutable) array->arrayFlags |= RefDynamicArrayOfRValue::ARRAY_FLAG_IMMUTABLE;
        m_objects.push_back(array);
        RValue v;
        v.array = array;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        return v;
    }
    // An array value that points at nothing, so there is nothing to register for freeing.
    static RValue NullArray() {
        RValue v;
        v.array = nullptr;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        return v;
    }
    QPObjectBase* NewStruct() {
        QPObjectBase* s = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        m_objects.push_back(s);
        return s;
    }
    RValue Struct() { return Object(NewStruct()); }
    // Only wraps the pointer. An object that did not come from NewStruct needs Adopt, or another
    // owner, to be freed.
    static RValue Object(QPObjectBase* object) {
        RValue v;
        v.object = object;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        return v;
    }
    // Frees the object with the factory.
    void Adopt(QPObjectBase* object) { m_objects.push_back(object); }

private:
    std::vector<RValue> m_strings;
    std::vector<QPObjectBase*> m_objects;
};

// What a result should be: its kind and its payload read by that kind.
struct Want {
    uint32_t kind;
    double real = 0;     // real and bool (NaN matches NaN)
    int64_t integer = 0; // int32 and int64
    std::string text;    // string

    static Want Real(double d) { return {VALUE_REAL, d, 0, {}}; }
    static Want Bool(double d) { return {VALUE_BOOL, d, 0, {}}; }
    static Want Int32(int32_t n) { return {VALUE_INT32, 0, n, {}}; }
    static Want Int64(int64_t n) { return {VALUE_INT64, 0, n, {}}; }
    static Want Text(std::string t) { return {VALUE_STRING, 0, 0, std::move(t)}; }
    // For kinds whose payload is not compared, such as undefined or array.
    static Want Kind(uint32_t kind) { return {kind, 0, 0, {}}; }
};

// The kind is asserted first because it decides which payload member may be read; on a mismatch
// the function returns before touching the payload. That return ends only this helper, so the
// caller goes on with its next case. Reals are compared exactly, without an epsilon.
inline void ExpectValue(const RValue& value, const Want& want, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(RValue_Kind(value), want.kind);
    switch (want.kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (std::isnan(want.real))
                EXPECT_TRUE(std::isnan(value.real));
            else
                EXPECT_EQ(value.real, want.real);
            break;
        case VALUE_INT32:
            EXPECT_EQ(value.i32, want.integer);
            break;
        case VALUE_INT64:
            EXPECT_EQ(value.i64, want.integer);
            break;
        case VALUE_STRING: {
            // A missing text becomes a visible marker, so it does not pass for an expected empty
            // string.
            const char* text = RValue_TextOrNull(value);
            EXPECT_EQ(std::string(text != nullptr ? text : "<no text>"), want.text);
            break;
        }
        // Other kinds have already been checked in full by the kind assertion above.
        default:
            break;
    }
}
