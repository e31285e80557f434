// Extension_Main: extension packages, named bundles, declared in the game data file's "EXTN" chunk,
// of extension files (native libraries or script files), the functions those files export to
// scripts, and named options.
//
// Code loading reads the chunk (Extension_LoadPackages) and binds the native files at once
// (Extension_InitNative): every function of a library is defined as a DLL function and the
// library's initialisation export receives the runner-interface table. The files' initialisation
// functions run when the game starts, their finalisation functions when it ends. Scripts and
// compiled code reach extension functions through function ids from 500000 (the built-in registry
// answers 500000 + id for a name) and read package options through the extension built-ins.
//
// Extension ids lie in 0..65535; a negative id is never bound. The package table lives until
// Extension_FreeAll (the end of each game); defined DLL functions and loaded libraries live for the
// whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extension/extension_class.h"
#include "core/runtime/rvalue.h"

class CInstance;
struct QPRunnerInterface;

constexpr int32_t EXTENSION_ID_LIMIT = 65535;

// ---- the chunk ----

// Reads the chunk body at payloadOffset (payloadSize bytes) of the whole image into a new package
// table without touching the current one. Offsets are absolute within the image; counts, offsets and
// texts are checked against it. False with *error naming what was wrong and where.
struct ExtensionTable {
    std::vector<std::unique_ptr<CExtensionPackage>> packages;  // null: the record offset was 0
};
bool Extension_ParsePackages(const uint8_t* image, size_t imageSize, uint32_t payloadOffset, uint32_t payloadSize,
                             ExtensionTable* table, std::string* error);
// Parses the chunk and makes its packages the current table (the old one is freed). False, leaving
// the current table as it was, on a malformed chunk.
bool Extension_LoadPackages(const uint8_t* image, size_t imageSize, uint32_t payloadOffset, uint32_t payloadSize,
                            std::string* error);
// Defines the functions of every native file (packages of the engine maker and script files
// skipped) and calls each library's initialisation export with a filled runner-interface table.
void Extension_InitNative();
// Frees the package table and the function tables (end of a game).
void Extension_FreeAll();

// ---- the table ----

int32_t Extension_PackageCount();
// The package at an index; null for an empty position or an index out of range.
CExtensionPackage* Extension_GetPackage(int32_t index);
// Index of the first package whose name equals the text exactly, -1 when none.
int32_t Extension_FindPackage(const char* name);
// The id of the first package's function of that exact name whose id is not negative, -1 when none
// (the engine maker's packages included).
int32_t Extension_FindFunction(const char* name);
// The highest id among the functions of packages not made by the engine maker (0 when none).
int32_t Extension_MaxId();
// The binding of an id: 0 a bound library function, -1 nothing to call; its DLL function index.
int32_t Extension_KindOf(int32_t id);
int32_t Extension_DllIndexOf(int32_t id);

// ---- running ----

// Runs every file's initialisation function at game start: the script "cvx_Script_" + name when it
// exists, else the package's function of that name through its library. A failing script or a name
// found nowhere ("Could not locate initialization function %s") is reported through the error path
// and stops with false.
bool Extension_RunInitialisers();
// The same at game end with the finalisation functions ("Could not locate finalization function %s").
bool Extension_RunFinalisers();
// Calls a bound extension function: false when the id is outside 0..max id or not bound.
bool Extension_CallByIndex(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                           RValue& result);
// Compiled code's call (the id with 500000 already taken off): a bound entry calls its DLL function;
// anything else leaves the result as it is.
void Extension_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue& result);

// ---- options ----

// The option count, -1 for an invalid index.
int32_t Extension_GetOptionCount(int32_t package);
// A new array of the option names; undefined for an invalid index.
void Extension_GetOptionNames(int32_t package, RValue& out);
// The option's value by type (0 bool: "True" only is true; 1 number: the text read as a
// single-precision float; 2 text); undefined for an invalid index, a missing option or another type.
void Extension_GetOptionValue(int32_t package, const char* option, RValue& out);
// A new plain struct of every option's value; undefined for an invalid index.
void Extension_GetOptions(int32_t package, RValue& out);
// The same by package name.
void Extension_FindOptionValue(RValue& out, const char* package, const char* option);
// The value's number (a bool reads 1 or 0; 0 when there is no such option).
double Extension_FindOptionReal(const char* package, const char* option);
// The value as a text, valid for the rest of the game (kept per option); a value that is not a
// string raises the string conversion's type error.
const char* Extension_FindOptionString(const char* package, const char* option);

// ---- the runner-interface table ----

// The runner fills tables (it sees every subsystem); installed at start-up. Without a filler the
// table handed to libraries is all null.
using ExtensionInterfaceFiller = void (*)(QPRunnerInterface* table);
void Extension_SetInterfaceFiller(ExtensionInterfaceFiller filler);
void Extension_FillInterface(QPRunnerInterface* table);
