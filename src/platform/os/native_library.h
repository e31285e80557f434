// Native shared libraries: loading by path, symbol look-up and release, and a first look at a file
// that failed to load, for the engine's extension and DLL layer.
//
// Loading never searches: the caller passes the full path of the file. The library's own
// dependencies are found through its RUNPATH (for our libraries "$ORIGIN", the library's folder), so
// nothing here changes the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The library at a full path, every symbol resolved now and kept private to it; null on failure,
// with the loader's message in *error and a system error number in *code (ENOENT or EACCES for a
// file that is missing or unreadable, else ENOEXEC).
void* NativeLibrary_Open(const char* path, std::string* error, int* code);
// The address of an exported symbol, or null.
void* NativeLibrary_Symbol(void* library, const char* name);
// Drops one reference taken by NativeLibrary_Open; null is ignored.
void NativeLibrary_Close(void* library);

// What a look at a file path found: its kind, its size and its first bytes.
struct NativeFileProbe {
    bool exists = false;
    bool directory = false;
    bool opened = false;  // could be opened for reading
    uint64_t size = 0;
    uint8_t head[64] = {};
    size_t headBytes = 0;  // bytes of head read (at most 64)
};
NativeFileProbe NativeLibrary_ProbeFile(const char* path);
