// The file sandbox: every file name the engine opens on a game's behalf is resolved against two
// roots, the game directory (holding the game data file; only read) and the save area (a per-game
// folder under $XDG_DATA_HOME where everything the game writes ends up).
//
// Names are UTF-8. A backslash in a name is a directory separator, as games written for other
// systems use it. Names are resolved lexically against the working directory ("." and ".." steps
// removed before the file system sees them), so ".." can never climb out of a root; a mapped path
// whose existing part passes through a symbolic link leading out of its root is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Roots ----

// Records the game data file's path: the game directory (and launch directory) become its full
// directory with a trailing '/'. An empty path clears them.
void LoadSave_SetGameFile(std::string_view gameFilePath);
// Records the game's name, the save-area folder name (from the data file header).
void LoadSave_SetGameName(std::string_view gameName);
// Between two runs in one process: the save prefix and the game name become empty.
void LoadSave_ResetRoots();

// The game directory with a trailing '/', or empty when no game file is recorded.
const std::string& Win32_GetGameFileDirectory();
// The directory the game data file was launched from, with a trailing '/' (empty when none).
const std::string& LoadSave_GetLaunchDirectory();
// The save-area prefix: $XDG_DATA_HOME (else $HOME/.local/share), '/', the game's name, '/'.
// Computed on the first call after the game's name is known and kept ("SavePrePend = %s" on the
// debug console); empty while the game has no usable name.
const std::string& Win32_GetSaveDirectory();

// The sandbox switch: off when the game's options let file access leave the sandbox.
void LoadSave_SetSandboxEnabled(bool enabled);
bool LoadSave_SandboxEnabled();

// The full path of a name: '\' read as '/', relative names joined to the working directory, "."
// and ".." steps and repeated separators removed. Empty when the working directory is unknown.
std::string LoadSave_FullPath(std::string_view name);

// ---- Allow-lists ----

enum FileSandboxKind : int { kFileSandboxFile = 0, kFileSandboxDirectory = 1 };

struct FileSandboxEntry {
    std::string path;  // full path
    int kind;
};

// Entries in the order they were added; matching looks from the newest.
struct FileSandboxList {
    std::vector<FileSandboxEntry> entries;
};

FileSandboxList& FileSandbox_BundleList();
FileSandboxList& FileSandbox_SaveList();

void FileSandbox_AddEntry(FileSandboxList& list, std::string_view path, int kind);
// A directory entry covers the paths inside that directory (a whole path step must match, so
// /data does not cover /database.txt); a file entry matches the same path in any letter case.
bool FileSandbox_IsAllowed(const FileSandboxList& list, std::string_view fullPath);
bool FileSandbox_HasDirectory(const FileSandboxList& list, std::string_view fullPath);

// ---- Mappings ----

// Maps a name into the game directory for reading. Writes the full path (or, when refused, an
// empty text) into out and returns 0; returns -1 with out empty when there is no name or the
// path does not fit in outSize bytes.
int LoadSave_MapBundlePath(char* out, size_t outSize, const char* name);
// Maps a name into the save area; the same results. A refusal prints "Error! not allowing file
// operation with filename '%s'." on the output console.
int LoadSave_MapSavePath(char* out, size_t outSize, const char* name);

// The same mappings into a string; empty when refused.
std::string LoadSave_MapBundlePath(std::string_view name);
std::string LoadSave_MapSavePath(std::string_view name);

// ---- File helpers ----

// A new block (free it with MemoryManager_Deallocate) holding the whole regular file and one
// extra 0 byte; its size through size when given. Null, size untouched, when the path cannot be
// read or is not a regular file.
uint8_t* LoadSave_ReadWholeFile(const char* fullPath, size_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size);
// Reads a file of the game directory on the job worker threads; the completion runs on the worker
// with the block (null and 0 when it could not be read), which then belongs to it. The name is mapped
// at the call. False when no job could be started (nothing is called then).
using LoadSaveReadCompletion = void (*)(uint8_t* data, size_t size, int64_t user);
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCompletion completion, int64_t user);
// Maps the name into the save area, creates its directories and writes the bytes, replacing the
// file. False when it could not be created or written.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length);

// A readable regular file at the full path.
bool LoadSave_FileExists(const char* fullPath);
// The name, mapped into the game directory / the save area, is a readable file.
bool File_Exists(const char* name);
bool LoadSave_SaveFileExists(const char* name);
// The path exists and is neither a directory nor a device.
bool File_IsPlainFile(const char* fullPath);
bool File_DirectoryExists(const char* fullPath);
// Creates the directory part of a path ('/' separated); nothing when it has no separator.
bool File_CreateParentDirectories(const char* fullPath);
// Creates a directory and its missing parents; true when it exists afterwards.
bool File_CreateDirectories(const char* fullPath);
