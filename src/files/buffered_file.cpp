/*
 * Keeps a whole file in memory between open and close. BufferedFile_Open loads the bytes into a
 * Buffer_Standard, the read, write and seek functions act on that buffer's single position, and
 * BufferedFile_Close hands the used bytes to SaveFile when the mode asked for writing. Reads and
 * writes share the position, so code that alternates between them has to seek. Reading a number
 * takes two steps: NumberExtent bounds the bytes that could belong to it, then strtod_l parses a
 * terminated copy of just those.
 */
#include "files/buffered_file.h"

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/memory_manager.h"
#include "files/load_save.h"

namespace {

locale_t CLocale() {
    // Made on first use and then kept, so that a setlocale call elsewhere cannot change the
    // decimal point strtod_l expects.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(uint8_t c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint8_t Lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c;
}

// Whether text[at..] starts with word (lower case), in any case.
bool StartsWithNoCase(const uint8_t* text, size_t size, size_t at, std::string_view word) {
    // at must not exceed size, or the unsigned subtraction wraps round; NumberExtent keeps to that
    // by stepping over a sign only while i is below size.
    if (size - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != uint8_t(word[i])) return false;
    }
    return true;
}

// Digits of one kind from text[at]; the position after them.
template <typename Digit>
size_t SkipDigits(const uint8_t* text, size_t size, size_t at, Digit digit) {
    while (at < size && digit(text[at])) ++at;
    return at;
}

// After a mantissa ending at text[at]: the position after an exponent (marker, optional sign, at
// least one digit), or at itself when none follows.
size_t SkipExponent(const uint8_t* text, size_t size, size_t at, char marker) {
    if (at >= size || Lower(text[at]) != uint8_t(marker)) return at;
    size_t i = at + 1;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = SkipDigits(text, size, i, IsDigit);
    // Without a digit the marker is not part of the number: for "1e+" the result is the position
    // of the 'e', which leaves "1".
    return digits > i ? digits : at;
}

// How many bytes of text strtod could read as a number: an optional sign, then "inf", "infinity",
// "nan" (with a parenthesised tail), a hexadecimal mantissa with a binary exponent, or a decimal
// mantissa with an exponent. What strtod reads lies within these bytes, so it may parse a copy of
// them alone: a read costs what it reads, never the rest of the file.
size_t NumberExtent(const uint8_t* text, size_t size) {
    size_t i = 0;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    // The longer word has to be tried first; with "inf" ahead of it, "infinity" would be cut to
    // three bytes and its last five letters left unread.
    if (StartsWithNoCase(text, size, i, "infinity")) return i + 8;
    if (StartsWithNoCase(text, size, i, "inf")) return i + 3;
    if (StartsWithNoCase(text, size, i, "nan")) {
        i += 3;
        if (i < size && text[i] == '(') {
            // The extent is only an upper bound here: without a closing parenthesis strtod takes
            // just the "nan", and BufferedFile_ReadReal moves on by strtod's end pointer, not by
            // the extent.
            i = SkipDigits(text, size, i + 1,
                           [](uint8_t c) { return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '_'; });
            if (i < size && text[i] == ')') ++i;
        }
        return i;
    }
    if (size - i >= 2 && text[i] == '0' && Lower(text[i + 1]) == 'x') {
        size_t j = SkipDigits(text, size, i + 2, IsHexDigit);
        const bool whole = j > i + 2;
        if (j < size && text[j] == '.') {
            const size_t fraction = SkipDigits(text, size, j + 1, IsHexDigit);
            // The point counts only with a hexadecimal digit on at least one side: "0x.8" and
            // "0x1." both give 4 bytes, while "0x." leaves j at i + 2 and falls through to the
            // decimal case.
            if (whole || fraction > j + 1) j = fraction;
        }
        if (j > i + 2) return SkipExponent(text, size, j, 'p');
        // "0x" without digits: strtod reads the 0 alone, as a decimal number.
    }
    // For "-12.5e3" j goes from 1 to 3 over the whole digits and to 5 over the fraction, and
    // SkipExponent ends at 7.
    size_t j = SkipDigits(text, size, i, IsDigit);
    const bool whole = j > i;
    if (j < size && text[j] == '.') {
        const size_t fraction = SkipDigits(text, size, j + 1, IsDigit);
        if (!whole && fraction == j + 1) return 0;  // a lone point
        j = fraction;
    } else if (!whole) {
        return 0;
    }
    return SkipExponent(text, size, j, 'e');
}

}  // namespace

BufferedFile* BufferedFile_Open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const std::string_view flags(mode);
    const bool text = flags.find('t') != std::string_view::npos;
    const bool read = flags.find('r') != std::string_view::npos;
    const bool append = flags.find('a') != std::string_view::npos;
    const bool write = flags.find('w') != std::string_view::npos || append || flags.find('+') != std::string_view::npos;

    Buffer_Standard* buffer = nullptr;
    // A plain 'w' skips the load, so the buffer starts empty and the close writes only what was
    // put in since.
    if (read || append) {
        size_t size = 0;
        uint8_t* data = LoadSave_ReadBundleFile(path, &size);
        if (data == nullptr) data = LoadSave_ReadSaveFile(path, &size);
        // The buffer takes its size as an int32_t, so a larger file counts as not found.
        if (data != nullptr && size > size_t(INT32_MAX)) {
            MemoryManager_Deallocate(data);
            data = nullptr;
        }
        if (data != nullptr) {
            buffer = new Buffer_Standard(data, static_cast<int32_t>(size), buffer_grow, 1, true);
            // The size test comes first because memcmp reads three bytes. Only the position moves
            // past the mark; the mark itself stays in the buffer and is written back with the
            // rest.
            if (text && size > 2 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) buffer->Seek(0, 3);
            // A file read for writing too keeps what it held: the close writes back at least that.
            if (write) buffer->RaiseUsedSize(static_cast<int64_t>(size));
        }
    }
    if (write) {
        if (buffer == nullptr) {
            buffer = new Buffer_Standard(0, buffer_grow, 1);
        } else if (append) {
            // Offset 0 from the end puts new text after the old content; this also overrides the
            // step past a byte-order mark made above.
            buffer->Seek(2, 0);
        }
        buffer->RaiseUsedSize(buffer->Tell());
    }
    if (buffer == nullptr) return nullptr;
    auto* file = new BufferedFile;
    file->buffer = buffer;
    file->textMode = text;
    if (write) {
        file->hasName = true;
        file->name = path;
        file->writeBack = true;
    }
    return file;
}

BufferedFile* BufferedFile_OpenFromText(const char* text, size_t length) {
    if (length > size_t(INT32_MAX)) return nullptr;
    // The extra byte holds a terminating 0 that stays outside the size given to the buffer. With a
    // length of 0 the text is not touched, so it may be null.
    auto* data = static_cast<uint8_t*>(QP_ALLOC(length + 1, false));
    if (data == nullptr) return nullptr;
    if (length > 0) std::memcpy(data, text, length);
    data[length] = 0;
    auto* file = new BufferedFile;
    file->buffer = new Buffer_Standard(data, static_cast<int32_t>(length), buffer_grow, 1, true);
    file->textMode = true;
    return file;
}

bool BufferedFile_Close(BufferedFile* file) {
    if (file == nullptr) return false;
    bool ok = true;
    // Has to run before the buffer is deleted. It saves from offset 0 to the used size, not to the
    // position, so seeking back before the close cuts nothing off. The file is freed even when the
    // save fails, so the caller cannot try again with it.
    if (file->writeBack && file->hasName) ok = file->buffer->SaveFile(file->name.c_str(), 0, file->buffer->UsedSize());
    delete file->buffer;
    delete file;
    return ok;
}

size_t BufferedFile_Read(void* destination, size_t size, size_t count, BufferedFile* file) {
    // Both numbers are checked before they are narrowed to int32_t. ReadBlock and WriteBlock take
    // the count before the size, the reverse of the order here.
    if (file == nullptr || size > size_t(INT32_MAX) || count > size_t(INT32_MAX)) return 0;
    return static_cast<size_t>(
        file->buffer->ReadBlock(destination, static_cast<int32_t>(count), static_cast<int32_t>(size)));
}

size_t BufferedFile_Write(const void* source, size_t size, size_t count, BufferedFile* file) {
    if (file == nullptr || size > size_t(INT32_MAX) || count > size_t(INT32_MAX)) return 0;
    return static_cast<size_t>(
        file->buffer->WriteBlock(source, static_cast<int32_t>(count), static_cast<int32_t>(size)));
}

int32_t BufferedFile_ReadByte(BufferedFile* file) {
    IBuffer& buffer = *file->buffer;
    const int32_t position = buffer.Tell();
    // A stored byte can be 0xFF too, so the result alone does not show the end;
    // BufferedFile_AtEnd, asked before the read, does.
    if (position >= buffer.Size()) {
        buffer.Seek(1, 1);
        return 0xFF;
    }
    buffer.Seek(1, 1);
    return buffer.Data()[position];
}

int32_t BufferedFile_WriteText(BufferedFile* file, const char* text) {
    if (file == nullptr || text == nullptr) return 0;
    std::string converted;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // "a\nb" goes out as four bytes, and the count returned includes the added one. A line
        // feed at index 0 gets its carriage return whatever an earlier call wrote.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) converted.push_back('\r');
        converted.push_back(text[i]);
    }
    return static_cast<int32_t>(BufferedFile_Write(converted.data(), 1, converted.size(), file));
}

int32_t BufferedFile_ReadReal(BufferedFile* file, double* value) {
    *value = 0.0;
    IBuffer& buffer = *file->buffer;
    int32_t position = buffer.Tell();
    const int32_t size = buffer.Size();
    const uint8_t* data = buffer.Data();
    while (position < size && std::strchr(" \t\n\v\f\r", data[position]) != nullptr && data[position] != 0) ++position;
    // The loop above tests for 0 because strchr also finds a string's terminator, so a 0 byte
    // would pass for white space. Storing the position now leaves it after the white space when no
    // number follows.
    buffer.Seek(0, position);
    if (position >= size) return 0;
    // strtod needs a terminated text: a copy of the bytes that can be a number, no more.
    const size_t extent = NumberExtent(data + position, static_cast<size_t>(size - position));
    if (extent == 0) return 0;
    const std::string numberText(reinterpret_cast<const char*>(data + position), extent);
    char* end = nullptr;
    const double number = strtod_l(numberText.c_str(), &end, CLocale());
    const int32_t used = static_cast<int32_t>(end - numberText.c_str());
    if (used <= 0) return 0;
    *value = number;
    // With "  12abc" from offset 0, position is 2 and used is 2, so the next read starts at the
    // 'a', offset 4. The skipped white space is not part of the count returned.
    buffer.Seek(0, position + used);
    return used;
}

int32_t BufferedFile_Seek(BufferedFile* file, int32_t offset, int32_t origin) {
    if (origin >= 0 && origin <= 2) file->buffer->Seek(origin, offset);
    return file->buffer->Tell();
}

int32_t BufferedFile_Tell(const BufferedFile* file) {
    return file->buffer->Tell();
}

bool BufferedFile_AtEnd(const BufferedFile* file) {
    return file->buffer->Tell() >= file->buffer->Size();
}

bool BufferedFile_AtLineEnd(const BufferedFile* file) {
    // The end test has to come first, since at the end there is no byte at the position to look
    // at.
    if (BufferedFile_AtEnd(file)) return true;
    const uint8_t next = file->buffer->Data()[file->buffer->Tell()];
    return next == '\r' || next == '\n';
}
