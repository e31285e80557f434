// Splitting file names as scripts see them: both '\' and '/' separate directories, a drive is a
// letter and a colon at the start. filename_dir and filename_path look a bare name up in the save
// area, then the game directory, and answer with the directory it was found in.
#pragma once

#include <string>
#include <string_view>

// The text after the last separator; the whole text when there is none.
std::string Filename_Name(std::string_view path);
// From the last '.' to the end, dot included (that '.' may lie in a directory step); empty without.
std::string Filename_Ext(std::string_view path);
// "C:" for a path starting with a drive, else empty.
std::string Filename_Drive(std::string_view path);
// The text before the last separator; for a bare name the directory of the file it names (empty
// when it exists nowhere). One trailing separator is removed from a result longer than one
// character.
std::string Filename_Dir(std::string_view path);
// The text up to and including the last separator; for a bare name the directory of the file it
// names and a backslash (empty when it exists nowhere).
std::string Filename_Path(std::string_view path);
// The path up to its last '.' followed by the extension as given; a path without '.' gets a '.'
// before an extension that lacks one.
std::string Filename_ChangeExt(std::string_view path, std::string_view extension);
