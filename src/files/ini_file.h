// INI documents: the parser and writer of the games' settings files and of the runner's
// "options.ini".
//
// Sections and keys are kept newest first, as parsing puts each one at the front of its list: a
// name that occurs twice is found at its last occurrence in the file, and a document read and
// written back lists its sections and keys in reverse order. Names are byte strings compared
// exactly (case-sensitive). Values are written between double quotes and never escaped.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>

struct IniKey {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::list<IniKey> keys;  // newest first
};

class IniFile {
public:
    // An empty document without a name; it is never written.
    IniFile() = default;
    // Opens a named document. Normally the file is read from the save area when it is there, else
    // from the game directory; with readNow (the runner's options file) it is read from the game
    // directory only. A file found nowhere gives an empty document that keeps its name, so a
    // flush creates the file in the save area.
    IniFile(std::string_view name, bool readNow);

    // A document without a name, parsed from text; never written to disk.
    static IniFile OpenFromText(std::string_view text);

    // Parses the raw text held by the document into its lists and frees the text.
    void Parse();

    const IniSection* FindSection(std::string_view name) const;
    // Looks in the first section of that name only.
    const IniKey* FindKey(std::string_view section, std::string_view key) const;

    // Sets a value (null value: empty text), marking the document changed. The section
    // "SYSTEM_COMMAND" is a command channel: key "INI_FILE_FLUSH" with value "NOW" flushes at once.
    void SetValue(std::string_view section, std::string_view key, const char* value);
    // Remove the first matching key / section; true (and changed) when something was removed.
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    // Builds the document's text; when changed and named, writes it into the save area and
    // clears the changed mark. Returns the text in every case.
    std::string Flush();
    // Drops every section and key.
    void FreeAll();

    const std::list<IniSection>& Sections() const { return m_sections; }
    bool Changed() const { return m_changed; }
    const std::optional<std::string>& Name() const { return m_name; }

    static bool IsBlank(char c);

private:
    enum class KeyResult { Parsed, Dropped, None, End };

    void SkipBlanks();
    bool ParseSection();
    KeyResult ParseKey(std::string& key, std::string& value);
    IniSection* FindSectionMutable(std::string_view name);

    std::optional<std::string> m_name;
    std::string m_data;
    size_t m_position = 0;
    int m_line = 0;
    std::list<IniSection> m_sections;  // newest first
    bool m_changed = false;
};
