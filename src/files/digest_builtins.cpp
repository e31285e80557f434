/*
 * Script functions for Base64 and for MD5 and SHA-1 digests of strings and files. The string
 * digests take the argument's bytes from ArgumentBytes and hash them as they are, or first recode
 * them with UnicodeUnits. The file digests pass a callback to FeedFile, which finds the file and
 * hands over its bytes in one or more blocks, so the same search serves both algorithms. Results
 * go back to the script as text.
 */
#include "files/digest_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_string.h"
#include "core/runtime/text_utils.h"
#include "files/buffered_file.h"
#include "files/digest.h"
#include "files/load_save.h"
#include "platform/text/utf8_text.h"

namespace {

// The bytes of a string argument as stored (UTF-8, no terminator; a string may hold 0 bytes); any
// other kind raises the string argument's type error.
std::string ArgumentBytes(const RValue* args, int i) {
    if (RValue_Kind(args[i]) == VALUE_STRING && args[i].str != nullptr && args[i].str->text != nullptr) {
        // Uses the string's own length, because building from the pointer alone would stop at the
        // first 0 byte.
        return std::string(args[i].str->text, static_cast<size_t>(ScriptString_Length(args[i].str)));
    }
    return Arg_GetStringOnly(args, i);
}

// The text as 16-bit units, low byte first, decoded code point by code point (the lenient decoder):
// a code point below 0x10000 is one unit, a larger one two: its low 16 bits, then the bits above.
std::vector<uint8_t> UnicodeUnits(const std::string& text) {
    std::vector<uint8_t> units;
    // Two bytes out per byte in are enough for valid UTF-8: a one-byte character gives one unit
    // and a four-byte one gives two.
    units.reserve(text.size() * 2);
    auto put = [&](uint32_t unit) {
        units.push_back(static_cast<uint8_t>(unit));
        units.push_back(static_cast<uint8_t>(unit >> 8));
    };
    for (const char* cursor = text.c_str(); *cursor != '\0';) {
        const uint32_t point = UTF8_GetChar(&cursor);
        put(point & 0xFFFFu);
        // U+1F600 gives the units 0xF600 and 0x0001, stored as 00 F6 01 00; this is not a UTF-16
        // surrogate pair.
        if (point >= 0x10000u) put(point >> 16);
    }
    return units;
}

// Feeds the file's bytes to add; false when it is in neither place or cannot be read.
template <typename Add>
bool FeedFile(const char* name, Add add) {
    if (name == nullptr) return false;
    // The save area wins when both places hold the name.
    const bool inSave = LoadSave_SaveFileExists(name);
    if (!inSave && !File_Exists(name)) return false;
    if (inSave) {
        const std::string path = LoadSave_MapSavePath(name);
        FILE* stream = LoadSave_OpenFile(path.c_str(), "rb");
        if (stream == nullptr) return false;
        std::fseek(stream, 0, SEEK_END);
        long length = std::ftell(stream);
        std::fseek(stream, 0, SEEK_SET);
        uint8_t piece[2048];
        // A file of 5000 bytes is fed as 2048, 2048 and 904. The array is reused on each round, so
        // add has to consume the bytes before it returns.
        while (length > 0) {
            const size_t got = std::fread(piece, 1, std::min<size_t>(sizeof piece, size_t(length)), stream);
            // A read that gives nothing has to end the loop, because length would no longer shrink
            // towards 0.
            if (got == 0) break;
            add(piece, got);
            length -= static_cast<long>(got);
        }
        std::fclose(stream);
        return true;
    }
    // With none of 't', 'w', 'a' and '+' in the mode, no byte-order mark is skipped and the close
    // writes nothing back.
    BufferedFile* file = BufferedFile_Open(LoadSave_MapBundlePath(name).c_str(), "rb");
    if (file == nullptr) return false;
    // The bytes belong to the file's buffer, which the close deletes, so add must be done with
    // them by then.
    add(file->buffer->Data(), static_cast<size_t>(file->buffer->Size()));
    BufferedFile_Close(file);
    return true;
}

}  // namespace

std::string Md5_OfFile(const char* name) {
    Md5Context context;
    Md5_Begin(context);
    // Finishing a context that was fed nothing would give the digest of an empty message, so a
    // file that is not found leaves here with an empty text instead.
    if (!FeedFile(name, [&](const uint8_t* bytes, size_t n) { Md5_AddBytes(context, bytes, n); })) return {};
    Md5_Finish(context);
    return Md5_HexText(context);
}

std::string Sha1_OfFile(const char* name) {
    Sha1Context context;
    Sha1_Begin(context);
    if (!FeedFile(name, [&](const uint8_t* bytes, size_t n) { Sha1_AddBytes(context, bytes, n); })) return {};
    Sha1_Finish(context);
    return Sha1_HexText(context);
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string bytes = ArgumentBytes(args, 0);
    // Base64 turns three bytes into four characters, so this limit keeps the encoded length within
    // an int. Above it the result is left unassigned.
    if (bytes.size() > size_t(INT32_MAX / 2)) return;
    const int length = Base64_EncodedLength(static_cast<int>(bytes.size()));
    std::vector<char> text(static_cast<size_t>(length) + 1);
    if (Base64_EncodeBuffer(bytes.data(), static_cast<int>(bytes.size()), text.data(), length + 1)) {
        RValue_AssignText(result, text.data());
    }
}

void F_Base64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = Arg_GetStringOnly(args, 0);
    const size_t length = std::strlen(text);
    // Four characters decode to at most three bytes, and the 4 extra leave room for the closing 0:
    // a text of 8 characters gets 10 bytes for at most 6 decoded.
    std::vector<uint8_t> bytes(3 * length / 4 + 4);
    const int decoded = Base64_DecodeBuffer(text, static_cast<int>(bytes.size()), bytes.data(), true);
    // The result is a text: it ends at the first 0 byte decoded.
    bytes[static_cast<size_t>(decoded)] = 0;
    RValue_AssignText(result, reinterpret_cast<const char*>(bytes.data()));
}

void F_Md5StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // For "A" this hashes the two bytes 41 00, where F_Md5StringUtf8 hashes the single byte 41, so
    // the two digests differ even for plain ASCII.
    const std::vector<uint8_t> units = UnicodeUnits(ArgumentBytes(args, 0));
    RValue_AssignText(result, Md5_OfBytes(units.data(), units.size()).c_str());
}

void F_Md5StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string bytes = ArgumentBytes(args, 0);
    RValue_AssignText(result, Md5_OfBytes(bytes.data(), bytes.size()).c_str());
}

void F_Md5File(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignText(result, Md5_OfFile(Arg_GetStringOnly(args, 0)).c_str());
}

void F_Sha1StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Uses the same recoding as F_Md5StringUnicode, which ends at the first 0 byte of the string;
    // F_Sha1StringUtf8 hashes the full stored length.
    const std::vector<uint8_t> units = UnicodeUnits(ArgumentBytes(args, 0));
    RValue_AssignText(result, Sha1_OfBytes(units.data(), units.size()).c_str());
}

void F_Sha1StringUtf8(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string bytes = ArgumentBytes(args, 0);
    RValue_AssignText(result, Sha1_OfBytes(bytes.data(), bytes.size()).c_str());
}

void F_Sha1File(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignText(result, Sha1_OfFile(Arg_GetStringOnly(args, 0)).c_str());
}
