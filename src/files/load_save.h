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
#include <cstdio>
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
// The save-area prefix: $XDG_DATA_HOME (else the home directory's .local/share), '/', the game's
// name, '/'. Computed on first use and kept until the name changes ("SavePrePend = %s" on the debug
// console). A game without a usable name saves in the fixed folder kNamelessGameFolder, so the
// save area exists for every game; it is empty only when no home directory can be found at all.
const std::string& Win32_GetSaveDirectory();
constexpr const char* kNamelessGameFolder = "nameless-game";

// The sandbox switch: off when the game's options let file access leave the sandbox.
void LoadSave_SetSandboxEnabled(bool enabled);
bool LoadSave_SandboxEnabled();

// The full path of a name: '\' read as '/', relative names joined to the working directory, "."
// and ".." steps and repeated separators removed. Empty when the working directory is unknown.
std::string LoadSave_FullPath(std::string_view name);

// Whether a full path lies at or under the save directory (on whole path steps).
bool LoadSave_IsInSaveArea(std::string_view fullPath);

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
// read or is not a regular file. The open never waits: a named pipe, a device or a socket is refused
// with a line on the error console.
uint8_t* LoadSave_ReadWholeFile(const char* fullPath, size_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, size_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* size);
// Reads a file of the game directory on the job worker threads; the completion runs on the worker
// with the block (null and 0 when it could not be read), which then belongs to it. The name is mapped
// at the call. False when no job could be started (nothing is called then).
using LoadSaveReadCompletion = void (*)(uint8_t* data, size_t size, int64_t user);
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCompletion completion, int64_t user);
// Maps the name into the save area, creates its directories and writes the bytes, replacing the
// file. The bytes go to a temporary file beside it that is renamed into place once every byte is
// written, so the file is either whole or untouched. False (with a line on the error console
// naming the file and the reason) when it could not be created or written.
bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t length);
// Writes the bytes whole to a full path the same way (temporary file, then rename); no mapping and
// no directories are made.
bool LoadSave_WriteWholeFile(const char* fullPath, const void* data, size_t length);
// Maps the name into the save area and deletes that file; true on success.
bool LoadSave_DeleteSaveFile(const char* name);
// Opens a C stream on a full path with a mode text ("rb", "wb", ...), closed on exec; null on failure.
// A read-only stream opens only on a regular file, as LoadSave_ReadWholeFile does.
FILE* LoadSave_OpenFile(const char* fullPath, const char* mode);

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
// Creates one directory; true on success.
bool File_CreateDirectory(const char* fullPath);
// Deletes a directory with everything under it; true when the directory itself was removed. A
// symbolic link met on the way (or given as the path) is removed as a link, never followed. The
// first entry that cannot be removed stops the walk with false.
bool File_DeleteDirectoryTree(const char* fullPath);
// Renames a file or directory; 0 on success, -1 on failure.
int File_Rename(const char* oldFullPath, const char* newFullPath);

// Attribute bits of found files: read-only (no write permission for anyone), hidden (a name
// starting with '.'), system (neither a directory nor a regular file), directory, archive (every
// regular file).
enum FileAttribute : int32_t {
    kFileAttributeReadOnly = 1,
    kFileAttributeHidden = 2,
    kFileAttributeSystem = 4,
    kFileAttributeDirectory = 16,
    kFileAttributeArchive = 32,
};
// The attribute bits of the name in the save area, else in the game directory; 0 when in neither.
int32_t File_GetAttributes(const char* name);

// Appends a copy of the text unless it is "." or ".." or already in the list (exact bytes).
void StringList_AddUnique(std::vector<std::string>& list, std::string_view text);
// Adds to the list the names (without their directory) that match the save pattern, then those
// that match the bundle pattern: both are full paths whose last step may hold the wildcards '*' and
// '?' ("*.*" matches every name). Directories are taken when the mask has the directory bit; other
// entries when the mask has no other bit or shares one with the entry's attributes. The names of
// one directory are taken in byte order; a name found in both places is listed once. An empty
// pattern is skipped.
void FileFind_Collect(std::vector<std::string>& list, std::string_view savePattern,
                      std::string_view bundlePattern, int32_t mask);

// The process's working directory (empty when it cannot be read).
std::string File_GetWorkingDirectory();
// The temporary directory: $TMPDIR, else /tmp, without a trailing separator. Computed by
// File_InitTempDirectory at start-up; the getter answers a copy.
void File_InitTempDirectory();
std::string File_GetTempDirectory();
