// Secure map files: a ds_map stored as its JSON text (with a terminating zero byte), base64-encoded,
// behind an 80-character header bound to the machine that wrote it, so that a file copied to
// another machine does not load.
//
// The header is five groups of 16 lower-case hexadecimal digits: group m is word m of a first SHA-1
// digest, "%08x", then word m of a second. The first digest is taken over the machine's GUID text
// with a three-digit number inserted at a position; the second over the six-digit text of that
// position. Both come from the GUID's characters by the rule below, whose constants are a setting.
//
// These files are neither secret nor tamper-proof: the body is plain base64 of plain JSON, and the
// header only says which machine wrote the file. Anyone can read and change the map, and anyone
// who knows the machine's GUID (or runs the game there) can write a header that passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kDsSecureHeaderLength = 80;

// The rule that picks the insertion position and the number from s, the sum of each character of
// the GUID times its place counted from 1: position = (s × positionFactor + positionOffset) mod
// (length + 1), number = (s × numberFactor + numberOffset) mod 1000.
struct DsSecureHeaderRule {
    uint32_t positionFactor = 31;
    uint32_t positionOffset = 7;
    uint32_t numberFactor = 17;
    uint32_t numberOffset = 509;
};
const DsSecureHeaderRule& DsSecure_HeaderRule();
void DsSecure_SetHeaderRule(const DsSecureHeaderRule& rule);

// This machine's 80-character header.
std::string DsSecure_BuildHeader();
// True when the 80 bytes equal this machine's header in all five groups.
bool DsSecure_CheckHeader(const uint8_t* header);

// The whole secure text of a map: header, then the base64 of its JSON text and a zero byte. A
// missing map is stored as the empty object "{ }".
std::string DsSecure_EncodeMap(int32_t map);
// The map of a secure body (the base64 text after the header, `length` bytes, not necessarily
// terminated): the id of a new map, or -1 when it does not decode to JSON.
int32_t DsSecure_DecodeBody(const uint8_t* body, size_t length);

// The four operations of the built-ins. Save answers whether the file was written (a failure is
// logged); the loads answer a new map id or -1. A file or buffer shorter than the header, or whose
// header is not this machine's, gives -1.
bool DsSecure_SaveFile(int32_t map, const char* fileName);
int32_t DsSecure_SaveBuffer(int32_t map, int32_t buffer);
int32_t DsSecure_LoadFile(const char* fileName);
int32_t DsSecure_LoadBuffer(int32_t buffer);
// Binds ds_map_secure_save, ds_map_secure_load, ds_map_secure_save_buffer and
// ds_map_secure_load_buffer (registered with the other map built-ins) to their natives.
void DsSecure_BindFunctions();
