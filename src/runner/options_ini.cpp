/*
 * Turns a game's options.ini into runner settings. OptionsIni_LoadForGame derives the path, opens
 * the document into g_document and passes it to OptionsIni_Read, which makes the native calls and
 * sets the sleep margin before it looks at the DEFAULT switches. The native call must be installed
 * before the load, because it is used during the read.
 */
#include "runner/options_ini.h"

#include <optional>

#include "core/base/console.h"
#include "files/load_save.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"

namespace {

PreGraphicsInitCall g_preGraphicsInit = nullptr;
std::optional<IniFile> g_document;

// With duplicate keys the first one stored in the section wins. The result points into the
// section, so it lives only as long as the document.
const IniKey* FindInSection(const IniSection& section, std::string_view key) {
    for (const IniKey& entry : section.keys) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

}  // namespace

void OptionsIni_SetPreGraphicsInitCall(PreGraphicsInitCall call) {
    g_preGraphicsInit = call;
}

void OptionsIni_ReadWindows(const IniFile& ini) {
    // The document keeps its sections newest first; file order is the reverse.
    const auto& sections = ini.Sections();
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        const IniKey* file = FindInSection(*it, "PreGraphicsInitFile");
        // An argument without a file name in the same section does nothing.
        if (file == nullptr) continue;
        const IniKey* arg = FindInSection(*it, "PreGraphicsInitArg");
        const char* argument = arg != nullptr ? arg->value.c_str() : "";
        if (g_preGraphicsInit != nullptr) {
            g_preGraphicsInit(file->value.c_str(), argument);
        } else {
            DebugConsole().Output("PreGraphicsInitFile %s: no native library support\n", file->value.c_str());
        }
    }
    // A margin given on the command line wins over the one in the file.
    if (!Runner_Settings().sleepMarginGiven) {
        if (const IniKey* margin = ini.FindKey("Windows", "SleepMargin")) {
            const int value = Runner_TextToInt(margin->value.c_str());
            Platform_SetSleepMargin(value < 0 ? 0 : value);
        }
    }
    // "VertexBufferMethod" and "AlternateSyncMethod" are read and have no effect.
}

void OptionsIni_Read(const IniFile& ini) {
    OptionsIni_ReadWindows(ini);
    RunnerSettings& settings = Runner_Settings();
    if (const IniKey* debug = ini.FindKey("DEFAULT", "Debug")) {
        settings.debug = Runner_TextToInt(debug->value.c_str()) != 0;
        // Debug=0 clears only the debug flag; the overlay flags and the assert handler keep what
        // they had.
        if (settings.debug) {
            settings.debugOverlayFlags = 2;
            settings.physicsAssertHandler = true;
        }
    }
    if (const IniKey* trace = ini.FindKey("DEFAULT", "Trace")) {
        settings.trace = Runner_TextToInt(trace->value.c_str()) != 0;
    }
    // The orientation keys of "DEFAULT" are read and have no effect.
}

bool OptionsIni_LoadForGame(const std::string& gameFilePath) {
    size_t separator = gameFilePath.find_last_of('/');
    // A backslash counts only when the path has no slash at all: "a/b\c.win" is cut at the slash
    // and gives "a/options.ini".
    if (separator == std::string::npos) separator = gameFilePath.find_last_of('\\');
    if (separator == std::string::npos) return false;
    const std::string name = gameFilePath.substr(0, separator) + "/options.ini";
    DebugConsole().Output("Checking if INIFile exists at %s\n", name.c_str());
    if (!File_IsPlainFile(LoadSave_FullPath(name).c_str())) return false;
    DebugConsole().Output("INIFile %s Exists, loading....\n", name.c_str());
    // Loading again destroys the earlier document, so pointers taken from OptionsIni_Document or
    // its keys must not be kept across this call.
    g_document.emplace(name, true);
    OptionsIni_Read(*g_document);
    return true;
}

const IniFile* OptionsIni_Document() {
    return g_document.has_value() ? &*g_document : nullptr;
}

void OptionsIni_Close() {
    g_document.reset();
}
