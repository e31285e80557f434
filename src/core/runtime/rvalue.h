// Script values.
//
// Every value a script, a compiled event, a built-in or a data structure holds is an RValue: a
// 16-byte record of an 8-byte payload, a flags word and a kind word. Strings and arrays carry a
// reference count; objects belong to the collector and only pass its write barrier when copied.
// Every other kind is copied bit for bit and released by overwriting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ScriptString;
class RefDynamicArrayOfRValue;
class QPObjectBase;
struct TextBuilder;

// The low 24 bits of the kind word; the top 8 bits are zero in values this runtime makes and are
// ignored by every kind test.
enum ValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,  // reserved
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,   // reserved
    VALUE_VEC44 = 9,  // reserved
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,  // reserved
    VALUE_REF = 15,
    VALUE_UNSET = 0x00FFFFFF,
};
constexpr uint32_t VALUE_KIND_MASK = 0x00FFFFFF;

// Flags word: property attributes while the value sits in an object, and the owned-pointer mark.
enum : uint32_t {
    PROPERTY_ENUMERABLE = 1,
    PROPERTY_CONFIGURABLE = 2,
    PROPERTY_WRITABLE = 4,
    VALUE_FLAG_OWNED_POINTER = 8,  // kind 3: releasing the value deletes the pointed object
};

// High word of a ref value's payload; the low word is the instance id.
constexpr uint32_t VALUE_REF_TAG = 0x7FF80000;

// Base of the engine objects that a pointer value can own (VALUE_FLAG_OWNED_POINTER).
class OwnedEngineObject {
public:
    virtual ~OwnedEngineObject() = default;
};

struct RValue {
    union {
        double real;  // real and bool
        int32_t i32;  // int32: the low 4 bytes
        int64_t i64;
        uint64_t bits;
        void* ptr;
        ScriptString* str;
        RefDynamicArrayOfRValue* array;
        QPObjectBase* object;  // object and accessor
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "a value is 16 bytes");
static_assert(offsetof(RValue, real) == 0 && offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12,
              "payload, flags, kind");

inline uint32_t RValue_Kind(const RValue& value) { return value.kind & VALUE_KIND_MASK; }

// Strings, arrays and objects need work on copy and release: one shift and one mask.
inline bool ValueKind_IsCounted(uint32_t kind) { return ((1u << (kind & 31)) & 0x46u) != 0; }

// ---- taking and dropping references ----

// Copies the payload of a reference-kind value and takes its reference; the caller copies flags and kind.
void RValue_CopyRefCounted(RValue& destination, const RValue& source);
// Releases what the value holds; a string's payload becomes null.
void RValue_Release(RValue& value);

inline void RValue_ReleaseIfCounted(RValue& value) {
    if (ValueKind_IsCounted(value.kind)) RValue_Release(value);
}
// Whether RValue_Release has anything to do for the value: a string, an array, or an owned pointer
// (bulk releases skip the call for everything else).
inline bool RValue_NeedsRelease(const RValue& value) {
    const uint32_t kind = value.kind & VALUE_KIND_MASK;
    return kind == VALUE_STRING || kind == VALUE_ARRAY ||
           (kind == VALUE_PTR && (value.flags & VALUE_FLAG_OWNED_POINTER) != 0);
}
// The destructor compiled code runs for every local value on scope exit and while unwinding.
inline void RValue_Destruct(RValue& value) { RValue_ReleaseIfCounted(value); }

// ---- constructors (the destination's old content is ignored) ----

inline void RValue_InitUnset(RValue& value) {
    value.bits = 0;
    value.kind = VALUE_UNSET;  // the flags word is left as it was
}
inline void RValue_InitUndefined(RValue& value) {
    value.bits = 0;
    value.flags = 0;
    value.kind = VALUE_UNDEFINED;
}
inline void RValue_InitNull(RValue& value) {
    value.bits = 0;
    value.flags = 0;
    value.kind = VALUE_NULL;
}
inline void RValue_FromReal(RValue& value, double real) {
    value.real = real;
    value.flags = 0;
    value.kind = VALUE_REAL;
}
inline void RValue_FromInt(RValue& value, int32_t number) { RValue_FromReal(value, static_cast<double>(number)); }
// Any non-zero byte gives its numeric value; callers pass 0 or 1.
inline void RValue_FromBool(RValue& value, uint8_t byte) {
    value.real = static_cast<double>(byte);
    value.flags = 0;
    value.kind = VALUE_BOOL;
}
inline void RValue_FromInt32(RValue& value, int32_t number) {
    value.bits = 0;
    value.i32 = number;
    value.flags = 0;
    value.kind = VALUE_INT32;
}
inline void RValue_FromInt64(RValue& value, int64_t number) {
    value.i64 = number;
    value.flags = 0;
    value.kind = VALUE_INT64;
}
inline void RValue_FromPointer(RValue& value, void* pointer, uint32_t flags = 0) {
    value.ptr = pointer;
    value.flags = flags;
    value.kind = VALUE_PTR;
}
inline void RValue_FromRef(RValue& value, int32_t instanceId) {
    value.bits = (static_cast<uint64_t>(VALUE_REF_TAG) << 32) | static_cast<uint32_t>(instanceId);
    value.flags = 0;
    value.kind = VALUE_REF;
}
// An object value; passes the write barrier with the top of the current-owner stack as holder.
void RValue_FromObject(RValue& value, QPObjectBase* object);
// A new empty struct (object kind 0, no dense slots, slots unset).
void RValue_FromNewStruct(RValue& value);
// A new unbound method (object kind 3) with the default slot count and unset default kind.
void RValue_FromNewMethod(RValue& value);

// Copies flags, kind and payload; reference kinds take a reference.
inline void RValue_InitCopy(RValue& destination, const RValue& source) {
    destination.bits = source.bits;
    destination.flags = source.flags;
    destination.kind = source.kind;
    if (ValueKind_IsCounted(source.kind)) RValue_CopyRefCounted(destination, source);
}
inline RValue& RValue_InitCopyRet(RValue& destination, const RValue& source) {
    RValue_InitCopy(destination, source);
    return destination;
}

// ---- assignment (the destination's old content is released) ----

void RValue_Assign(RValue& destination, const RValue& source);
void RValue_AssignInt(RValue& value, int32_t number);
void RValue_AssignBool(RValue& value, uint8_t byte);
void RValue_AssignReal(RValue& value, double real);

// ---- text ----

// The text of a string value; an empty text (or null) for any other kind or a string without text.
const char* RValue_TextOrEmpty(const RValue& value);
const char* RValue_TextOrNull(const RValue& value);

// Appends the text form of the value.
void RValue_AppendText(TextBuilder* builder, const RValue& value);
// The text form of the value as a string.
std::string RValue_ToText(const RValue& value);
void TextBuilder_AppendValue(TextBuilder* builder, const RValue& value);

// "number", "string", "array", ... ; "unknown" for unset and unknown kinds.
const char* RValue_KindName(const RValue& value);

uint32_t RValue_Hash(const RValue& value);

// ---- byte form ----

// Typed value kinds of the buffer reads and writes used by the byte form (all little-endian).
enum BufferValueType : int {
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_TEXT = 11,  // zero-terminated text
    BUFFER_U64 = 12,
};

// What the byte form needs from a buffer: typed writes and reads at the buffer's position.
// Write takes a pointer to the value (for BUFFER_TEXT the text itself, const char*). Read stores the
// value (for BUFFER_TEXT a const char* into the buffer's data, valid while the buffer is unchanged)
// and answers false, reading nothing, when the bytes run out.
class ValueBuffer {
public:
    virtual ~ValueBuffer() = default;
    virtual void Write(BufferValueType type, const void* value) = 0;
    virtual bool Read(BufferValueType type, void* out) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Remaining() const = 0;
};

// The little-endian bytes of a number of the byte form (U32, S32, F64, U64) and their count (0 for
// the other types); and the number stored back through out.
size_t ValueBuffer_EncodeNumber(BufferValueType type, const void* value, uint8_t out[8]);
void ValueBuffer_DecodeNumber(BufferValueType type, const uint8_t* in, void* out);

// A growable little-endian byte buffer with a read/write position and alignment 1.
class ByteValueBuffer final : public ValueBuffer {
public:
    ByteValueBuffer() = default;
    ByteValueBuffer(const void* data, size_t size);
    ~ByteValueBuffer() override;
    ByteValueBuffer(const ByteValueBuffer&) = delete;
    ByteValueBuffer& operator=(const ByteValueBuffer&) = delete;

    void Write(BufferValueType type, const void* value) override;
    bool Read(BufferValueType type, void* out) override;
    int64_t Position() const override { return static_cast<int64_t>(m_position); }
    int64_t Remaining() const override { return static_cast<int64_t>(m_size - m_position); }
    void Seek(size_t position) { m_position = position <= m_size ? position : m_size; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void WriteBytes(const void* bytes, size_t count);
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_position = 0;
};

// Typed writes of one value each, and typed reads that keep the first failure: once a read found the
// bytes run out, every later read answers 0 (or an empty text) and ok stays false, so a record read
// field by field is checked once at its end.
inline void ValueBuffer_PutS32(ValueBuffer& b, int32_t v) { b.Write(BUFFER_S32, &v); }
inline void ValueBuffer_PutU32(ValueBuffer& b, uint32_t v) { b.Write(BUFFER_U32, &v); }
inline void ValueBuffer_PutF32(ValueBuffer& b, float v) { b.Write(BUFFER_F32, &v); }
struct ValueBufferReader {
    ValueBuffer& buffer;
    bool ok = true;

    template <typename T>
    T Read(BufferValueType type) {
        T v{};
        ok = ok && buffer.Read(type, &v);
        return ok ? v : T{};
    }
    int32_t S32() { return Read<int32_t>(BUFFER_S32); }
    uint32_t U32() { return Read<uint32_t>(BUFFER_U32); }
    float F32() { return Read<float>(BUFFER_F32); }
    bool Bool() { return S32() != 0; }
    // A zero-terminated text; null after a failure.
    const char* Text() { return Read<const char*>(BUFFER_TEXT); }
};

// Writes the value's byte form. A null array is written with a count of 0; an array that contains
// itself, or one nested deeper than a reader accepts, is written as undefined (with a console line).
void RValue_WriteToBuffer(const RValue& value, ValueBuffer& buffer);
// Reads one value written by RValue_WriteToBuffer into a value whose old content is ignored.
// Pointers are never recreated from buffer data (they read back as null pointers); array counts are
// checked against the bytes left and nesting is limited to RVALUE_MAX_READ_DEPTH arrays. On malformed
// input the value becomes undefined, a line naming the problem and its offset goes to the error
// console, and the answer is false.
bool RValue_ReadFromBuffer(RValue& value, ValueBuffer& buffer);
constexpr int RVALUE_MAX_READ_DEPTH = 128;

// Turns a typed operand of the bytecode interpreter into a value; returns the address after the
// operand. Codes: 0 f64, 1 f32, 2 i32, 3 i64 (all to real), 4 i32 to bool, 5 a whole value, 6 a
// string record shared without a count, 9 undefined; any other code changes nothing.
const uint8_t* RValue_DecodeTypedOperand(int typeCode, const uint8_t* source, RValue& out);

// ---- argument pack ----

// The argument block compiled code builds for a call with a variable number of arguments: one
// allocation holding a table of `capacity` value pointers followed by `capacity` values.
struct ArgumentPack {
    int32_t count = 0;
    int32_t capacity = 0;  // kept in what would otherwise be padding
    RValue** values = nullptr;

    static void Init(ArgumentPack* pack, int32_t count, int32_t capacity, RValue* const* values);
    static void Release(ArgumentPack* pack);
};
static_assert(sizeof(ArgumentPack) == 16 && offsetof(ArgumentPack, values) == 8, "count, then the block pointer");
