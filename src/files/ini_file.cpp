/*
 * Parses INI text into lists of sections and keys, looks up and edits them, and turns them back
 * into text. A constructor or OpenFromText fills m_data and calls Parse, which walks it with the
 * shared cursor m_position through ParseSection and ParseKey and then frees it. After that only
 * the lists matter. Edits set m_changed, and Flush writes to disk only when that mark is set and
 * the document has a name.
 */
#include "files/ini_file.h"

#include <cstring>

#include "core/base/memory_manager.h"
#include "files/load_save.h"

namespace {

// Takes ownership of the block: the bytes are copied and the block is freed here, so callers must
// not use it afterwards.
std::string TakeBlock(uint8_t* block, size_t size) {
    if (block == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(block), size);
    MemoryManager_Deallocate(block);
    return text;
}

}  // namespace

// Reading does not set m_changed, so a document opened and flushed without an edit writes nothing.
IniFile::IniFile(std::string_view name, bool readNow) : m_name(std::string(name)) {
    const std::string path(name);
    size_t size = 0;
    uint8_t* block = nullptr;
    if (!readNow && LoadSave_SaveFileExists(path.c_str())) {
        block = LoadSave_ReadSaveFile(path.c_str(), &size);
    } else {
        block = LoadSave_ReadBundleFile(path.c_str(), &size);
    }
    m_data = TakeBlock(block, size);
    Parse();
}

IniFile IniFile::OpenFromText(std::string_view text) {
    IniFile file;
    file.m_data = std::string(text);
    file.Parse();
    return file;
}

// The comment starters count as blanks so that SkipBlanks can pass over spaces, line ends and
// whole comments in one loop.
bool IniFile::IsBlank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

// Advances the cursor to the next meaningful character and raises m_line for line ends and
// comments. m_line is no exact line number: a comment ended by CR LF adds two. ParseKey only tests
// whether it moved.
void IniFile::SkipBlanks() {
    const size_t size = m_data.size();
    if (m_position >= size || !IsBlank(m_data[m_position])) return;
    while (m_position < size && IsBlank(m_data[m_position])) {
        const char c = m_data[m_position];
        if (c == '#' || c == ';') {
            while (m_position < size && m_data[m_position] != '\r' && m_data[m_position] != '\n') {
                ++m_position;
            }
            if (m_position < size) ++m_position;
            ++m_line;
        } else {
            if (c == '\n') ++m_line;
            ++m_position;
        }
    }
}

// Leading comments are skipped before the search, so a '[' inside them does not open a section.
// Other text before the next '[' is ignored.
bool IniFile::ParseSection() {
    SkipBlanks();
    const size_t open = m_data.find('[', m_position);
    if (open == std::string::npos) {
        // Moving the cursor to the end stops the loop in Parse as well.
        m_position = m_data.size();
        return false;
    }
    const size_t close = m_data.find(']', open + 1);
    if (close == std::string::npos) {
        m_position = m_data.size();
        return false;
    }
    m_sections.push_front(IniSection{m_data.substr(open + 1, close - open - 1), {}});
    m_position = close + 1;
    return true;
}

// Reads one entry at the cursor. None means a '[' or the end of the data, End means no '=' is
// left, and Dropped means an entry without a value on its line. The value is set only for Parsed.
IniFile::KeyResult IniFile::ParseKey(std::string& key, std::string& value) {
    const size_t size = m_data.size();
    SkipBlanks();
    if (m_position >= size || m_data[m_position] == '[') return KeyResult::None;

    const size_t equals = m_data.find('=', m_position);
    if (equals == std::string::npos) {
        m_position = size;
        return KeyResult::End;
    }
    // Trims blanks before the '=', so "speed = 5" gives the key "speed".
    size_t keyEnd = equals;
    while (keyEnd > m_position && IsBlank(m_data[keyEnd - 1])) --keyEnd;
    key = m_data.substr(m_position, keyEnd - m_position);

    m_position = equals + 1;
    const int lineBefore = m_line;
    SkipBlanks();
    // In "a=" followed by a line "b=1", skipping blanks runs on to "b", so "a" is dropped and the
    // cursor already stands at the next entry. A comment right after the '=' drops the key too.
    // Flush writes empty values as a pair of quotes, so they do not meet this case.
    if (m_line != lineBefore) return KeyResult::Dropped;
    if (m_position >= size) {
        value.clear();
        return KeyResult::Parsed;
    }

    const char first = m_data[m_position];
    // A quoted value runs to the same quote character or the line end, so it may hold ';', '#' and
    // the other kind of quote. Anything after the closing quote is ignored: a="x;y" z gives x;y.
    if (first == '"' || first == '\'') {
        const size_t start = m_position + 1;
        size_t i = start;
        while (i < size && m_data[i] != first && m_data[i] != '\r' && m_data[i] != '\n') ++i;
        value = m_data.substr(start, i - start);
        if (i < size && m_data[i] == first) {
            ++i;
            while (i < size && m_data[i] != '\r' && m_data[i] != '\n') ++i;
        }
        m_position = i;
        return KeyResult::Parsed;
    }

    size_t i = m_position;
    // Without quotes a comment starter ends the value: "a=10 ;max" gives "10" once the trailing
    // space is trimmed.
    while (i < size && m_data[i] != '\r' && m_data[i] != '\n' && m_data[i] != ';' && m_data[i] != '#') {
        ++i;
    }
    size_t end = i;
    while (end > m_position && (m_data[end - 1] == ' ' || m_data[end - 1] == '\t')) --end;
    value = m_data.substr(m_position, end - m_position);
    m_position = i;
    return KeyResult::Parsed;
}

void IniFile::Parse() {
    m_position = 0;
    m_line = 0;
    // Skips a UTF-8 byte order mark. It is not a blank, so SkipBlanks would otherwise stop at it
    // and leave a comment behind it unskipped.
    if (m_data.size() >= 3 && static_cast<unsigned char>(m_data[0]) == 0xEF &&
        static_cast<unsigned char>(m_data[1]) == 0xBB && static_cast<unsigned char>(m_data[2]) == 0xBF) {
        m_position = 3;
    }
    if (ParseSection()) {
        // Stays valid while sections are added, because std::list does not move its elements. It
        // must be set again after each ParseSection so that keys go to the newest section.
        IniSection* current = &m_sections.front();
        while (m_position < m_data.size()) {
            std::string key;
            std::string value;
            const KeyResult result = ParseKey(key, value);
            if (result == KeyResult::Parsed) {
                current->keys.push_front(IniKey{std::move(key), std::move(value)});
            } else if (result == KeyResult::Dropped) {
                // The cursor has already passed the '=', so the loop still moves forward.
                continue;
            } else if (result == KeyResult::None && m_position < m_data.size() && m_data[m_position] == '[') {
                if (!ParseSection()) break;
                current = &m_sections.front();
            } else {
                // Reached when no '=' is left or the data has ended.
                break;
            }
        }
    }
    m_data.clear();
    m_data.shrink_to_fit();
    m_position = 0;
}

IniSection* IniFile::FindSectionMutable(std::string_view name) {
    for (IniSection& section : m_sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

const IniSection* IniFile::FindSection(std::string_view name) const {
    for (const IniSection& section : m_sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

const IniKey* IniFile::FindKey(std::string_view section, std::string_view key) const {
    const IniSection* found = FindSection(section);
    if (found == nullptr) return nullptr;
    for (const IniKey& entry : found->keys) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

void IniFile::SetValue(std::string_view section, std::string_view key, const char* value) {
    // Set before the command check, so a flush command writes a named document even if nothing
    // else was edited. Storing an equal value marks it too.
    m_changed = true;
    if (section == "SYSTEM_COMMAND") {
        if (key == "INI_FILE_FLUSH" && value != nullptr && std::strcmp(value, "NOW") == 0) Flush();
        // Nothing under this section name is ever stored, whether or not the key is a known
        // command.
        return;
    }
    const char* text = value != nullptr ? value : "";
    IniSection* found = FindSectionMutable(section);
    if (found != nullptr) {
        for (IniKey& entry : found->keys) {
            if (entry.key == key) {
                // An existing key keeps its position in the list; only new keys and sections go to
                // the front.
                entry.value = text;
                return;
            }
        }
    } else {
        m_sections.push_front(IniSection{std::string(section), {}});
        found = &m_sections.front();
    }
    found->keys.push_front(IniKey{std::string(key), text});
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    IniSection* found = FindSectionMutable(section);
    if (found == nullptr) return false;
    for (auto it = found->keys.begin(); it != found->keys.end(); ++it) {
        if (it->key == key) {
            // Erasing invalidates the iterator, so the loop must be left at once. An older key of
            // the same name, if there is one, becomes visible to FindKey.
            found->keys.erase(it);
            m_changed = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(std::string_view section) {
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (it->name == section) {
            m_sections.erase(it);
            m_changed = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Flush() {
    size_t length = 0;
    for (const IniSection& section : m_sections) {
        // The 4 covers the brackets and CR LF, and the 5 below covers '=', two quotes and CR LF.
        // Section "a" with b="c" takes 5 + 7 = 12 bytes.
        length += section.name.size() + 4;
        for (const IniKey& entry : section.keys) length += entry.key.size() + entry.value.size() + 5;
    }
    std::string text;
    text.reserve(length);
    for (const IniSection& section : m_sections) {
        text += '[';
        text += section.name;
        text += "]\r\n";
        for (const IniKey& entry : section.keys) {
            text += entry.key;
            text += "=\"";
            text += entry.value;
            text += "\"\r\n";
        }
    }
    // A document without a name keeps its changed mark, as there is nowhere to write it.
    if (m_changed && m_name.has_value()) {
        LoadSave_WriteSaveFile(m_name->c_str(), text.data(), text.size());
        m_changed = false;
    }
    return text;
}

// Leaves the name and the changed mark alone, so a later Flush writes an empty file only if the
// document was already marked changed.
void IniFile::FreeAll() {
    m_sections.clear();
}
