/*
 * Unpacks zip archives with libzip. Both entry points only differ in how they open the archive and
 * where the bytes go; the shared loop in ExtractOpened then vets an entry's name, type and path
 * length, inflates it into one reused buffer, and hands the complete block to the writer. A
 * rejected or failed entry is logged or passed over and the loop goes on, so one bad entry does
 * not cost the others. The byte budget lives in that loop and shrinks with each entry read.
 */
#include "files/zip_extract.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "files/buffer.h"
#include "files/load_save.h"

namespace {

constexpr size_t kReadPiece = 64 * 1024;

// For archives made on Unix the upper 16 bits of the attributes hold the file mode: 0xA1FF0000
// gives 0xA1FF, whose type bits 0xA000 mean a link. Unreadable attributes count as no link.
bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads the entry in pieces into *out. False (and out emptied) when a read fails, when the bytes do
// not match the size the archive declares, or when they pass the bytes the extraction has left of
// the decompression limit (budget).
bool ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared, const char* name, uint64_t budget,
               std::vector<uint8_t>* out) {
    out->clear();
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) {
        DebugConsole().Output("UNZIP: cannot open entry %s: %s\n", name, zip_strerror(archive));
        return false;
    }
    bool ok = true;
    uint8_t piece[kReadPiece];
    for (;;) {
        const zip_int64_t got = zip_fread(file, piece, sizeof piece);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        // Checked before the piece is appended, so the buffer never grows past the budget whatever
        // size is declared. With 100,000 bytes left and full pieces, the first 65,536 fit and the
        // second, making 131,072, ends the entry.
        if (out->size() + uint64_t(got) > budget) {
            DebugConsole().Output("inflate failed with error:%d %s\n", Z_BUF_ERROR,
                                  "output larger than the decompression limit");
            DebugConsole().Output("UNZIP: entry %s passes the decompression limit of %lld bytes: skipped\n", name,
                                  static_cast<long long>(Buffer_DecompressLimit()));
            zip_fclose(file);
            out->clear();
            return false;
        }
        out->insert(out->end(), piece, piece + got);
    }
    if (zip_fclose(file) != 0) ok = false;
    // A short or overlong entry is dropped whole, so the writer never sees partial data.
    if (!ok || out->size() != declared) {
        DebugConsole().Output("read underflow detected\n");
        out->clear();
        return false;
    }
    return true;
}

int32_t ExtractOpened(zip_t* archive, const char* destination, const ZipEntryWriter& writer, int32_t nameCapacity,
                      int32_t nameStride, char* names) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<uint8_t> data;
    // Every entry together inflates to no more than the buffers' decompression limit.
    uint64_t budget = uint64_t(Buffer_DecompressLimit());
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        // The raw name is the stored bytes without conversion, so the checks below judge exactly
        // the bytes that go into the path.
        const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (name == nullptr) continue;
        // Recorded before the checks, so skipped entries fill their slot too and slot i stays
        // matched to entry i. An entry without a name leaves its slot untouched.
        if (names != nullptr && nameStride > 0 && i < nameCapacity) {
            std::snprintf(names + i * nameStride, size_t(nameStride), "%s/%s", destination, name);
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) continue;
        if (stat.size == 0) continue;  // a directory or an empty file
        if (!Zip_EntryNameIsSafe(name)) {
            DebugConsole().Output("UNZIP: entry name %s would leave the destination: skipped\n", name);
            continue;
        }
        if (IsSymbolicLink(archive, index)) {
            DebugConsole().Output("UNZIP: entry %s is a link: skipped\n", name);
            continue;
        }
        const size_t pathLength = std::strlen(destination) + 1 + std::strlen(name);
        if (pathLength > kZipMaxPathLength) {
            DebugConsole().Output("UNZIP: path of entry %s is longer than %zu characters: skipped\n", name,
                                  kZipMaxPathLength);
            continue;
        }
        if (!ReadEntry(archive, index, stat.size, name, budget, &data)) continue;
        // Cannot wrap below zero, because ReadEntry succeeds only with at most budget bytes.
        budget -= data.size();
        const std::string path = std::string(destination) + "/" + name;
        if (!writer(path.c_str(), data.data(), data.size())) {
            DebugConsole().Output("UNZIP: Failed to write compressed file entry :o\n");
        }
    }
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// The path is mapped into the save area by the call, so a relative destination ends up there.
bool WriteToSaveArea(const char* path, const uint8_t* data, size_t size) {
    return LoadSave_WriteSaveFile(path, data, size);
}

}  // namespace

// Compares each step between separators with "..", rather than searching for the two dots
// anywhere: "a/../b" is refused at its second slash, while "a..b" and "..." pass. The end of the
// text closes the last step, so "a/.." is refused as well.
bool Zip_EntryNameIsSafe(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    const char* step = name;
    for (const char* at = name;; ++at) {
        if (*at == '/' || *at == '\\' || *at == '\0') {
            if (at - step == 2 && step[0] == '.' && step[1] == '.') return false;
            if (*at == '\0') break;
            step = at + 1;
        }
    }
    return true;
}

int32_t Zip_Extract(const char* archivePath, const char* destination, int32_t nameCapacity, int32_t nameStride,
                    char* names) {
    int error = 0;
    // Only a regular file is opened: a named pipe would hold the open until something wrote to it.
    zip_t* archive = File_IsPlainFile(archivePath) ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        DebugConsole().Output("Unable to open %s for decompression\n", archivePath);
        return 0;
    }
    const int32_t count = ExtractOpened(archive, destination, &WriteToSaveArea, nameCapacity, nameStride, names);
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return count;
}

int32_t Zip_ExtractFromMemory(const void* data, size_t size, const char* destination, const ZipEntryWriter& writer,
                              int32_t nameCapacity, int32_t nameStride, char* names) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the bytes with the caller; libzip reads them in place, so they
    // must stay valid until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return 0;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        // An opened archive owns its source and frees it on discard; only after a failed open must
        // it be freed here.
        zip_source_free(source);
        DebugConsole().Output("Unable to open %s for decompression\n", "<memory>");
        return 0;
    }
    const int32_t count = ExtractOpened(archive, destination, writer, nameCapacity, nameStride, names);
    zip_discard(archive);
    return count;
}
