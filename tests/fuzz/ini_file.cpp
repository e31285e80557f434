// Fuzzes the INI document parser with any text, then edits the document and parses its written
// form again. The document is unnamed, so nothing is ever written to disk.
//
// Checked besides "no crash": every section and key the parser found can be looked up by name,
// and the written text of a document parses back to the same number of sections (a section name
// never holds ']', which is what ends it).
#include "files/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_ini_file: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::OpenFromText(text);
    Check(!ini.Name().has_value() && !ini.Changed(), "a parsed text is named or changed");

    for (const IniSection& section : ini.Sections()) {
        Check(section.name.find(']') == std::string::npos, "section name holds ']'");
        Check(ini.FindSection(section.name) != nullptr, "section not found by its name");
        for (const IniKey& key : section.keys) {
            // Lookups see the first section of a name only, so a key of a later twin may be hidden.
            if (ini.FindSection(section.name) == &section) {
                Check(ini.FindKey(section.name, key.key) != nullptr, "key not found by its name");
            }
        }
    }

    // Edits named by the first section found, and by a key name taken from the input. Values set in
    // "SYSTEM_COMMAND" are commands, never stored, so that section is left to the parser.
    std::string section = ini.Sections().empty() ? std::string("s") : ini.Sections().front().name;
    if (section == "SYSTEM_COMMAND") section = "s";
    const std::string name(text.substr(0, text.size() < 8 ? text.size() : 8));
    ini.SetValue(section, name, "value");
    const IniKey* set = ini.FindKey(section, name);
    Check(set != nullptr && set->value == "value", "a value set is not found");
    ini.SetValue("new section", "key", nullptr);
    Check(ini.FindKey("new section", "key") != nullptr, "a key set in a new section is not found");
    Check(ini.DeleteKey(section, name), "a key just set cannot be deleted");

    const std::string written = ini.Flush();
    const IniFile again = IniFile::OpenFromText(written);
    Check(again.Sections().size() == ini.Sections().size(), "written text parses to other sections");

    ini.DeleteSection("new section");
    ini.FreeAll();
    Check(ini.Sections().empty(), "sections left after FreeAll");
    return 0;
}
