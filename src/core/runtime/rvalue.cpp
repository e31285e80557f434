/*
 * Copies, releases and assigns script values, turns them into text and hashes, and writes them to
 * and reads them from byte buffers. RValue_CopyRefCounted and RValue_Release hold the rules for
 * the reference kinds, and the assignments and argument packs build on them. Text conversion
 * recurses through AppendValueText, with a shared list of open arrays and structs that stops
 * cycles and a nesting level that decides on quoting. WriteValue and ReadValue mirror each other,
 * so a change to a kind's layout or to the nesting limit has to be made in both.
 */
#include "core/runtime/rvalue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "core/runtime/variable_names.h"

// ---------------------------------------------------------------- references

void RValue_CopyRefCounted(RValue& destination, const RValue& source) {
    switch (RValue_Kind(source)) {
        case VALUE_STRING:
            // Counts rise without a lock: values live on the main thread.
            if (source.str != nullptr) ++source.str->count;
            // The payload is stored even when it is null, so a null string copies to a null string
            // without touching a count.
            destination.str = source.str;
            break;
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = source.array;
            destination.array = array;
            if (array != nullptr) {
                array->IncRef();
                array->ClaimOwner();
                GC_WriteBarrier(CurrentOwnerStack_Top(), array);
            }
            break;
        }
        case VALUE_OBJECT:
            destination.object = source.object;
            // Objects have no count to raise here; the collector only has to hear of the new
            // reference, with the top of the owner stack as its holder.
            if (source.object != nullptr) GC_WriteBarrier(CurrentOwnerStack_Top(), source.object);
            break;
        default:
            // Kind words whose low five bits look counted but name no reference kind: plain copy.
            destination.bits = source.bits;
            break;
    }
}

void RValue_Release(RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
            ScriptString_Release(value.str);
            value.str = nullptr;
            break;
        case VALUE_ARRAY:
            if (value.array != nullptr) {
                // The array itself is freed only by the collector.
                value.array->DecRef();
                // The payload is left in place, unlike a string's, so a released array value must
                // be overwritten before it is released again, or the array loses a second count.
                value.array->ClaimOwner();
            }
            break;
        case VALUE_PTR:
            if ((value.flags & VALUE_FLAG_OWNED_POINTER) != 0 && value.ptr != nullptr) {
                delete static_cast<OwnedEngineObject*>(value.ptr);
                // A second release of the same value must not delete the object again.
                value.ptr = nullptr;
                value.flags &= ~VALUE_FLAG_OWNED_POINTER;
            }
            break;
        // Objects end here too: the collector owns them, so dropping the reference needs no work.
        default:
            break;
    }
}

void RValue_FromObject(RValue& value, QPObjectBase* object) {
    value.object = object;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    if (object != nullptr) GC_WriteBarrier(CurrentOwnerStack_Top(), object);
}

void RValue_FromNewStruct(RValue& value) {
    QPObjectBase* object = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    value.object = object;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
}

void RValue_FromNewMethod(RValue& value) {
    value.object = new CScriptRef(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET);
    value.flags = 0;
    value.kind = VALUE_OBJECT;
}

void RValue_Assign(RValue& destination, const RValue& source) {
    if (&destination == &source) return;
    // The source is read once, before anything is released, so nothing the release does to shared
    // storage can change what gets assigned.
    const RValue copy = source;
    // Keep an assigned array alive while the destination (maybe its only other holder) is released.
    RefDynamicArrayOfRValue* held = RValue_Kind(copy) == VALUE_ARRAY ? copy.array : nullptr;
    if (held != nullptr) held->IncRef();
    // The same for a string record: the source may share the destination's record without holding a
    // count of its own (an operand decoded from bytecode does), and the release must not free it.
    ScriptString* heldText = RValue_Kind(copy) == VALUE_STRING ? copy.str : nullptr;
    if (heldText != nullptr) ++heldText->count;
    if (ValueKind_IsCounted(destination.kind)) RValue_Release(destination);
    // The temporary array count can go before the real one is taken, because an array reaching 0
    // is not freed on the spot. A string would be, so its count is dropped last.
    if (held != nullptr) held->DecRef();
    destination.bits = copy.bits;
    destination.flags = copy.flags;
    destination.kind = copy.kind;
    if (ValueKind_IsCounted(copy.kind)) RValue_CopyRefCounted(destination, copy);
    // The copy holds its own count now, so dropping the temporary one never reaches 0.
    if (heldText != nullptr) --heldText->count;
}

// The number is stored as a real, as RValue_FromInt does: 7 becomes 7.0 of kind VALUE_REAL, not
// VALUE_INT32. The value must be initialised, since its old content is released first.
void RValue_AssignInt(RValue& value, int32_t number) {
    RValue_Release(value);
    RValue_FromInt(value, number);
}

void RValue_AssignBool(RValue& value, uint8_t byte) {
    RValue_Release(value);
    // The byte is normalised here because RValue_FromBool stores its numeric value: 5 becomes 1.0,
    // not 5.0.
    RValue_FromBool(value, byte != 0 ? 1 : 0);
}

void RValue_AssignReal(RValue& value, double real) {
    RValue_Release(value);
    RValue_FromReal(value, real);
}

// ---------------------------------------------------------------- text access

const char* RValue_TextOrNull(const RValue& value) {
    if (RValue_Kind(value) != VALUE_STRING || value.str == nullptr) return nullptr;
    // The pointer belongs to the string record and no count is taken, so it must not be used after
    // the value lets go of the record.
    return value.str->text;
}

const char* RValue_TextOrEmpty(const RValue& value) {
    const char* text = RValue_TextOrNull(value);
    return text != nullptr ? text : Stub_ReturnEmptyText();
}

const char* RValue_KindName(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL: return "number";
        case VALUE_STRING: return "string";
        case VALUE_ARRAY: return "array";
        case VALUE_PTR: return "ptr";
        case VALUE_VEC3: return "vec3";
        case VALUE_UNDEFINED: return "undefined";
        case VALUE_OBJECT:
            // Only a method object is told apart; a null object and every other object kind answer
            // "struct".
            return value.object != nullptr && value.object->objectKind == OBJECT_KIND_METHOD ? "method" : "struct";
        case VALUE_INT32: return "int32";
        case VALUE_VEC4: return "vec4";
        case VALUE_VEC44: return "vec44";
        case VALUE_INT64: return "int64";
        case VALUE_ACCESSOR: return "accessor";
        case VALUE_NULL: return "null";
        case VALUE_BOOL: return "bool";
        case VALUE_ITERATOR: return "iterator";
        case VALUE_REF: return "ref";
        default: return "unknown";
    }
}

// ---------------------------------------------------------------- text form

namespace {

// Arrays and structs under conversion, innermost last, and how deep the conversion is.
std::vector<const void*> g_underConversion;
// Above 0, AppendValueText puts strings in quotes and RValue_AppendText keeps the list, so this
// must rise and fall in step with the entries.
int g_conversionNesting = 0;

bool IsUnderConversion(const void* p) {
    // The list holds only what is open right now, so the scan is as long as the nesting is deep.
    // An array that appears twice side by side is not found here the second time, since its first
    // scope has ended.
    for (const void* q : g_underConversion)
        if (q == p) return true;
    return false;
}

void BeginConversion(const void* p) {
    // The push comes first: if it throws, the level has not moved, and the scope's destructor,
    // which would lower it, does not run.
    g_underConversion.push_back(p);
    ++g_conversionNesting;
}

void EndConversion(const void* p);

// One array or struct under conversion for the life of the scope: its entry and the nesting level
// go again when the scope ends, also when a script error unwinds out of the conversion.
class ConversionScope {
public:
    explicit ConversionScope(const void* p) : m_p(p) { BeginConversion(p); }
    ~ConversionScope() { EndConversion(m_p); }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;

private:
    const void* m_p;
};

// A value released when the scope ends, also while unwinding.
class ScopedValue {
public:
    // Starting as undefined makes the release in the destructor harmless when nothing was ever
    // stored.
    ScopedValue() { RValue_InitUndefined(value); }
    ~ScopedValue() { RValue_Release(value); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    RValue value;
};

void EndConversion(const void* p) {
    // The level falls on every path, including the mismatch below, so it returns to 0 once all
    // scopes are gone.
    --g_conversionNesting;
    if (g_underConversion.empty() || g_underConversion.back() != p) {
        ErrorConsole().Output("This should not happen\n");
        // The search runs from the innermost entry outwards (with three entries: 2, 1, 0), so the
        // latest entry for this address is the one removed.
        for (size_t i = g_underConversion.size(); i-- > 0;) {
            if (g_underConversion[i] == p) {
                g_underConversion.erase(g_underConversion.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return;
    }
    g_underConversion.pop_back();
}

void AppendInt64(TextBuilder& builder, int64_t number) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. It writes no terminating zero, which is why the length is passed on.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    TextBuilder_Append(&builder, digits, static_cast<int32_t>(result.ptr - digits));
}

void AppendReal(TextBuilder& builder, double real) {
    // NaN and the infinities are handled before the truncation below, as they have no integer
    // value to compare with.
    if (std::isnan(real)) {
        TextBuilder_Append(&builder, "NaN");
        return;
    }
    if (std::isinf(real)) {
        TextBuilder_Append(&builder, real > 0 ? "inf" : "-inf");
        return;
    }
    int64_t whole = Real_ToInt64Trunc(real);
    // Whole numbers print without decimals and all others with exactly two: 3.0 gives "3", 2.5
    // gives "2.50" and 0.001 gives "0.00". Negative zero compares equal to 0 and prints "0".
    if (static_cast<double>(whole) == real) {
        AppendInt64(builder, whole);
        return;
    }
    char digits[400];  // the widest double in fixed form with two decimals is 312 characters
    auto result = std::to_chars(digits, digits + sizeof digits, real, std::chars_format::fixed, 2);
    TextBuilder_Append(&builder, digits, static_cast<int32_t>(result.ptr - digits));
}

void AppendValueText(TextBuilder& builder, const RValue& value);

void AppendArrayText(TextBuilder& builder, RefDynamicArrayOfRValue* array) {
    // A null array gets the same warning text as a recursive one. The quotes are part of the text,
    // so it reads like a string element inside the outer array.
    if (array == nullptr || IsUnderConversion(array)) {
        TextBuilder_Append(&builder, "\"Warning: recursive array found\"");
        return;
    }
    // From here to the end of the function the array counts as open. An array of 1, "a" and 2.5
    // gives [ 1,"a",2.50 ], the string quoted because the nesting level is now above 0.
    ConversionScope scope(array);
    TextBuilder_Append(&builder, "[ ");
    // The length is read again on each pass, since converting an element can run a script method
    // that changes the array.
    for (int32_t i = 0; i < array->Length(); ++i) {
        if (i > 0) TextBuilder_Append(&builder, ",", 1);
        const RValue& element = *array->ElementAt(i);
        if (Object_IsAccessor(element)) {
            // An accessor element is replaced by what it yields for index i. That result belongs
            // to this scope and is released before the next element, while a plain element is only
            // borrowed.
            ScopedValue got;
            Accessor_Get(element.object, nullptr, i, got.value);
            AppendValueText(builder, got.value);
        } else {
            AppendValueText(builder, element);
        }
    }
    TextBuilder_Append(&builder, " ]");
}

void AppendObjectText(TextBuilder& builder, QPObjectBase* object) {
    if (object == nullptr) {
        TextBuilder_Append(&builder, "null");
        return;
    }
    if (IsUnderConversion(object)) {
        TextBuilder_Append(&builder, "\"Warning: recursive struct found\"");
        return;
    }
    // The struct is marked before its toString runs. If that method converts the same struct to
    // text again, the inner call finds it in the list and appends the warning instead of recursing
    // without end.
    ConversionScope scope(object);
    // Looking the property up must not leave an unset "toString" behind on the object.
    int32_t id = Variable_FindSlotId("toString");
    RValue* slot = id >= 0 ? QPObjectBase::FindSlotInChain(object, id) : nullptr;
    if (slot != nullptr) {
        ScopedValue function;
        if (Object_IsAccessor(*slot)) Accessor_Get(slot->object, object, ARRAY_INDEX_NONE, function.value);
        else RValue_InitCopy(function.value, *slot);
        ScopedValue result;
        Method_InvokeWithSelfIfMethod(object, result.value, function.value, 0, nullptr);
        // The text goes in as it is, without the quotes given to string elements. A result that is
        // not a string appends nothing, and so does a struct with no toString.
        if (RValue_Kind(result.value) == VALUE_STRING) TextBuilder_Append(&builder, RValue_TextOrEmpty(result.value));
    }
}

void AppendValueText(TextBuilder& builder, const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            AppendReal(builder, value.real);
            break;
        case VALUE_STRING: {
            const char* text = RValue_TextOrNull(value);
            if (text == nullptr) break;
            // The text "a" appears bare when converted by itself and in quotes within an array or
            // struct. Quotes inside the text are not escaped.
            if (g_conversionNesting > 0) {
                TextBuilder_Append(&builder, "\"", 1);
                TextBuilder_Append(&builder, text);
                TextBuilder_Append(&builder, "\"", 1);
            } else {
                TextBuilder_Append(&builder, text);
            }
            break;
        }
        case VALUE_ARRAY:
            AppendArrayText(builder, value.array);
            break;
        case VALUE_PTR: {
            if (value.ptr == nullptr) {
                TextBuilder_Append(&builder, "null");
                break;
            }
            char text[32];
            // The form of %p is left to the C library, so this text can differ between platforms.
            std::snprintf(text, sizeof text, "%p", value.ptr);
            TextBuilder_Append(&builder, text);
            break;
        }
        case VALUE_UNDEFINED:
            TextBuilder_Append(&builder, "undefined");
            break;
        case VALUE_OBJECT:
            AppendObjectText(builder, value.object);
            break;
        case VALUE_INT32:
            AppendInt64(builder, value.i32);
            break;
        case VALUE_INT64:
            AppendInt64(builder, value.i64);
            break;
        case VALUE_BOOL:
            TextBuilder_Append(&builder, value.real != 0.0 ? "1" : "0", 1);  // a NaN counts as non-zero
            break;
        case VALUE_REF:
            TextBuilder_Append(&builder, "ref ");
            // Only the low word, the instance id, is printed, as a signed number: a payload of
            // 0x7FF80000000186A1 gives "ref 100001".
            AppendInt64(builder, static_cast<int32_t>(value.bits & 0xFFFFFFFFu));
            break;
        case VALUE_UNSET:
            Error_Raise("STRING argument is unset");
            break;
        default:
            // vec3, vec4, vec44, accessor, null, iterator and unknown kinds append nothing.
            break;
    }
}

}  // namespace

std::string RValue_ToText(const RValue& value) {
    TextBuilder builder;
    RValue_AppendText(&builder, value);
    // The text is copied into the string before the builder that holds it is freed.
    std::string text = TextBuilder_Text(&builder);
    TextBuilder_Free(&builder);
    return text;
}

void RValue_AppendText(TextBuilder* builder, const RValue& value) {
    // Only an outermost call may clear leftovers. A call made from a running toString arrives with
    // the level above 0 and must keep the list, or recursion would go unnoticed.
    if (g_conversionNesting == 0) g_underConversion.clear();
    AppendValueText(*builder, value);
}

void TextBuilder_AppendValue(TextBuilder* builder, const RValue& value) { RValue_AppendText(builder, value); }

// ---------------------------------------------------------------- hash

namespace {

struct Crc32Table {
    uint32_t entries[256];
    Crc32Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Each entry is the effect of eight single-bit steps on one byte value, so
            // Crc32Register needs one lookup per byte. For 128, seven shifts bring c to 1 and the
            // eighth step, on an odd c, leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};

// The CRC-32 register over the bytes (start 0xFFFFFFFF, no final inversion).
uint32_t Crc32Register(const char* text) {
    // The table is built on the first call and kept. An empty text skips the loop and returns the
    // start value, the same hash RValue_Hash gives a record whose text is null.
    static const Crc32Table table;
    uint32_t crc = 0xFFFFFFFFu;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        crc = table.entries[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace

uint32_t RValue_Hash(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            // The fraction is dropped, so 2.0 and 2.7 both hash to 2. Equal hashes never prove
            // equal values.
            return static_cast<uint32_t>(Real_ToInt32Trunc(value.real));
        case VALUE_STRING:
            if (value.str == nullptr) return 0;
            if (value.str->text == nullptr) return 0xFFFFFFFFu;
            return Crc32Register(value.str->text);
        case VALUE_ARRAY:
            if (value.array == nullptr) return 0;
            // The hash comes from where the elements are stored, not from what they hold, so it
            // can change when the array's storage moves.
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value.array->elements));
        case VALUE_UNDEFINED:
            return 1;
        case VALUE_UNSET:
            Error_Raise("HASH argument is unset");
            return 0;
        default:
            // This keeps the low 32 bits of the payload: an int32 hashes to itself, an int64 loses
            // its upper half, and an object hashes by its address.
            return static_cast<uint32_t>(value.bits);
    }
}

// ---------------------------------------------------------------- byte form

ByteValueBuffer::ByteValueBuffer(const void* data, size_t size) {
    WriteBytes(data, size);
    // Writing left the position at the end of the copied bytes; reading has to start at the front.
    m_position = 0;
}

ByteValueBuffer::~ByteValueBuffer() { QP_FREE(m_data); }

void ByteValueBuffer::WriteBytes(const void* bytes, size_t count) {
    // This also catches a type that ValueBuffer_EncodeNumber does not know: its count is 0 and the
    // caller's bytes were never filled.
    if (count == 0) return;
    if (m_position + count > m_capacity) {
        // Capacity starts at 64 and doubles until the data fits: at position 60 with 64 bytes,
        // writing 10 more needs 70 and gives 128. Growing may move the data, so text pointers
        // handed out by Read go stale.
        size_t capacity = m_capacity < 64 ? 64 : m_capacity;
        while (capacity < m_position + count) capacity *= 2;
        m_data = static_cast<uint8_t*>(QP_REALLOC(m_data, capacity));
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_position, bytes, count);
    m_position += count;
    // After a Seek back, a write replaces bytes in the middle; the size grows only when the write
    // passes the old end.
    if (m_position > m_size) m_size = m_position;
}

namespace {

size_t TypeSize(BufferValueType type) {
    switch (type) {
        case BUFFER_U32:
        case BUFFER_S32:
        case BUFFER_F32: return 4;
        case BUFFER_F64:
        case BUFFER_U64: return 8;
        // Text has no fixed size and answers 0 like an unknown type; Read takes 0 as a failure, so
        // text must be handled before asking.
        default: return 0;
    }
}

}  // namespace

size_t ValueBuffer_EncodeNumber(BufferValueType type, const void* value, uint8_t out[8]) {
    switch (type) {
        case BUFFER_U32: PutLittleEndian(out, *static_cast<const uint32_t*>(value)); break;
        case BUFFER_S32: PutLittleEndian(out, *static_cast<const int32_t*>(value)); break;
        case BUFFER_F32: PutLittleEndian(out, *static_cast<const float*>(value)); break;
        case BUFFER_F64: PutLittleEndian(out, *static_cast<const double*>(value)); break;
        case BUFFER_U64: PutLittleEndian(out, *static_cast<const uint64_t*>(value)); break;
        default: return 0;
    }
    return TypeSize(type);
}

void ValueBuffer_DecodeNumber(BufferValueType type, const uint8_t* in, void* out) {
    // The caller must have checked that enough bytes are there and must pass an out of the
    // matching type. An unknown type leaves out untouched.
    switch (type) {
        case BUFFER_U32: *static_cast<uint32_t*>(out) = GetLittleEndian<uint32_t>(in); break;
        case BUFFER_S32: *static_cast<int32_t*>(out) = GetLittleEndian<int32_t>(in); break;
        case BUFFER_F32: *static_cast<float*>(out) = GetLittleEndian<float>(in); break;
        case BUFFER_F64: *static_cast<double*>(out) = GetLittleEndian<double>(in); break;
        case BUFFER_U64: *static_cast<uint64_t*>(out) = GetLittleEndian<uint64_t>(in); break;
        default: break;
    }
}

void ByteValueBuffer::Write(BufferValueType type, const void* value) {
    if (type == BUFFER_TEXT) {
        const char* text = static_cast<const char*>(value);
        if (text == nullptr) text = "";
        // The terminator is written too, as it is the only thing that marks the end for Read. A
        // null text becomes a single zero byte.
        WriteBytes(text, std::strlen(text) + 1);
        return;
    }
    uint8_t bytes[8];
    // The bytes are filled while this argument is evaluated, so they are ready before WriteBytes
    // reads them.
    WriteBytes(bytes, ValueBuffer_EncodeNumber(type, value, bytes));
}

bool ByteValueBuffer::Read(BufferValueType type, void* out) {
    if (type == BUFFER_TEXT) {
        if (m_position >= m_size) return false;
        // The search stops at the end of the data, so an unterminated text fails with the position
        // unmoved.
        const void* end = std::memchr(m_data + m_position, 0, m_size - m_position);
        if (end == nullptr) return false;
        *static_cast<const char**>(out) = reinterpret_cast<const char*>(m_data + m_position);
        // The position moves past the terminator: "abc" at offset 4 has its zero at 7, and the
        // next read starts at 8.
        m_position = static_cast<size_t>(static_cast<const uint8_t*>(end) - m_data) + 1;
        return true;
    }
    size_t size = TypeSize(type);
    // The subtraction cannot wrap: Seek clamps to the size, a write raises the size along with the
    // position, and a read advances only over bytes that exist.
    if (size == 0 || m_size - m_position < size) return false;
    ValueBuffer_DecodeNumber(type, m_data + m_position, out);
    m_position += size;
    return true;
}

namespace {

bool ArrayOnWritePath(const std::vector<const RefDynamicArrayOfRValue*>& path, const RefDynamicArrayOfRValue* array) {
    for (const RefDynamicArrayOfRValue* a : path)
        if (a == array) return true;
    return false;
}

void WriteValue(const RValue& value, ValueBuffer& buffer, std::vector<const RefDynamicArrayOfRValue*>& path) {
    // The whole kind word is written, including its top 8 bits, which ReadValue masks off. The
    // flags are not written.
    uint32_t kind = value.kind;
    // The path holds the arrays around this value, so its size equals the depth ReadValue will
    // have here. With a limit of 128, arrays nested 128 deep are written and the next one inside
    // becomes undefined.
    if (RValue_Kind(value) == VALUE_ARRAY && value.array != nullptr &&
        (ArrayOnWritePath(path, value.array) || static_cast<int>(path.size()) >= RVALUE_MAX_READ_DEPTH)) {
        // An array that contains itself would never end, and one nested past the read limit could not
        // be read back: either is written as undefined.
        ErrorConsole().Output("Writing a value to a buffer: %s array written as undefined\n",
                              ArrayOnWritePath(path, value.array) ? "recursive" : "too deeply nested");
        kind = VALUE_UNDEFINED;
        buffer.Write(BUFFER_U32, &kind);
        return;
    }
    buffer.Write(BUFFER_U32, &kind);
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            buffer.Write(BUFFER_F64, &value.real);
            break;
        case VALUE_STRING:
            buffer.Write(BUFFER_TEXT, RValue_TextOrEmpty(value));
            break;
        // An array is its kind word, a count and then each element in full. One holding 1.0 and
        // "hi" takes 4 + 4 + (4 + 8) + (4 + 3) = 27 bytes.
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value.array;
            int32_t length = array != nullptr ? array->Length() : 0;
            // A null array writes a count of 0, so that the reader, which always reads a count, stays
            // in step; it reads back as an empty array.
            buffer.Write(BUFFER_S32, &length);
            if (array == nullptr) break;
            path.push_back(array);
            // The count is already in the buffer, so exactly that many elements must follow.
            for (int32_t i = 0; i < length; ++i) WriteValue(*array->ElementAt(i), buffer, path);
            // Taking the array off again lets the same array be written in full elsewhere in the
            // value, where it is no cycle.
            path.pop_back();
            break;
        }
        case VALUE_INT32:
            buffer.Write(BUFFER_S32, &value.i32);
            break;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            buffer.Write(BUFFER_U64, &value.bits);
            break;
        // The remaining kinds, objects among them, consist of the kind word alone, and ReadValue
        // gives them an empty payload.
        default:
            break;
    }
}

}  // namespace

void RValue_WriteToBuffer(const RValue& value, ValueBuffer& buffer) {
    std::vector<const RefDynamicArrayOfRValue*> path;
    WriteValue(value, buffer, path);
}

namespace {

bool ReadFailed(RValue& value, ValueBuffer& buffer, const char* what) {
    // A ByteValueBuffer read that fails does not move the position, so for data that runs out the
    // offset is where the missing item should begin.
    ErrorConsole().Output("Reading a value from a buffer: %s at offset %lld\n", what,
                          static_cast<long long>(buffer.Position()));
    RValue_InitUndefined(value);
    return false;
}

bool ReadValue(RValue& value, ValueBuffer& buffer, int depth) {
    int32_t kindWord = 0;
    if (!buffer.Read(BUFFER_S32, &kindWord)) return ReadFailed(value, buffer, "kind word past the end of the data");
    uint32_t kind = static_cast<uint32_t>(kindWord) & VALUE_KIND_MASK;
    // The old content is overwritten, not released, and the zero payload is what the kinds without
    // data in the buffer keep.
    value.bits = 0;
    value.flags = 0;
    value.kind = kind;
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (!buffer.Read(BUFFER_F64, &value.real)) return ReadFailed(value, buffer, "number past the end of the data");
            return true;
        case VALUE_STRING: {
            const char* text = nullptr;
            value.kind = VALUE_UNDEFINED;
            if (!buffer.Read(BUFFER_TEXT, &text)) return ReadFailed(value, buffer, "text without a terminator");
            RValue_FromText(value, text);
            return true;
        }
        case VALUE_ARRAY: {
            // The kind stays undefined until the array is complete, so the value does not claim an
            // array it does not have.
            value.kind = VALUE_UNDEFINED;
            if (depth >= RVALUE_MAX_READ_DEPTH) return ReadFailed(value, buffer, "arrays nested too deeply");
            int32_t length = 0;
            if (!buffer.Read(BUFFER_S32, &length)) return ReadFailed(value, buffer, "array length past the end of the data");
            // Every element takes at least its 4-byte kind word.
            if (length < 0 || length > buffer.Remaining() / 4) return ReadFailed(value, buffer, "array length out of range");
            // The count is now bounded by the data: with 40 bytes left it is at most 10, so a
            // short input cannot ask for a huge array.
            RefDynamicArrayOfRValue* array = Array_New();
            array->SetLength(length);
            for (int32_t i = 0; i < length; ++i) {
                if (!ReadValue(*array->ElementAt(i), buffer, depth + 1)) {
                    // The half-filled array has been handed to nobody, so it is freed at once. The
                    // innermost call has already printed the problem, and the outer ones only pass
                    // the failure up.
                    QPObjectBase::FreeNow(array, false);
                    RValue_InitUndefined(value);
                    return false;
                }
            }
            value.array = array;
            value.kind = VALUE_ARRAY;
            return true;
        }
        case VALUE_INT32: {
            int32_t number = 0;
            if (!buffer.Read(BUFFER_S32, &number)) return ReadFailed(value, buffer, "int32 past the end of the data");
            // The payload was zeroed above, so its upper 4 bytes stay 0, just as RValue_FromInt32
            // leaves them.
            value.i32 = number;
            return true;
        }
        case VALUE_PTR: {
            uint64_t ignored = 0;
            if (!buffer.Read(BUFFER_U64, &ignored)) return ReadFailed(value, buffer, "pointer past the end of the data");
            // An address from another run or another process means nothing here: it reads back null.
            return true;
        }
        case VALUE_INT64:
        case VALUE_REF:
            if (!buffer.Read(BUFFER_U64, &value.bits)) return ReadFailed(value, buffer, "integer past the end of the data");
            return true;
        default:
            return true;
    }
}

}  // namespace

bool RValue_ReadFromBuffer(RValue& value, ValueBuffer& buffer) { return ReadValue(value, buffer, 0); }

// ---------------------------------------------------------------- typed operands

const uint8_t* RValue_DecodeTypedOperand(int typeCode, const uint8_t* source, RValue& out) {
    switch (typeCode) {
        case 0: {
            double v;
            // Operands are copied out with memcpy, here and below, because their address in the
            // bytecode need not be aligned for the type.
            std::memcpy(&v, source, 8);
            RValue_FromReal(out, v);
            return source + 8;
        }
        case 1: {
            float v;
            std::memcpy(&v, source, 4);
            RValue_FromReal(out, static_cast<double>(v));
            return source + 4;
        }
        case 2: {
            int32_t v;
            std::memcpy(&v, source, 4);
            RValue_FromReal(out, static_cast<double>(v));
            return source + 4;
        }
        case 3: {
            int64_t v;
            std::memcpy(&v, source, 8);
            // Integers beyond 2^53 can be rounded here: 9007199254740993 becomes 9007199254740992.
            RValue_FromReal(out, static_cast<double>(v));
            return source + 8;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, source, 4);
            // The number is kept as it is, not reduced to 0 or 1.
            out.real = static_cast<double>(v);
            out.flags = 0;
            out.kind = VALUE_BOOL;
            return source + 4;
        }
        case 5:
            // The value is copied bit for bit and no reference is taken, so whoever keeps it must
            // go through RValue_InitCopy or RValue_Assign.
            std::memcpy(&out, source, sizeof(RValue));
            return source + 16;
        case 6: {
            ScriptString* record;
            std::memcpy(&record, source, 8);
            // The record is only borrowed; releasing this value would drop a count it does not
            // own.
            out.str = record;
            out.flags = 0;
            out.kind = VALUE_STRING;
            return source + 8;
        }
        case 9:
            RValue_InitUndefined(out);
            // An undefined operand takes no bytes, so the address does not advance.
            return source;
        default:
            return source;
    }
}

// ---------------------------------------------------------------- argument pack

void ArgumentPack::Init(ArgumentPack* pack, int32_t count, int32_t capacity, RValue* const* values) {
    // Every argument needs a slot, so a smaller capacity is raised: count 3 with capacity 0 gives
    // 3.
    if (capacity < count) capacity = count;
    pack->count = count;
    pack->capacity = capacity;
    if (capacity <= 0) {
        pack->values = nullptr;
        return;
    }
    // For a capacity of 3 this is 3 * (8 + 16) = 72 bytes: the pointer table fills the first 24
    // and the values follow.
    size_t bytes = static_cast<size_t>(capacity) * (sizeof(RValue*) + sizeof(RValue));
    auto** table = static_cast<RValue**>(QP_ALLOC(bytes, false));
    auto* slots = reinterpret_cast<RValue*>(table + capacity);
    // Spare slots are made undefined rather than left raw, because Release goes over the whole
    // capacity. The arguments are copied with their own references, so the caller's values stay
    // independent.
    for (int32_t i = 0; i < capacity; ++i) {
        table[i] = &slots[i];
        if (i < count)
            RValue_InitCopy(slots[i], *values[i]);
        else
            RValue_InitUndefined(slots[i]);
    }
    pack->values = table;
}

void ArgumentPack::Release(ArgumentPack* pack) {
    if (pack->values != nullptr) {
        // The loop runs to the capacity, not the count, so a value stored in a spare slot after
        // Init is released as well.
        for (int32_t i = 0; i < pack->capacity; ++i) {
            RValue_Release(*pack->values[i]);
            RValue_InitUndefined(*pack->values[i]);
        }
        QP_FREE(pack->values);
    }
    // With the fields cleared, a second Release of the same pack finds no block and does nothing.
    pack->values = nullptr;
    pack->count = 0;
    pack->capacity = 0;
}
