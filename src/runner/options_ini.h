// The runner's "options.ini" beside the game data file: pre-graphics native initialisation, the
// sleep margin, and the DEFAULT section's Debug and Trace switches.
#pragma once

#include <string>

#include "files/ini_file.h"

// Loads the native library a "PreGraphicsInitFile" value names and calls its export
// "PreGraphicsInitialisation" with the argument text. The native library layer installs it.
using PreGraphicsInitCall = void (*)(const char* library, const char* argument);
void OptionsIni_SetPreGraphicsInitCall(PreGraphicsInitCall call);

// For every section, in file order, holding "PreGraphicsInitFile": the pre-graphics call with
// that section's "PreGraphicsInitArg" (empty when absent). Then, unless -sleepmargin was given,
// "Windows"/"SleepMargin" sets the sleep margin (negative values count as 0).
void OptionsIni_ReadWindows(const IniFile& ini);
// OptionsIni_ReadWindows, then "DEFAULT"/"Debug" and "DEFAULT"/"Trace". Missing keys leave the
// settings unchanged.
void OptionsIni_Read(const IniFile& ini);

// Finds "options.ini" beside the game data file (the game file path up to its last '/', else its
// last '\\', then "/options.ini"; nothing when the path has neither), opens it when it is a
// plain file and applies it with OptionsIni_Read. The game file must be recorded with
// LoadSave_SetGameFile first: the file is read through the game directory's sandbox rules. The document stays
// open for the run. Returns whether a file was read.
bool OptionsIni_LoadForGame(const std::string& gameFilePath);
// The open "options.ini" document, or null.
const IniFile* OptionsIni_Document();
// Closes the document (between two runs in one process).
void OptionsIni_Close();
