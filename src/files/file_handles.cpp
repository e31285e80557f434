/*
 * Keeps the files scripts hold open by number, the wildcard search and the source of the program's
 * parameters. An open routine finds a free slot, maps the script's name to a path, opens the file
 * and only then fills the slot, so a failed open leaves the table as it was. Later calls turn the
 * handle back into its slot, which owns the file until it is closed or the tables are released.
 * Reading prefers the save area to the game directory.
 */
#include "files/file_handles.h"

#include <array>
#include <charconv>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "files/buffer.h"
#include "files/buffered_file.h"
#include "files/load_save.h"

namespace {

// Slot 0 of each table is never used.
struct BinaryFileTable : std::array<BinaryFileSlot, kFileHandleSlots> {};
struct TextFileTable : std::array<TextFileSlot, kFileHandleSlots> {};
BinaryFileTable g_binary;
TextFileTable g_text;

// The one wildcard search scripts can run at a time.
struct FileFindList {
    // Set only when a search found at least one name; otherwise FileFind_Next answers the empty
    // text at once.
    bool active = false;
    size_t index = 0;
    std::vector<std::string> names;
};
FileFindList g_find;

FileParameterSource g_parameters;

// Refuses 0 as well as negative numbers; a table of 32 slots would have the handles 1 to 31.
bool InRange(int32_t handle) {
    return handle >= 1 && handle < kFileHandleSlots;
}

// Gives the lowest free number, so a closed handle is soon used again and an old copy of it then
// names the new file. The slot is not reserved here; it counts as taken once the open routine
// fills it.
int32_t FreeBinaryHandle() {
    for (int32_t h = 1; h < kFileHandleSlots; ++h) {
        if (!g_binary[static_cast<size_t>(h)].inUse) return h;
    }
    return kFileTableFull;
}

int32_t FreeTextHandle() {
    for (int32_t h = 1; h < kFileHandleSlots; ++h) {
        if (g_text[static_cast<size_t>(h)].state == kTextFileFree) return h;
    }
    return kFileTableFull;
}

const char* BinaryModeText(int32_t mode) {
    if (mode == kBinaryRead) return "rb";
    if (mode == kBinaryWrite) return "wb";
    return "rw";
}

// From here the slot owns the file. The name stays empty for text opened from a string.
int32_t TakeText(int32_t handle, const std::string& path, BufferedFile* file, int32_t state) {
    TextFileSlot& slot = g_text[static_cast<size_t>(handle)];
    slot.state = state;
    slot.name = path;
    slot.file = file;
    return handle;
}

// Opens a text file at a mapped path in a slot; -1 with the console line (naming the path, or the
// script's name when the sandbox refused it) when it cannot be made.
int32_t OpenTextAt(int32_t handle, const char* name, const std::string& path, const char* mode, int32_t state) {
    BufferedFile* file = path.empty() ? nullptr : BufferedFile_Open(path.c_str(), mode);
    if (file == nullptr) {
        const char* shown = !path.empty() ? path.c_str() : name != nullptr ? name : "";
        OutputConsole().Output("ERROR!!! :: Failed to open file: %s\n", shown);
        return -1;
    }
    return TakeText(handle, path, file, state);
}

// The save-area path of a name with its folders made; empty when the sandbox refuses the name.
std::string SavePathForWriting(const char* name) {
    std::string path = LoadSave_MapSavePath(std::string_view(name != nullptr ? name : ""));
    // Folders are made before the open, which would otherwise have no place for a new file.
    if (!path.empty()) File_CreateParentDirectories(path.c_str());
    return path;
}

}  // namespace

// A save-area copy hides the shipped file of the same name. When neither exists, the flag decides
// between the save path, where a new file can be made, and an empty answer.
std::string File_LocateForReading(const char* name, bool fallBackToSave) {
    if (name == nullptr || name[0] == '\0') return {};
    std::string save = LoadSave_MapSavePath(std::string_view(name));
    if (!save.empty() && LoadSave_FileExists(save.c_str())) return save;
    std::string bundle = LoadSave_MapBundlePath(std::string_view(name));
    if (!bundle.empty() && LoadSave_FileExists(bundle.c_str())) return bundle;
    return fallBackToSave ? save : std::string();
}

// ---------------------------------------------------------------- binary files

int32_t BinaryFile_Open(const char* name, int32_t mode) {
    const int32_t handle = FreeBinaryHandle();
    if (handle == kFileTableFull) return kFileTableFull;
    // Other values become read-write, so the slot's mode is one of three and the checks below can
    // rely on that.
    if (mode != kBinaryRead && mode != kBinaryWrite) mode = kBinaryReadWrite;
    const std::string path = File_LocateForReading(name, true);
    if (!path.empty() && mode != kBinaryRead) File_CreateParentDirectories(path.c_str());
    BufferedFile* file = path.empty() ? nullptr : BufferedFile_Open(path.c_str(), BinaryModeText(mode));
    if (file == nullptr) {
        OutputConsole().Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return -1;
    }
    BinaryFileSlot& slot = g_binary[static_cast<size_t>(handle)];
    slot.inUse = true;
    slot.name = path;
    slot.mode = mode;
    slot.file = file;
    return handle;
}

BinaryFileSlot* BinaryFile_Slot(int32_t handle) {
    // The range is tested first, because the handle comes from a script and would otherwise index
    // outside the array.
    if (!InRange(handle) || !g_binary[static_cast<size_t>(handle)].inUse) return nullptr;
    return &g_binary[static_cast<size_t>(handle)];
}

bool BinaryFile_Close(int32_t handle) {
    BinaryFileSlot* slot = BinaryFile_Slot(handle);
    if (slot == nullptr) return false;
    BufferedFile_Close(slot->file);  // writes back in the write modes (a failure is logged)
    *slot = BinaryFileSlot{};
    return true;
}

bool BinaryFile_Rewrite(int32_t handle) {
    BinaryFileSlot* slot = BinaryFile_Slot(handle);
    if (slot == nullptr) return false;
    // The close has to come before the reopening: it writes the old content back to the same path,
    // which would otherwise land on the emptied file.
    BufferedFile_Close(slot->file);
    slot->file = BufferedFile_Open(slot->name.c_str(), "wb+");
    // The slot counts as write-only from now on, so BinaryFile_ReadByte answers -1 even though the
    // file was opened with "wb+".
    slot->mode = kBinaryWrite;
    if (slot->file == nullptr) *slot = BinaryFileSlot{};  // not reached: a write mode always opens
    return true;
}

int32_t BinaryFile_ReadByte(BinaryFileSlot& slot) {
    if (slot.mode == kBinaryWrite || BufferedFile_AtEnd(slot.file)) return -1;
    return BufferedFile_ReadByte(slot.file);
}

void BinaryFile_WriteByte(BinaryFileSlot& slot, int32_t value) {
    if (slot.mode == kBinaryRead) return;
    // Keeps the low eight bits: 256 is written as 0, 300 as 44 and -1 as 255.
    const auto byte = static_cast<uint8_t>(value);
    BufferedFile_Write(&byte, 1, 1, slot.file);
}

void BinaryFile_Seek(BinaryFileSlot& slot, int32_t position) {
    BufferedFile_Seek(slot.file, position < 0 ? 0 : position, 0);
}

int32_t BinaryFile_Size(const BinaryFileSlot& slot) {
    // Taken from the file's buffer and not from the disk.
    return slot.file->buffer->Size();
}

// ---------------------------------------------------------------- text files

int32_t TextFile_OpenRead(const char* name) {
    const int32_t handle = FreeTextHandle();
    if (handle == kFileTableFull) return kFileTableFull;
    const std::string path = File_LocateForReading(name, false);
    // Caught before OpenTextAt so that a file found in neither place is reported under the
    // script's own name.
    if (path.empty()) {
        OutputConsole().Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return -1;
    }
    return OpenTextAt(handle, name, path, "rt", kTextFileReading);
}

int32_t TextFile_OpenWrite(const char* name) {
    const int32_t handle = FreeTextHandle();
    if (handle == kFileTableFull) return kFileTableFull;
    return OpenTextAt(handle, name, SavePathForWriting(name), "w", kTextFileWriting);
}

int32_t TextFile_OpenAppend(const char* name) {
    const int32_t handle = FreeTextHandle();
    if (handle == kFileTableFull) return kFileTableFull;
    const std::string path = SavePathForWriting(name);
    // The shipped file is copied only while the save area has none; later appends extend the copy.
    if (!path.empty() && !LoadSave_FileExists(path.c_str())) {
        // A file shipped with the game is appended to as a copy in the save area.
        size_t size = 0;
        uint8_t* shipped = LoadSave_ReadBundleFile(name, &size);
        if (shipped != nullptr) {
            LoadSave_WriteWholeFile(path.c_str(), shipped, size);
            MemoryManager_Deallocate(shipped);
        }
    }
    return OpenTextAt(handle, name, path, "a+", kTextFileWriting);
}

int32_t TextFile_OpenFromString(const char* text, size_t length) {
    const int32_t handle = FreeTextHandle();
    if (handle == kFileTableFull) return kFileTableFull;
    // A null text counts as empty, and its length is then ignored.
    BufferedFile* file = BufferedFile_OpenFromText(text != nullptr ? text : "", text != nullptr ? length : 0);
    if (file == nullptr) return -1;
    return TakeText(handle, std::string(), file, kTextFileReading);
}

TextFileSlot* TextFile_Slot(int32_t handle, int32_t state) {
    // The wanted state must match exactly, so asking for reading or writing also rules out a free
    // slot.
    if (!InRange(handle) || g_text[static_cast<size_t>(handle)].state != state) return nullptr;
    return &g_text[static_cast<size_t>(handle)];
}

bool TextFile_Close(int32_t handle) {
    if (!InRange(handle)) return false;
    TextFileSlot& slot = g_text[static_cast<size_t>(handle)];
    // A free slot in range counts as closed; false is left for numbers outside the table.
    if (slot.state == kTextFileFree) return true;
    BufferedFile_Close(slot.file);  // written back when open for writing
    slot = TextFileSlot{};
    return true;
}

std::string TextFile_ReadString(BufferedFile* file) {
    std::string text;
    for (;;) {
        // The end is noted before the read and acted on after it, so the byte fetched at the end
        // is not added to the text.
        const bool atEnd = BufferedFile_AtEnd(file);
        const int32_t byte = BufferedFile_ReadByte(file);
        if (byte == '\r' || byte == '\n') {
            BufferedFile_Seek(file, -1, 1);  // the line end stays for readln and eoln
            break;
        }
        if (atEnd) break;
        // Bytes of value 255 are left out of the text, wherever in the line they stand.
        if (byte != 0xFF) text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::string TextFile_ReadLine(BufferedFile* file) {
    std::string text;
    // A last line without a line feed is returned without one, and a file already at its end gives
    // the empty text.
    while (!BufferedFile_AtEnd(file)) {
        const int32_t byte = BufferedFile_ReadByte(file);
        text.push_back(static_cast<char>(byte));
        if (byte == '\n') break;
    }
    return text;
}

void TextFile_WriteReal(BufferedFile* file, double value) {
    // %g: six significant digits, trailing zeros dropped; to_chars writes it in the C locale.
    char text[64];
    // One byte is held back for the space: 3.14159265 becomes "3.14159 ", 8 bytes, and 1234567
    // becomes "1.23457e+06 ".
    const auto written = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 6);
    *written.ptr = ' ';
    BufferedFile_Write(text, 1, static_cast<size_t>(written.ptr + 1 - text), file);
}

void FileTables_Reset() {
    FileTables_Release();
}

void FileTables_Release() {
    for (BinaryFileSlot& slot : g_binary) {
        if (slot.inUse) BufferedFile_Close(slot.file);
        slot = BinaryFileSlot{};
    }
    for (TextFileSlot& slot : g_text) {
        if (slot.file != nullptr) {
            // Text files still open here are closed without being written back, so scripts must
            // close a file themselves to keep what they wrote.
            slot.file->writeBack = false;
            BufferedFile_Close(slot.file);
        }
        slot = TextFileSlot{};
    }
    FileFind_Close();
}

// ---------------------------------------------------------------- files and directories

int32_t File_Copy(const char* source, const char* target) {
    const std::string from = File_LocateForReading(source, false);
    size_t size = 0;
    uint8_t* data = from.empty() ? nullptr : LoadSave_ReadWholeFile(from.c_str(), &size);
    // Second attempt by name, for when no path was found or the file there could not be read.
    if (data == nullptr) data = source != nullptr ? LoadSave_ReadBundleFile(source, &size) : nullptr;
    if (data == nullptr) {
        OutputConsole().Output("Unable to open source file %s\n", source != nullptr ? source : "");
        return -1;
    }
    // The target's folders are made only once the source is in memory, so a missing source leaves
    // no new folders behind.
    const std::string to = SavePathForWriting(target);
    const bool written = !to.empty() && LoadSave_WriteWholeFile(to.c_str(), data, size);
    // Comes before the check so that the data is given back on both outcomes.
    MemoryManager_Deallocate(data);
    if (!written) {
        OutputConsole().Output("Unable to open destination file %s\n", target != nullptr ? target : "");
        return -1;
    }
    return 0;
}

std::string FileFind_First(const char* pattern, int32_t mask) {
    // Clears the names of the search before, so the list handed to the collector starts empty.
    FileFind_Close();
    const std::string_view name(pattern != nullptr ? pattern : "");
    FileFind_Collect(g_find.names, LoadSave_MapSavePath(name), LoadSave_MapBundlePath(name), mask);
    g_find.index = 0;
    if (g_find.names.empty()) return {};
    g_find.active = true;
    return g_find.names.front();
}

std::string FileFind_Next() {
    if (!g_find.active) return {};
    // Moves on even past the end: with two names the first call gives the second name and later
    // calls give the empty text.
    ++g_find.index;
    return g_find.index < g_find.names.size() ? g_find.names[g_find.index] : std::string();
}

void FileFind_Close() {
    g_find.names.clear();
    g_find.index = 0;
    g_find.active = false;
}

// ---------------------------------------------------------------- parameters

void File_SetParameterSource(const FileParameterSource& source) {
    g_parameters = source;
}

int32_t Parameter_Count() {
    // Without a source the count is 0.
    return g_parameters.count != nullptr ? g_parameters.count() : 0;
}

std::string Parameter_String(int32_t index) {
    // The index is checked here against the current count, so the source is only asked for
    // parameters that exist.
    if (g_parameters.at == nullptr || index < 0 || index >= Parameter_Count()) return {};
    return g_parameters.at(index);
}
