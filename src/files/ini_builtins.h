// The script side of INI files: one current INI file at a time, read and changed in memory and
// written into the save area when it is closed or flushed. The ini_* built-ins are registered with
// the File group; compiled game code calls the direct forms below with plain arguments.
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;
class IniFile;

// Direct forms: Ini_Open and Ini_OpenFromString as ini_open and ini_open_from_string, Ini_ReadReal
// as ini_read_real (the default when the key is absent), Ini_WriteReal as ini_write_real.
void Ini_Open(const char* name);
void Ini_OpenFromString(const char* text);
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
void Ini_WriteReal(const char* section, const char* key, double value);

// The current INI file, or null.
IniFile* Ini_Current();
// Drops the current INI file without writing it (shutdown: an INI file never closed is never written).
void Ini_FreeCurrent();

void F_IniOpenFromString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniClose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
