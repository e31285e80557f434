// The value records of the data-structure texts: containers write their values as records into a
// little-endian byte stream whose bytes become upper-case hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/rvalue.h"

// A little-endian byte stream with a read position. Reading past the end gives 0 for numbers and an
// empty text.
class DsByteStream {
public:
    // Two hexadecimal digits (either case) per byte, up to the first pair that is not two digits.
    static DsByteStream FromHex(const char* text);
    // The bytes written so far as upper-case hexadecimal digits.
    std::string ToHex() const;

    void WriteInt32(int32_t v) { WriteRaw(&v, 4); }
    void WriteInt64(int64_t v) { WriteRaw(&v, 8); }
    void WriteDouble(double v) { WriteRaw(&v, 8); }
    void WriteRaw(const void* bytes, size_t count);

    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // n bytes of text; a count beyond the bytes left takes what is left.
    std::string ReadText(int32_t n);

    size_t Remaining() const { return m_bytes.size() - m_position; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    bool ReadRaw(void* out, size_t count);
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

// Record formats on reading.
enum DsRecordFormat : int {
    DS_RECORD_CURRENT = 0,  // as written
    DS_RECORD_LEGACY = 1,   // kind, real and text in every record
    DS_RECORD_ROWS = 2,     // reals, strings and arrays of row arrays only
    DS_RECORD_602 = 3,      // as current, arrays one- or two-dimensional
};

// Whether a container count read from a text can be taken: not negative, and either small (a text
// that ends early reads zeros for its missing records) or backed by the bytes left, each record
// taking at least 4. A damaged text that claims more is refused rather than allocated for.
bool DsText_CountFits(int64_t count, const DsByteStream& stream);

// Appends one record: the kind (marks dropped), then its payload.
void DsValue_Write(DsByteStream& stream, const RValue& value);
// Releases what the value held and reads one record of the format into it.
void DsValue_Read(RValue& value, DsByteStream& stream, int format);
