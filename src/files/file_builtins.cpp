// The "File.." group's registration list: file, directory, file-name, parameter, INI, HTTP and JSON
// built-ins, in their fixed order. Names whose built-ins are not built yet are bound to the shared
// not-built native.
#include <string>

#include "core/argument_coercion.h"
#include "core/builtin_registry.h"
#include "core/rvalue.h"
#include "files/files_entry.h"
#include "files/ini_builtins.h"
#include "files/json_services.h"
#include "files/load_save.h"
#include "files/zip_extract.h"

namespace {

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

void File_RegisterFunctions() {
    Builtin_Register("file_bin_open", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_bin_rewrite", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_bin_close", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_bin_position", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_bin_size", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_bin_seek", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_bin_read_byte", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_bin_write_byte", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_text_open_from_string", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_open_read", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_open_write", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_open_append", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_close", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_read_string", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_read_real", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_readln", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_eof", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_eoln", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_text_write_string", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_text_write_real", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_text_writeln", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_exists", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_delete", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_rename", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_copy", Builtin_NotBuilt, 2, 0);
    Builtin_Register("directory_exists", Builtin_NotBuilt, 1, 0);
    Builtin_Register("directory_create", Builtin_NotBuilt, 1, 0);
    Builtin_Register("directory_destroy", Builtin_NotBuilt, 1, 0);
    Builtin_Register("file_find_first", Builtin_NotBuilt, 2, 0);
    Builtin_Register("file_find_next", Builtin_NotBuilt, 0, 0);
    Builtin_Register("file_find_close", Builtin_NotBuilt, 0, 0);
    Builtin_Register("file_attributes", Builtin_NotBuilt, 2, 0);
    Builtin_Register("filename_name", Builtin_NotBuilt, 1, 0);
    Builtin_Register("filename_path", Builtin_NotBuilt, 1, 0);
    Builtin_Register("filename_dir", Builtin_NotBuilt, 1, 0);
    Builtin_Register("filename_drive", Builtin_NotBuilt, 1, 0);
    Builtin_Register("filename_ext", Builtin_NotBuilt, 1, 0);
    Builtin_Register("filename_change_ext", Builtin_NotBuilt, 2, 0);
    Builtin_Register("parameter_count", Builtin_NotBuilt, 0, 0);
    Builtin_Register("parameter_string", Builtin_NotBuilt, 1, 0);
    Builtin_Register("environment_get_variable", Builtin_NotBuilt, 1, 0);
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
    Builtin_Register("http_post_string", Builtin_NotBuilt, 2, 0);
    Builtin_Register("http_get", Builtin_NotBuilt, 1, 0);
    Builtin_Register("http_get_file", Builtin_NotBuilt, 2, 0);
    Builtin_Register("http_request", Builtin_NotBuilt, 4, 0);
    Builtin_Register("http_get_request_crossorigin", Builtin_NotBuilt, 0, 0);
    Builtin_Register("http_set_request_crossorigin", Builtin_NotBuilt, 1, 0);
    Builtin_Register("json_encode", F_JsonEncode, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("json_decode", F_JsonDecode, 1, 0);
    Builtin_Register("json_stringify", F_JsonStringify, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("json_parse", F_JsonParse, 1, 0);
    Builtin_Register("zip_unzip", F_ZipUnzip, 2, 0);
    Builtin_Register("load_csv", Builtin_NotBuilt, 1, 0);
}
