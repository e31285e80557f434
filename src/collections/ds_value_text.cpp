#include "collections/ds_value_text.h"

#include <cstring>

#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"

namespace {
// A count read from a text, bounded by the records the bytes left can hold (at least 4 bytes each).
int32_t BoundCount(int32_t n, const ByteStream& stream) {
    if (n <= 0) return 0;
    size_t most = stream.Remaining() / 4;
    return static_cast<size_t>(n) > most ? static_cast<int32_t>(most) : n;
}

// A new array value of n elements read by the reader (the array is the current owner meanwhile).
template <typename Fn>
void ReadArray(RValue& value, int32_t n, Fn&& readElement) {
    RefDynamicArrayOfRValue* array = Array_New();
    value.array = array;
    value.flags = 0;
    value.kind = VALUE_ARRAY;
    if (n <= 0 || !array->SetLength(n)) return;
    CurrentOwnerStack_Push(array);
    for (int32_t i = 0; i < n; ++i) readElement(*array->ElementAt(i));
    CurrentOwnerStack_Pop(1);
}

// Nested arrays deeper than this are read as undefined (their bytes are left unread), so a damaged
// or hostile text cannot exhaust the stack.
constexpr int MAX_ARRAY_DEPTH = 128;

void ReadRecord(RValue& value, ByteStream& stream, int format, int depth);

// An array of n row arrays, each an int32 count and that many records.
void ReadRows(RValue& value, ByteStream& stream, int32_t n, int format, int depth) {
    ReadArray(value, BoundCount(n, stream), [&](RValue& row) {
        int32_t m = stream.ReadInt32();
        ReadArray(row, BoundCount(m, stream), [&](RValue& e) { ReadRecord(e, stream, format, depth + 1); });
    });
}

// Reads into a value whose old content is already released.
void ReadRecord(RValue& value, ByteStream& stream, int format, int depth) {
    RValue_InitUndefined(value);
    int32_t kind = stream.ReadInt32();
    if (format == DS_RECORD_LEGACY) {
        double real = stream.ReadDouble();
        std::string text = stream.ReadText(stream.ReadInt32());
        if (kind == VALUE_STRING) RValue_FromText(value, text.c_str());
        else RValue_FromReal(value, real);
        return;
    }
    switch (kind) {
        case VALUE_REAL:
            RValue_FromReal(value, stream.ReadDouble());
            return;
        case VALUE_STRING:
            RValue_FromText(value, stream.ReadText(stream.ReadInt32()).c_str());
            return;
        case VALUE_ARRAY: {
            if (depth >= MAX_ARRAY_DEPTH) return;
            int32_t n = stream.ReadInt32();
            if (format == DS_RECORD_ROWS) {
                ReadRows(value, stream, n, format, depth);
            } else if (format == DS_RECORD_602) {
                if (n == 1) {
                    int32_t m = stream.ReadInt32();
                    ReadArray(value, BoundCount(m, stream),
                              [&](RValue& e) { ReadRecord(e, stream, format, depth + 1); });
                } else {
                    ReadRows(value, stream, n, format, depth);
                }
            } else {
                ReadArray(value, BoundCount(n, stream), [&](RValue& e) { ReadRecord(e, stream, format, depth + 1); });
            }
            return;
        }
        default:
            break;
    }
    if (format == DS_RECORD_ROWS) {
        // These texts carry no payload for other kinds: plain kinds come back with a zero payload,
        // kinds that would need an object or a vector come back undefined.
        if (kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_PTR || kind == VALUE_REF)
            value.kind = static_cast<uint32_t>(kind);
        return;
    }
    switch (kind) {
        case VALUE_BOOL:
            RValue_FromBool(value, 0);
            value.real = stream.ReadDouble();
            return;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            value.i64 = stream.ReadInt64();
            value.kind = static_cast<uint32_t>(kind);
            // A pointer is never recreated from text: it reads back as a null pointer.
            if (kind == VALUE_PTR) value.ptr = nullptr;
            return;
        case VALUE_UNDEFINED:
            return;
        case VALUE_INT32:
            RValue_FromInt32(value, stream.ReadInt32());
            return;
        default:
            ErrorConsole().Output("Attempting to ReadValue for unsupported type %d\n", kind);
            return;
    }
}
}  // namespace

namespace {
void WriteRecord(ByteStream& stream, const RValue& value, int depth);
}

void DsValue_Write(ByteStream& stream, const RValue& value) { WriteRecord(stream, value, 0); }

namespace {
void WriteRecord(ByteStream& stream, const RValue& value, int depth) {
    uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_ARRAY && depth >= MAX_ARRAY_DEPTH) {
        // An array that holds itself (or nests deeper than a reader takes) is written as undefined.
        stream.WriteInt32(VALUE_UNDEFINED);
        return;
    }
    stream.WriteInt32(static_cast<int32_t>(kind));
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            stream.WriteDouble(value.real);
            return;
        case VALUE_STRING: {
            const char* text = RValue_TextOrNull(value);
            int32_t n = text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
            stream.WriteInt32(n);
            if (n > 0) stream.WriteBytes(text, static_cast<int64_t>(n));
            return;
        }
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value.array;
            int32_t n = array != nullptr ? array->Length() : 0;
            stream.WriteInt32(n);
            for (int32_t i = 0; i < n; ++i) WriteRecord(stream, *array->ElementAt(i), depth + 1);
            return;
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            stream.WriteInt64(value.i64);
            return;
        case VALUE_UNDEFINED:
            return;
        case VALUE_INT32:
            stream.WriteInt32(value.i32);
            return;
        default:
            ErrorConsole().Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(value.kind));
            return;
    }
}
}  // namespace

bool DsText_CountFits(int64_t count, const ByteStream& stream) {
    return count >= 0 && (count <= 4096 || count <= static_cast<int64_t>(stream.Remaining() / 4));
}

void DsValue_Read(RValue& value, ByteStream& stream, int format) {
    RValue_Release(value);
    ReadRecord(value, stream, format, 0);
}
