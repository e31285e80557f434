/*
 * Turns a ds_map into text bound to one machine and reads such text back. Saving runs the map
 * through JSON and base64 and puts the machine's header in front; loading builds the same header
 * afresh, compares it with the first 80 bytes and decodes the rest only on a match. Files and
 * buffers share these steps and differ just in how the bytes travel. The header rule is shared
 * state, so it has to be set before the first save or load: text written under other constants can
 * stop matching.
 */
#include "files/ds_secure.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "core/runtime/text_utils.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/buffered_file.h"
#include "files/digest.h"
#include "files/json_services.h"
#include "files/load_save.h"
#include "platform/os/machine_id.h"

namespace {

DsSecureHeaderRule g_rule;

// Hashes the characters without the terminating zero byte and gives the digest out as five words,
// the form in which the header prints them.
void Sha1Words(const std::string& text, uint32_t out[5]) {
    Sha1Context context;
    Sha1_Begin(context);
    Sha1_AddBytes(context, text.data(), text.size());
    Sha1_Finish(context);
    for (int m = 0; m < 5; ++m) out[m] = context.digest[m];
}

// Decodes base64 (stopping at the first character outside the alphabet) and parses the JSON text
// that ends at the decoded zero byte.
int32_t DecodeBase64Json(std::vector<char>& text) {
    text.push_back('\0');
    // Four base64 characters give three bytes, and the spare bytes leave room for the final zero:
    // 8 characters give 8 * 3 / 4 + 4 = 10 bytes for at most 6 decoded ones.
    const size_t capacity = (text.size() - 1) * 3 / 4 + 4;
    std::vector<uint8_t> decoded(capacity, 0);
    Base64_DecodeBuffer(text.data(), int(capacity), decoded.data(), true);
    decoded.back() = 0;
    return Json_DecodeToDsMap(reinterpret_cast<const char*>(decoded.data()), -1);
}

}  // namespace

const DsSecureHeaderRule& DsSecure_HeaderRule() { return g_rule; }
void DsSecure_SetHeaderRule(const DsSecureHeaderRule& rule) { g_rule = rule; }

std::string DsSecure_BuildHeader() {
    const std::string guid = OS_GetMachineGuid();
    uint32_t sum = 0;
    // With the default constants, the text "AC" gives 65 * 1 + 67 * 2 = 199, so position (199 * 31
    // + 7) % 3 = 2 and number 3892 % 1000 = 892, and "AC892" is hashed. The modulus is the length
    // plus one, so insertion at the very end is possible and an empty GUID does not divide by
    // zero.
    for (size_t i = 0; i < guid.size(); ++i) sum += uint32_t(static_cast<unsigned char>(guid[i])) * uint32_t(i + 1);
    const uint32_t position = (sum * g_rule.positionFactor + g_rule.positionOffset) % uint32_t(guid.size() + 1);
    const uint32_t number = (sum * g_rule.numberFactor + g_rule.numberOffset) % 1000u;
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%03u", number);
    std::string first = guid;
    first.insert(position, digits);
    // The buffer is used a second time here, so the insertion above has to be finished first.
    std::snprintf(digits, sizeof(digits), "%06u", position);
    uint32_t a[5], b[5];
    Sha1Words(first, a);
    Sha1Words(digits, b);
    std::string header;
    char group[20];
    for (int m = 0; m < 5; ++m) {
        std::snprintf(group, sizeof(group), "%08x%08x", a[m], b[m]);
        header += group;
    }
    return header;
}

bool DsSecure_CheckHeader(const uint8_t* header) {
    if (header == nullptr) return false;
    const std::string expected = DsSecure_BuildHeader();
    // Compares exactly 80 bytes, so the caller must have read that many before asking.
    return std::memcmp(expected.data(), header, size_t(kDsSecureHeaderLength)) == 0;
}

std::string DsSecure_EncodeMap(int32_t map) {
    std::string json;
    Json_EncodeDsMap(map, json);
    if (json.empty()) json = "{ }";
    const int count = int(json.size()) + 1;  // the zero byte is part of what is encoded
    // "{ }" and its zero byte are 4 bytes, which become 8 characters and an 88-character text. The
    // extra element keeps room for the terminator that the concatenation below relies on.
    std::vector<char> base64(size_t(Base64_EncodedLength(count)) + 1);
    Base64_EncodeBuffer(json.c_str(), count, base64.data(), int(base64.size()));
    return DsSecure_BuildHeader() + base64.data();
}

// Does not look at a header; the bytes are copied because the decoder appends a zero byte to its
// input.
int32_t DsSecure_DecodeBody(const uint8_t* body, size_t length) {
    std::vector<char> text(reinterpret_cast<const char*>(body), reinterpret_cast<const char*>(body) + length);
    return DecodeBase64Json(text);
}

bool DsSecure_SaveFile(int32_t map, const char* fileName) {
    const std::string text = DsSecure_EncodeMap(map);
    if (fileName != nullptr && LoadSave_WriteSaveFile(fileName, text.data(), text.size())) return true;
    ErrorConsole().Output("ds_map_secure_save: could not write %s\n", fileName != nullptr ? fileName : "<null>");
    return false;
}

int32_t DsSecure_SaveBuffer(int32_t map, int32_t buffer) {
    const std::string text = DsSecure_EncodeMap(map);
    RValue value;
    RValue_FromText(value, text.c_str());
    const int32_t result = Buffer_WriteValue(buffer, buffer_text, value);
    RValue_Release(value);
    return result;
}

int32_t DsSecure_LoadFile(const char* fileName) {
    if (fileName == nullptr) return -1;
    const std::string path = LoadSave_MapSavePath(std::string_view(fileName));
    BufferedFile* file = path.empty() ? nullptr : BufferedFile_Open(path.c_str(), "rb");
    if (file == nullptr) return -1;
    // The seek to the end answers the length, and the next one goes back so that the header is
    // read from byte 0.
    const int32_t length = BufferedFile_Seek(file, 0, 2);
    BufferedFile_Seek(file, 0, 0);
    int32_t map = -1;
    uint8_t header[kDsSecureHeaderLength];
    if (length >= kDsSecureHeaderLength &&
        BufferedFile_Read(header, 1, sizeof(header), file) == sizeof(header) && DsSecure_CheckHeader(header)) {
        std::vector<char> body(size_t(length - kDsSecureHeaderLength));
        // Shrinks the body to what was really read, so a short read does not pass unread bytes to
        // the decoder.
        body.resize(body.empty() ? 0 : BufferedFile_Read(body.data(), 1, body.size(), file));
        map = DecodeBase64Json(body);
    }
    BufferedFile_Close(file);
    return map;
}

int32_t DsSecure_LoadBuffer(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    const int32_t length = buffer->Size();
    uint8_t header[kDsSecureHeaderLength];
    // The length is tested before anything is read, which also keeps the subtraction for the body
    // size below from going negative.
    if (length < kDsSecureHeaderLength || buffer->ReadBlock(header, kDsSecureHeaderLength, 1) != kDsSecureHeaderLength ||
        !DsSecure_CheckHeader(header)) {
        return -1;
    }
    std::vector<char> body(size_t(length - kDsSecureHeaderLength));
    body.resize(body.empty() ? 0 : size_t(buffer->ReadBlock(body.data(), int32_t(body.size()), 1)));
    return DecodeBase64Json(body);
}
