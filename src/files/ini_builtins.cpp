/*
 * Holds the one INI document that scripts work on and carries out the ini_* operations against it.
 * Opening a document closes the previous one, which writes its changes; reads, writes and
 * deletions then act on memory until the next close or flush. Both the direct forms and the
 * built-ins go through CurrentOrRaise, which raises a script error when nothing is open, and the
 * caller then leaves without touching a document. Real numbers are stored as text and parsed again
 * when read.
 */
#include "files/ini_builtins.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "files/ini_file.h"

namespace {

// Empty while no document is open. A pointer taken from it is valid only until the next open,
// close or Ini_FreeCurrent.
std::optional<IniFile> g_current;

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

// The current INI file, or the error and null.
IniFile* CurrentOrRaise(const char* message) {
    if (!g_current.has_value()) {
        Error_Raise("%s", message);
        return nullptr;
    }
    return &*g_current;
}

// Flushes (writing when changed) and drops the current INI file; its text.
std::string CloseCurrent() {
    if (!g_current.has_value()) return {};
    // The text must be built before the reset, which destroys the sections and keys.
    std::string text = g_current->Flush();
    g_current.reset();
    return text;
}

// "%f" keeps six decimals: 0.1 becomes "0.100000" and 0.0000001 becomes "0.000000". The longest
// finite double needs 318 bytes with sign and terminator, so the buffer is large enough.
std::string RealText(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The fallback stands in for an absent key only. A key whose text does not parse gives 0, even
// with a fallback of 5.
double ParsedReal(const IniKey* key, double fallback) {
    if (key == nullptr) return fallback;
    double value = 0.0;
    return Text_ParseNumber(key->value.c_str(), &value) ? value : 0.0;
}

// The old content of the result is released before the bool overwrites it, as a counted value
// would otherwise keep its reference.
void SetBool(RValue& result, bool value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromBool(result, value ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- direct forms

void Ini_Open(const char* name) {
    // Returns before the close, so a null or empty name leaves the current document open and
    // unwritten.
    if (name == nullptr || name[0] == '\0') return;
    // Closing comes first so that reopening the same name reads back the values just written.
    CloseCurrent();
    g_current.emplace(name, false);
}

void Ini_OpenFromString(const char* text) {
    CloseCurrent();
    // The document has no name, so closing it hands its text to the script without writing a file.
    g_current = IniFile::OpenFromText(text != nullptr ? text : "");
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue) {
    IniFile* ini = CurrentOrRaise(kReadError);
    // With no document open the result is 0, not the caller's default.
    if (ini == nullptr) return 0.0;
    return ParsedReal(ini->FindKey(section != nullptr ? section : "", key != nullptr ? key : ""), defaultValue);
}

void Ini_WriteReal(const char* section, const char* key, double value) {
    IniFile* ini = CurrentOrRaise(kWriteError);
    if (ini == nullptr) return;
    ini->SetValue(section != nullptr ? section : "", key != nullptr ? key : "", RealText(value).c_str());
}

IniFile* Ini_Current() {
    return g_current.has_value() ? &*g_current : nullptr;
}

void Ini_FreeCurrent() {
    g_current.reset();
}

// ---------------------------------------------------------------- built-ins

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Ini_OpenFromString(Arg_GetString(args, 0));
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Ini_Open(Arg_GetString(args, 0));
}

// The script receives the whole document as text, or an empty text when nothing was open.
void F_IniClose(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignText(result, CloseCurrent().c_str());
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IniFile* ini = CurrentOrRaise(kReadError);
    if (ini == nullptr) return;
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    if (const IniKey* found = ini->FindKey(section, key)) {
        RValue_AssignText(result, found->value.c_str());
        return;
    }
    // The default is converted to text only when the key is missing, so it need not be a string.
    TextBuilder text;
    RValue_AppendText(&text, args[2]);
    RValue_AssignText(result, TextBuilder_Text(&text));
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The arguments are converted before the check for an open document, the reverse of
    // F_IniReadString.
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    const double fallback = Arg_GetReal(args, 2);
    IniFile* ini = CurrentOrRaise(kReadError);
    if (ini == nullptr) return;
    RValue_AssignReal(result, ParsedReal(ini->FindKey(section, key), fallback));
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    const std::string value = Arg_GetString(args, 2);
    if (IniFile* ini = CurrentOrRaise(kWriteError)) ini->SetValue(section, key, value.c_str());
}

void F_IniWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    const double value = Arg_GetReal(args, 2);
    // SetValue copies the text, so the temporary string from RealText may end with this statement.
    if (IniFile* ini = CurrentOrRaise(kWriteError)) ini->SetValue(section, key, RealText(value).c_str());
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    // A key with an empty value still counts as existing. The result is left untouched when no
    // document is open.
    if (IniFile* ini = CurrentOrRaise(kReadError)) SetBool(result, ini->FindKey(section, key) != nullptr);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    // A section whose keys have all been deleted still exists, since deleting a key leaves its
    // section in place.
    if (IniFile* ini = CurrentOrRaise(kReadError)) SetBool(result, ini->FindSection(section) != nullptr);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    const std::string key = Arg_GetString(args, 1);
    // A missing key or section is passed over silently and does not mark the document changed.
    if (IniFile* ini = CurrentOrRaise(kChangeError)) ini->DeleteKey(section, key);
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string section = Arg_GetString(args, 0);
    // Removes one section. If the name occurred twice in the file, the earlier occurrence is what
    // later lookups find.
    if (IniFile* ini = CurrentOrRaise(kChangeError)) ini->DeleteSection(section);
}
