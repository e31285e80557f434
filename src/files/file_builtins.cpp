// The "File.." group's registration list: file, directory, file-name, parameter, INI, HTTP and JSON
// built-ins, in their fixed order. The HTTP entries are the networking layer's built-ins that the
// runner installs (File_SetHttpNatives); names whose built-ins are not built yet, or not installed,
// are bound to the shared not-built native.
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffered_file.h"
#include "files/csv_grid.h"
#include "files/file_handles.h"
#include "files/file_names.h"
#include "files/files_entry.h"
#include "files/ini_builtins.h"
#include "files/json_services.h"
#include "files/load_save.h"
#include "files/zip_extract.h"
#include "platform/os/os_thread.h"

namespace {

// Read while the built-ins are registered; pointers set later do not change entries already made.
FileHttpNatives g_httpNatives;

// A null pointer becomes the shared not-built native, so the registration list can name each HTTP
// built-in whether or not the runner supplied it.
BuiltinFn HttpNative(BuiltinFn installed) {
    return installed != nullptr ? installed : Builtin_NotBuilt;
}

// Raised for the binary and the text table alike, since the open routines of both report a full
// table with the same code.
constexpr const char* kTableFull = "Cannot open another file (maximum exceeded).";
constexpr const char* kNotOpen = "File is not opened.";
constexpr const char* kNotForReading = "File is not opened for reading.";
constexpr const char* kNotForWriting = "File not opened for writing.";

// The result may still hold a counted value, so its reference is given up before the number is
// written over it; the other way round that reference would be lost. SetBool and SetText keep the
// same order.
void SetReal(RValue& result, double value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, value);
}

void SetBool(RValue& result, bool value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromBool(result, value ? 1 : 0);
}

// The text is passed as a C string, so a zero byte inside it ends what the script receives.
void SetText(RValue& result, const std::string& text) {
    RValue_ReleaseIfCounted(result);
    RValue_FromText(result, text.c_str());
}

// The handle an open routine answered as the built-in's result; a full table raises its error.
void SetHandle(RValue& result, int32_t handle) {
    // Tells a full table from a failed open: the first raises a script error, the second arrives
    // as -1 and passes through quietly. The handle is set to -1 after the error as well, so the
    // internal code does not reach the script.
    if (handle == kFileTableFull) {
        Error_RaiseText(kTableFull);
        handle = -1;
    }
    SetReal(result, handle);
}

// ---------------------------------------------------------------- binary files

BinaryFileSlot* OpenBinaryOrRaise(const RValue* args) {
    // Raises the error for the built-ins that work on an open binary file. The null answer tells
    // them to stop, and they then leave the result as it came in.
    BinaryFileSlot* slot = BinaryFile_Slot(Arg_GetInt32(args, 0));
    if (slot == nullptr) Error_RaiseText(kNotOpen);
    return slot;
}

// The name is copied before the mode is read, so it stays valid whatever reading the second
// argument does.
void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    SetHandle(result, BinaryFile_Open(name.c_str(), Arg_GetInt32(args, 1)));
}

// Passes the handle on without OpenBinaryOrRaise because rewriting has an error text of its own;
// false means that no open file stands behind the handle. Closing works the same way.
void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!BinaryFile_Rewrite(Arg_GetInt32(args, 0))) Error_RaiseText("Trying to rewrite unopened file.");
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!BinaryFile_Close(Arg_GetInt32(args, 0))) Error_RaiseText("Trying to close unopened file.");
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BinaryFileSlot* slot = OpenBinaryOrRaise(args)) SetReal(result, BufferedFile_Tell(slot->file));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BinaryFileSlot* slot = OpenBinaryOrRaise(args)) SetReal(result, BinaryFile_Size(*slot));
}

// The position is absolute, and a negative one ends up at 0 in BinaryFile_Seek.
void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (BinaryFileSlot* slot = OpenBinaryOrRaise(args)) BinaryFile_Seek(*slot, Arg_GetInt32(args, 1));
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    BinaryFileSlot* slot = OpenBinaryOrRaise(args);
    if (slot == nullptr) return;
    const int32_t byte = BinaryFile_ReadByte(*slot);
    // A negative answer means that there was no byte to give: the file is at its end or is in
    // write mode. Scripts should compare position and size before reading, because the end is an
    // error here and not a special value.
    if (byte < 0) {
        Error_RaiseText("Error reading byte.");
        return;
    }
    SetReal(result, byte);
}

// On a file opened for reading the byte is dropped without an error, and the script is not told.
void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (BinaryFileSlot* slot = OpenBinaryOrRaise(args)) BinaryFile_WriteByte(*slot, Arg_GetInt32(args, 1));
}

// ---------------------------------------------------------------- text files

BufferedFile* TextFileOrRaise(const RValue* args, int32_t state) {
    // Handle and state are looked up together, so a file open for writing is refused by the
    // reading built-ins and the other way round. A closed handle gets the same error text as one
    // in the wrong mode.
    TextFileSlot* slot = TextFile_Slot(Arg_GetInt32(args, 0), state);
    if (slot == nullptr) {
        Error_RaiseText(state == kTextFileReading ? kNotForReading : kNotForWriting);
        return nullptr;
    }
    return slot->file;
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // A value of another kind is not converted to text: it gives a console line and -1, and no
    // script error.
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        OutputConsole().Output("ERROR!!! :: wrong type for filename\n");
        SetReal(result, -1);
        return;
    }
    const char* text = RValue_TextOrEmpty(args[0]);
    // The length comes from strlen, so the content of the opened text ends before its first zero
    // byte.
    SetHandle(result, TextFile_OpenFromString(text, std::strlen(text)));
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    SetHandle(result, TextFile_OpenRead(name.c_str()));
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    SetHandle(result, TextFile_OpenWrite(name.c_str()));
}

// The file is held in the writing state, so the reading built-ins refuse it until it is closed and
// opened for reading.
void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    SetHandle(result, TextFile_OpenAppend(name.c_str()));
}

// The error comes only for a number outside the table. Closing a handle whose slot is already free
// succeeds, so closing twice is quiet.
void F_FileTextClose(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!TextFile_Close(Arg_GetInt32(args, 0))) Error_RaiseText("Trying to close text file that has not been opened.");
}

// Stops before the line end and leaves it in place. A loop over lines must therefore call
// file_text_readln after each read; otherwise the next read gives the empty text at the same spot.
void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BufferedFile* file = TextFileOrRaise(args, kTextFileReading)) SetText(result, TextFile_ReadString(file));
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    BufferedFile* file = TextFileOrRaise(args, kTextFileReading);
    if (file == nullptr) return;
    // Set in advance so that the result is defined even when the reader stores nothing.
    double value = 0.0;
    BufferedFile_ReadReal(file, &value);
    SetReal(result, value);
}

// Takes the line end as well: at "ab\r\nc" it returns "ab\r\n", and the next read begins at the c.
// After file_text_read_string has taken the "ab", it returns just the "\r\n".
void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BufferedFile* file = TextFileOrRaise(args, kTextFileReading)) SetText(result, TextFile_ReadLine(file));
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BufferedFile* file = TextFileOrRaise(args, kTextFileReading)) SetBool(result, BufferedFile_AtEnd(file));
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (BufferedFile* file = TextFileOrRaise(args, kTextFileReading)) SetBool(result, BufferedFile_AtLineEnd(file));
}

// Adds no line end; that is left to file_text_writeln, so several strings can build up one line.
void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BufferedFile* file = TextFileOrRaise(args, kTextFileWriting);
    if (file != nullptr) BufferedFile_WriteText(file, Arg_GetString(args, 1));
}

// A space follows the number, so reals written one after the other stay apart: 1.5 and then 2 give
// "1.5 2 ".
void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BufferedFile* file = TextFileOrRaise(args, kTextFileWriting);
    if (file != nullptr) TextFile_WriteReal(file, Arg_GetReal(args, 1));
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Carriage return and line feed are written as two separate bytes on each platform.
    // TextFile_ReadString stops at the first of them, while TextFile_ReadLine reads through the
    // second.
    if (BufferedFile* file = TextFileOrRaise(args, kTextFileWriting)) BufferedFile_Write("\r\n", 1, 2, file);
}

// ---------------------------------------------------------------- files and directories

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = Arg_GetString(args, 0);
    // Either place is enough, and the save area is asked only when the first check fails.
    SetBool(result, File_Exists(name) || LoadSave_SaveFileExists(name));
}

// Only files of the save area are deleted; those shipped with the game never are.
void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = Arg_GetString(args, 0);
    // The existence check comes first, so a missing file gives false without a delete being tried.
    SetBool(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name));
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string from = Arg_GetString(args, 0);
    const std::string to = Arg_GetString(args, 1);
    if (!LoadSave_SaveFileExists(from.c_str())) return;
    const std::string oldPath = LoadSave_MapSavePath(std::string_view(from));
    const std::string newPath = LoadSave_MapSavePath(std::string_view(to));
    // Both names go through the save-area mapping, and a name it refuses comes back empty and
    // makes the result false before the rename is tried. The rename itself reports success as 0,
    // hence the comparison.
    SetBool(result, !oldPath.empty() && !newPath.empty() && File_Rename(oldPath.c_str(), newPath.c_str()) == 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string from = Arg_GetString(args, 0);
    const std::string to = Arg_GetString(args, 1);
    // Passes on File_Copy's code, 0 for success and -1 for failure, so this result must not be
    // read as a truth value like that of file_delete.
    SetReal(result, File_Copy(from.c_str(), to.c_str()));
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string_view name = Arg_GetString(args, 0);
    const std::string save = LoadSave_MapSavePath(name);
    // The save area is asked first and the game directory only when the save area has no such
    // directory. An empty path stands for a refused name and is not handed to the directory check.
    if (!save.empty() && File_DirectoryExists(save.c_str())) {
        SetBool(result, true);
        return;
    }
    const std::string bundle = LoadSave_MapBundlePath(name);
    SetBool(result, !bundle.empty() && File_DirectoryExists(bundle.c_str()));
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string path = LoadSave_MapSavePath(std::string_view(Arg_GetString(args, 0)));
    // A refused name gives false before any folder is made.
    SetBool(result, !path.empty() && File_CreateDirectories(path.c_str()));
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string path = LoadSave_MapSavePath(std::string_view(Arg_GetString(args, 0)));
    // Only the save-area path is used, so a directory shipped with the game stays. The emptiness
    // test keeps a refused name from reaching the tree delete as an empty path. No result is set,
    // so a script that needs to know has to ask directory_exists afterwards.
    if (!path.empty()) File_DeleteDirectoryTree(path.c_str());
}

// Starts a new search and drops the one before it, so searches cannot be nested: a second call
// inside a loop over file_find_next ends the outer loop's list. The empty text means that nothing
// matched.
void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string pattern = Arg_GetString(args, 0);
    SetText(result, FileFind_First(pattern.c_str(), Arg_GetInt32(args, 1)));
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetText(result, FileFind_Next());
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*) {
    FileFind_Close();
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    // Keeps just the bits the script asked for: attributes 33 with mask 1 give 1, with mask 2 they
    // give 0. Scripts can test the result for non-zero.
    SetReal(result, File_GetAttributes(name.c_str()) & Arg_GetInt32(args, 1));
}

// ---------------------------------------------------------------- file names

// A file-name argument: its text, or empty for a value without one (undefined, null).
std::string_view NameArg(const RValue* args, int i) {
    const uint32_t kind = RValue_Kind(args[i]);
    if (kind == VALUE_UNDEFINED) return {};
    return Arg_GetString(args, i);
}

// An undefined name counts as empty text here, as it does for the drive and extension built-ins.
void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, Filename_Name(NameArg(args, 0)));
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Undefined raises an error for this built-in and for filename_dir. The test has to come
    // before NameArg, which turns undefined into an empty name and would hide the difference.
    if (RValue_Kind(args[0]) == VALUE_UNDEFINED) {
        Error_RaiseText("null string passed to filename_path");
        return;
    }
    SetText(result, Filename_Path(NameArg(args, 0)));
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_Kind(args[0]) == VALUE_UNDEFINED) {
        Error_RaiseText("null string passed to filename_dir");
        return;
    }
    SetText(result, Filename_Dir(NameArg(args, 0)));
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, Filename_Drive(NameArg(args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetText(result, Filename_Ext(NameArg(args, 0)));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // NameArg gives only a view, so the path is copied into a string of its own before the second
    // argument is read. The copy stays valid whatever that second read does.
    const std::string path(NameArg(args, 0));
    SetText(result, Filename_ChangeExt(path, NameArg(args, 1)));
}

// ---------------------------------------------------------------- program and environment

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, Parameter_Count());
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // An index outside the parameter list gives the empty text and no error.
    SetText(result, Parameter_String(Arg_GetInt32(args, 0)));
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    char* value = Platform_GetEnv(Arg_GetString(args, 0));
    // The text has to be taken over into the result before the memory is given back below. An
    // unset variable reads as the empty text, so a script cannot tell it from one that is set to
    // nothing.
    SetText(result, value != nullptr ? value : "");
    if (value != nullptr) MemoryManager_Deallocate(value);
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Tested before loading, so a number or another kind raises an error and is not turned into a
    // file name.
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        Error_RaiseText("load_csv - parameter should be a filename");
        return;
    }
    SetReal(result, Csv_LoadToGrid(RValue_TextOrEmpty(args[0])));
}

// zip_unzip(archive, target): the archive from the save area when it is there, else from the game
// directory when it is there, else the save area's path (which then fails to open); the entries go
// under the target in the save area. The result is the archive's entry count.
void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string archive = Arg_GetString(args, 0);
    const std::string target = Arg_GetString(args, 1);
    std::string path = LoadSave_MapSavePath(archive);
    if (!LoadSave_FileExists(path.c_str())) {
        const std::string bundled = LoadSave_MapBundlePath(archive);
        if (!bundled.empty() && LoadSave_FileExists(bundled.c_str())) path = bundled;
    }
    RValue_FromReal(result, Zip_Extract(path.c_str(), target.c_str(), 0, 0, nullptr));
}

}  // namespace

// Has to run before File_RegisterFunctions, which reads the pointers as it fills the list. A
// pointer left null is no error; its name gets the not-built native.
void File_SetHttpNatives(const FileHttpNatives& natives) {
    g_httpNatives = natives;
}

void File_RegisterFunctions() {
    // Closes whatever is still open, so handles that scripts kept from before a second
    // registration no longer name their files.
    FileTables_Reset();
    // The number after the native is its argument count. The natives index args without looking at
    // argc, so the count must match the highest index they read: this one uses args[0] and
    // args[1], hence 2.
    Builtin_Register("file_bin_open", F_FileBinOpen, 2, 0);
    Builtin_Register("file_bin_rewrite", F_FileBinRewrite, 1, 0);
    Builtin_Register("file_bin_close", F_FileBinClose, 1, 0);
    Builtin_Register("file_bin_position", F_FileBinPosition, 1, 0);
    Builtin_Register("file_bin_size", F_FileBinSize, 1, 0);
    Builtin_Register("file_bin_seek", F_FileBinSeek, 2, 0);
    Builtin_Register("file_bin_read_byte", F_FileBinReadByte, 1, 0);
    Builtin_Register("file_bin_write_byte", F_FileBinWriteByte, 2, 0);
    Builtin_Register("file_text_open_from_string", F_FileTextOpenFromString, 1, 0);
    Builtin_Register("file_text_open_read", F_FileTextOpenRead, 1, 0);
    Builtin_Register("file_text_open_write", F_FileTextOpenWrite, 1, 0);
    Builtin_Register("file_text_open_append", F_FileTextOpenAppend, 1, 0);
    Builtin_Register("file_text_close", F_FileTextClose, 1, 0);
    Builtin_Register("file_text_read_string", F_FileTextReadString, 1, 0);
    Builtin_Register("file_text_read_real", F_FileTextReadReal, 1, 0);
    Builtin_Register("file_text_readln", F_FileTextReadln, 1, 0);
    Builtin_Register("file_text_eof", F_FileTextEof, 1, 0);
    Builtin_Register("file_text_eoln", F_FileTextEoln, 1, 0);
    Builtin_Register("file_text_write_string", F_FileTextWriteString, 2, 0);
    Builtin_Register("file_text_write_real", F_FileTextWriteReal, 2, 0);
    Builtin_Register("file_text_writeln", F_FileTextWriteln, 1, 0);
    Builtin_Register("file_exists", F_FileExists, 1, 0);
    Builtin_Register("file_delete", F_FileDelete, 1, 0);
    Builtin_Register("file_rename", F_FileRename, 2, 0);
    Builtin_Register("file_copy", F_FileCopy, 2, 0);
    Builtin_Register("directory_exists", F_DirectoryExists, 1, 0);
    Builtin_Register("directory_create", F_DirectoryCreate, 1, 0);
    Builtin_Register("directory_destroy", F_DirectoryDestroy, 1, 0);
    Builtin_Register("file_find_first", F_FileFindFirst, 2, 0);
    // Takes no arguments because the search it continues is shared state kept beside the file
    // tables.
    Builtin_Register("file_find_next", F_FileFindNext, 0, 0);
    Builtin_Register("file_find_close", F_FileFindClose, 0, 0);
    Builtin_Register("file_attributes", F_FileAttributes, 2, 0);
    Builtin_Register("filename_name", F_FilenameName, 1, 0);
    Builtin_Register("filename_path", F_FilenamePath, 1, 0);
    Builtin_Register("filename_dir", F_FilenameDir, 1, 0);
    Builtin_Register("filename_drive", F_FilenameDrive, 1, 0);
    Builtin_Register("filename_ext", F_FilenameExt, 1, 0);
    Builtin_Register("filename_change_ext", F_FilenameChangeExt, 2, 0);
    Builtin_Register("parameter_count", F_ParameterCount, 0, 0);
    Builtin_Register("parameter_string", F_ParameterString, 1, 0);
    Builtin_Register("environment_get_variable", F_EnvironmentGetVariable, 1, 0);
    Builtin_Register("ini_open_from_string", F_IniOpenFromString, 1, 0);
    Builtin_Register("ini_open", F_IniOpen, 1, 0);
    Builtin_Register("ini_close", F_IniClose, 0, 0);
    Builtin_Register("ini_read_string", F_IniReadString, 3, 0);
    Builtin_Register("ini_read_real", F_IniReadReal, 3, 0);
    Builtin_Register("ini_write_string", F_IniWriteString, 3, 0);
    Builtin_Register("ini_write_real", F_IniWriteReal, 3, 0);
    Builtin_Register("ini_key_exists", F_IniKeyExists, 2, 0);
    Builtin_Register("ini_section_exists", F_IniSectionExists, 1, 0);
    Builtin_Register("ini_key_delete", F_IniKeyDelete, 2, 0);
    Builtin_Register("ini_section_delete", F_IniSectionDelete, 1, 0);
    // From here to the cross-origin entries the native is chosen at this moment from what the
    // runner has installed.
    Builtin_Register("http_post_string", HttpNative(g_httpNatives.postString), 2, 0);
    Builtin_Register("http_get", HttpNative(g_httpNatives.get), 1, 0);
    Builtin_Register("http_get_file", HttpNative(g_httpNatives.getFile), 2, 0);
    Builtin_Register("http_request", HttpNative(g_httpNatives.request), 4, 0);
    Builtin_Register("http_get_request_crossorigin", HttpNative(g_httpNatives.getCrossOrigin), 0, 0);
    Builtin_Register("http_set_request_crossorigin", HttpNative(g_httpNatives.setCrossOrigin), 1, 0);
    // The two JSON writers are registered with an open argument count, while the two readers take
    // exactly one.
    Builtin_Register("json_encode", F_JsonEncode, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("json_decode", F_JsonDecode, 1, 0);
    Builtin_Register("json_stringify", F_JsonStringify, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("json_parse", F_JsonParse, 1, 0);
    Builtin_Register("zip_unzip", F_ZipUnzip, 2, 0);
    Builtin_Register("load_csv", F_LoadCsv, 1, 0);
}
