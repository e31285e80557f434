// Extraction of a zip archive into a directory: every entry is written whole as the destination, a
// forward slash and the entry's name. Entries whose names would leave the destination (absolute
// names, drive names, ".." steps) and symbolic links are skipped with a console line, as are
// entries that would take the extraction past the buffers' decompression limit (all entries
// together; Buffer_SetDecompressLimit, 256 MiB unless changed; read in pieces, never trusting the
// sizes the archive declares), entries that cannot be read whole, and paths longer than 1,024
// characters; skipped entries still count. Main thread (the writer is the caller's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Writes one entry: the full destination path and the bytes; false when it could not be written.
using ZipEntryWriter = std::function<bool(const char* path, const uint8_t* data, size_t size)>;

// The longest path an entry may be written to, in characters.
constexpr size_t kZipMaxPathLength = 1024;

// Extracts the archive at a full path into destination through LoadSave_WriteSaveFile. When names
// is given, the first nameCapacity entries' paths ("destination/name") are also written into it,
// entry i at names + i * nameStride, each cut to nameStride - 1 characters. Returns the number of
// entries of the archive, 0 when it cannot be opened ("Unable to open <path> for decompression").
int32_t Zip_Extract(const char* archive, const char* destination, int32_t nameCapacity, int32_t nameStride,
                    char* names);
// The same with the archive's bytes in memory and the writer given.
int32_t Zip_ExtractFromMemory(const void* data, size_t size, const char* destination, const ZipEntryWriter& writer,
                              int32_t nameCapacity = 0, int32_t nameStride = 0, char* names = nullptr);
// Whether an entry name stays inside the destination: not empty, not absolute, no drive, no ".."
// step (both separators count).
bool Zip_EntryNameIsSafe(const char* name);
