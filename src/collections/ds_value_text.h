// The value records of the data-structure texts: containers write their values as records into a
// little-endian byte stream whose bytes become upper-case hexadecimal text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collections/byte_stream.h"
#include "core/runtime/rvalue.h"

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
bool DsText_CountFits(int64_t count, const ByteStream& stream);

// Appends one record: the kind (marks dropped), then its payload.
void DsValue_Write(ByteStream& stream, const RValue& value);
// Releases what the value held and reads one record of the format into it.
void DsValue_Read(RValue& value, ByteStream& stream, int format);
