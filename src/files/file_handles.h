// The open files of the file built-ins: a table of binary files and a table of text files, each
// with handles 1 to 31 (slot 0 is never used; a new file takes the lowest free handle). Every open
// file is a buffered file (files/buffered_file.h): read whole when opened, written back whole into
// the save area when closed. Names are resolved through the save-area sandbox (files/load_save.h).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BufferedFile;

constexpr int32_t kFileHandleSlots = 32;  // handles 1 .. kFileHandleSlots - 1
// What the open routines answer when every handle of their table is in use.
constexpr int32_t kFileTableFull = -2;

// Binary file modes; any other non-zero mode reads and writes.
enum BinaryFileMode : int32_t { kBinaryRead = 0, kBinaryWrite = 1, kBinaryReadWrite = 2 };
// Text file states.
enum TextFileState : int32_t { kTextFileFree = 0, kTextFileReading = 1, kTextFileWriting = 2 };

struct BinaryFileSlot {
    bool inUse = false;
    std::string name;  // the mapped path
    int32_t mode = kBinaryRead;
    BufferedFile* file = nullptr;
};

struct TextFileSlot {
    int32_t state = kTextFileFree;
    std::string name;  // the mapped path (empty for a file over a text)
    BufferedFile* file = nullptr;
};

// Where a name is read from: its save-area path when the file is there, else its game-directory
// path when the file is there; else the save-area path when fallBackToSave is set (the file is
// new), or an empty text.
std::string File_LocateForReading(const char* name, bool fallBackToSave);

// ---- binary files ----

// Opens a name in a mode (see BinaryFileMode). The handle, -1 when the file cannot be opened
// ("Error opening binary file <name>" on the output console), or kFileTableFull.
int32_t BinaryFile_Open(const char* name, int32_t mode);
// The slot of an open handle, else null.
BinaryFileSlot* BinaryFile_Slot(int32_t handle);
// Writes the file back when it is open for writing and frees the slot; false for a handle that is
// not open.
bool BinaryFile_Close(int32_t handle);
// Closes the file (writing it back when open for writing) and reopens its path empty for writing.
// False for a handle that is not open.
bool BinaryFile_Rewrite(int32_t handle);
// The next byte (0-255), or -1 when the file is write-only or the position is at or past the end
// (the position is left as it was).
int32_t BinaryFile_ReadByte(BinaryFileSlot& slot);
// Writes the low 8 bits at the position (the file grows as needed); nothing in read mode.
void BinaryFile_WriteByte(BinaryFileSlot& slot, int32_t value);
// Moves to a position (a negative one counts as 0; past the end the file grows with the next write).
void BinaryFile_Seek(BinaryFileSlot& slot, int32_t position);
int32_t BinaryFile_Size(const BinaryFileSlot& slot);

// ---- text files ----

// Opens for reading: the handle, -1 ("ERROR!!! :: Failed to open file: ..." on the output console)
// or kFileTableFull. A UTF-8 byte-order mark at the start is skipped.
int32_t TextFile_OpenRead(const char* name);
// Opens empty for writing in the save area (the file is replaced when closed).
int32_t TextFile_OpenWrite(const char* name);
// Opens for appending in the save area: a file that is only in the game directory is first copied
// to the save area whole; the position is at the end.
int32_t TextFile_OpenAppend(const char* name);
// A read-only file over a copy of the text, never written anywhere.
int32_t TextFile_OpenFromString(const char* text, size_t length);
// The slot of a handle in the given state, else null.
TextFileSlot* TextFile_Slot(int32_t handle, int32_t state);
// Writes back a file open for writing and frees the slot (a free slot is left as it is). False for
// a handle outside 1 to 31.
bool TextFile_Close(int32_t handle);
// The rest of the line without its line end, which stays unread.
std::string TextFile_ReadString(BufferedFile* file);
// The rest of the line with its line end; empty at the end of the file.
std::string TextFile_ReadLine(BufferedFile* file);
// Writes a number as "%g " in the C locale.
void TextFile_WriteReal(BufferedFile* file, double value);

// Registration: both tables emptied. Shutdown: binary files open for writing are written back so
// that nothing written is lost; text files are dropped unwritten (only closing writes them).
void FileTables_Reset();
void FileTables_Release();

// ---- files and directories ----

// Copies a file (read from the save area, else the game directory) to a save-area name; 0, or -1
// with "Unable to open source file ..." / "Unable to open destination file ..." on the output
// console. The target is written whole beside its place and renamed into it.
int32_t File_Copy(const char* source, const char* target);

// The one wildcard search scripts run at a time: the names matching the pattern in the save area,
// then in the game directory, each once.
std::string FileFind_First(const char* pattern, int32_t mask);
std::string FileFind_Next();
void FileFind_Close();

// ---- the program's parameters ----

// The runner installs where the command-line parameters are kept; without it there are none.
struct FileParameterSource {
    int (*count)() = nullptr;
    const std::string& (*at)(int index) = nullptr;
};
void File_SetParameterSource(const FileParameterSource& source);
int32_t Parameter_Count();
// The parameter at index; empty outside 0 .. count - 1.
std::string Parameter_String(int32_t index);
