// Support_DLLM: functions of native libraries that scripts and extension packages call: defining a function from a
// library name, an entry-point name and an argument signature; loading the library; resolving the
// entry point; explaining a failed load; and calling it with arguments converted from script values.
//
// Libraries load only from the program directory (the game's directory): a library name is relative,
// holds no ".." step and is joined to that directory before the loader sees it, so the loader never
// searches and a file placed in the save area or elsewhere can never stand in for a game's library.
// The current directory is never changed; a library finds its own dependencies through its RUNPATH.
//
// Every failure answers a plain value (-1 for a definition, null for a load or look-up, real 0 for
// a call) and prints at most one line on a console; nothing here raises a script error.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/rvalue.h"

class CInstance;

constexpr int32_t DLL_MAX_ARGUMENTS = 16;

// How an entry point was found, which decides how it is called.
enum DllCallForm : int32_t {
    DLL_CALL_PLAIN = 0,    // its own (C-linkage) name: numbers and texts passed natively
    DLL_CALL_BUILTIN = 2,  // the C++ name of a function with the built-in signature
};

// One defined function; its index in the table is the number external_define answers.
struct DLL_RFunction {
    std::string path;        // the library's full path: the key under which libraries are shared
    void* module = nullptr;  // null once the library was freed
    std::string symbolName;  // the entry-point name as requested
    void* entry = nullptr;
    int32_t callForm = DLL_CALL_PLAIN;
    int32_t argCount = 0;                       // 0 to 16
    int32_t argIsText[DLL_MAX_ARGUMENTS] = {};  // nonzero: argument i is a text (or pointer)
    int32_t resultIsText = 0;                   // nonzero: the entry returns a text
};

// Defines a function: more than 16 arguments, or a text among more than 4, is refused with a line on
// the error console. The library is loaded (shared with earlier definitions); an entry already
// defined from the same library answers its old index, with the new signature. An entry point
// whose name contains "RegisterCallbacks" is called at once with four runner routines (post an
// async map event, make a ds_map from triples, add a real, add a text). -1 on failure.
int32_t DLL_Define(const char* library, const char* entry, int32_t argCount, const int32_t* argIsText,
                   bool resultIsText);
// Calls a defined function. The result is real 0 first and stays so for an unknown index, a freed
// library, an argument count other than the definition's (plain form), or with calls stubbed;
// otherwise it becomes the entry's double, or a new string (without text for a null pointer).
void DLL_Call(CInstance* self, CInstance* other, int32_t index, int32_t argc, RValue* args, RValue& result);
// The record at an index, null at or past the end of the table.
DLL_RFunction* DLL_GetFunction(int32_t index);
int32_t DLL_Count();
// Frees the library that a name (as given to DLL_Define) or a full path names, once; its functions
// stay defined and answer real 0 from now on.
void DLL_Free(const char* library);

// Loads a library by name: resolved into the program directory; with reuse, a library an earlier
// definition loaded from the same path is answered. When the file does not load and its base name
// has a '.', the variants "lib%s.so", "%s_x64.so", "lib%s_x64.so", "%s_arm.so", "lib%s_arm.so",
// "%s_arm64.so", "lib%s_arm64.so" of the name up to its first '.' are tried beside it. On failure
// the output console gets one line with the loader's message and the file's diagnosis. The full
// path goes to pathOut (when given) even on failure; it is empty for a refused name.
void* DLL_LoadLibrary(const char* name, const char* functionName, bool reuse, std::string* pathOut);
// The entry point under its own name (form 0), else under the C++ name of a function with the
// built-in signature (form 2); null when neither exists, with a line on the output console when
// argument flags were given.
void* DLL_FindSymbol(void* library, const char* path, const char* entry, int32_t* callForm, int32_t argCount,
                     const int32_t* argIsText);
// Why a file is no loadable library for this game (empty when nothing is wrong with its header).
std::string DLL_DiagnoseFile(const char* path);
// The name of an ELF machine code ("Unknown" for codes not listed).
const char* DLL_MachineName(uint32_t machine);

// The pre-graphics call: for each name of a '|'-separated list in order, the first whose file exists
// in the program directory is loaded and its entry called with the argument text. None existing:
// "Failed to initialized extension, tried files: %s." on the error console.
void DLL_CallFirstAvailable(const char* libraries, const char* entry, const char* argument);
// Loads the library (no reuse) and calls the entry with one text argument: 0 when it was found and
// called, else -1. The library stays loaded.
int32_t DLL_LoadAndCall(const char* library, const char* entry, const char* argument);

// ---- settings the runner installs at start-up ----

// The program directory (with a trailing '/') that library names resolve against.
using DllDirectoryFn = std::string (*)();
void DLL_SetProgramDirectorySource(DllDirectoryFn source);
// The full path of a library name in the program directory; false with the reason for an empty or
// absolute name, a name with a ".." step, or no program directory.
bool DLL_ResolveName(const char* name, std::string* path, std::string* reason);
// -ext: every call of a plain-form function answers real 0 without calling it.
void DLL_SetCallsStubbed(bool stubbed);
