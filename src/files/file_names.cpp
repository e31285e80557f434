/*
 * Splits paths as plain text, cutting at the last separator or the last dot. The directory and
 * path functions also touch the disk: a name with no separator goes through DirectoryOfFound,
 * which asks File_LocateForReading where the file is. Nothing is kept between calls, so the answer
 * for a bare name can change as files come and go.
 */
#include "files/file_names.h"

#include "files/file_handles.h"

namespace {

size_t LastSeparator(std::string_view path) {
    return path.find_last_of("\\/");
}

// The directory of the file a bare name stands for: its mapped path without the last step; empty
// when the file exists nowhere.
std::string DirectoryOfFound(std::string_view name) {
    // With false, a file found nowhere gives an empty text, which has no separator and so yields
    // an empty directory.
    const std::string found = File_LocateForReading(std::string(name).c_str(), false);
    const size_t cut = LastSeparator(found);
    return cut == std::string::npos ? std::string() : found.substr(0, cut);
}

}  // namespace

std::string Filename_Name(std::string_view path) {
    const size_t cut = LastSeparator(path);
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string Filename_Ext(std::string_view path) {
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string Filename_Drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' ? std::string(path.substr(0, 2)) : std::string();
}

std::string Filename_Dir(std::string_view path) {
    const size_t cut = LastSeparator(path);
    std::string dir = cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
    if (dir.empty()) {
        if (path.empty()) return {};
        dir = DirectoryOfFound(path);
    }
    // Doubled separators leave one here: "a//b" is cut to "a/" and then becomes "a", while the "/"
    // from "//b" stays.
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::string Filename_Path(std::string_view path) {
    if (path.empty()) return {};
    const size_t cut = LastSeparator(path);
    std::string result;
    if (cut != std::string_view::npos) {
        result = std::string(path.substr(0, cut + 1));
    } else {
        result = DirectoryOfFound(path);
        // This return also protects the back() call below, which is undefined on an empty string.
        if (result.empty()) return {};
    }
    if (result.back() != '\\' && result.back() != '/') result.push_back('\\');
    return result;
}

std::string Filename_ChangeExt(std::string_view path, std::string_view extension) {
    const size_t dot = path.rfind('.');
    // The extension is appended untouched here: "save.dat" with ".bak" gives "save.bak", but with
    // "bak" it gives "savebak".
    if (dot != std::string_view::npos) return std::string(path.substr(0, dot)).append(extension);
    std::string result(path);
    if (!extension.empty() && extension.front() != '.') result.push_back('.');
    return result.append(extension);
}
