/*
 * Turns the LANG chunk into lookup tables held in one shared state. LANG_Load empties that state,
 * checks the counts against the chunk's size, and builds the new tables in a local LanguageState
 * that replaces the shared one only after every reference has been resolved. A failure halfway
 * therefore leaves the tables empty, and the lookups then answer with 0, -1 or null.
 */
#include "system/language_data.h"

#include <vector>

#include "core/base/console.h"
#include "datafile/data_image.h"

namespace {

// The inner vectors of texts own the arrays that each record's texts pointer refers to, so they
// must not be resized without setting those pointers again.
struct LanguageState {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    int32_t current = -1;
    std::vector<const char*> LanguageEntryNames;
    std::vector<LanguageRecord> LanguageTable;
    std::vector<std::vector<const char*>> texts;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

}  // namespace

bool LANG_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    LANG_FreeAll();
    DataImageReader in(image, imageSize, "LANG");
    // Offsets are kept in 64 bits, so the sums and products below cannot wrap for any pair of
    // 32-bit counts.
    const uint64_t base = in.OffsetOf(payload);
    const uint64_t end = base + size;
    auto fail = [&](const char* what, uint64_t offset, const char* problem) {
        in.Fail(what, offset, problem);
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    };
    if (!in.Contains(base, size)) return fail("chunk payload", base, "lies outside the file");
    // Three 32-bit words precede the references; the second and third are the counts, and the
    // first is not read here.
    if (size < 12) return fail("counts", base, "lie outside the chunk");
    int32_t languages = 0;
    int32_t entries = 0;
    in.I32(base + 4, &languages, "language count");
    in.I32(base + 8, &entries, "entry count");
    if (languages <= 0 || entries <= 0) return true;  // nothing to keep

    // Every reference lies in the payload: E names, then L records of E + 2 references.
    const uint64_t references = uint64_t(entries) + uint64_t(languages) * (uint64_t(entries) + 2);
    // Checked before anything is allocated, so a huge count cannot ask for huge tables. With 3
    // entries and 2 languages there are 3 + 2 * 5 = 13 references, so the chunk needs at least 12
    // + 52 = 64 bytes.
    if (references > (end - base - 12) / 4) return fail("language count", base + 4, "is larger than the chunk");

    LanguageState next;
    auto text = [&](uint64_t at, const char* what, const char** out) {
        uint32_t ref = 0;
        return in.U32(at, &ref, what) && in.TextOrNull(ref, out, what);
    };
    next.LanguageEntryNames.resize(size_t(entries));
    for (int32_t e = 0; e < entries; ++e) {
        if (!text(base + 12 + 4ull * e, "entry name", &next.LanguageEntryNames[size_t(e)])) {
            ErrorConsole().Output("%s\n", in.Error().c_str());
            return false;
        }
    }
    next.LanguageTable.resize(size_t(languages));
    next.texts.resize(size_t(languages));
    for (int32_t l = 0; l < languages; ++l) {
        // Skips the counts, the entry names and the earlier records: with 3 entries, record 1
        // starts at 12 + 12 + 20 = 44 bytes from the base.
        const uint64_t record = base + 12 + 4ull * entries + 4ull * uint64_t(l) * (uint64_t(entries) + 2);
        LanguageRecord& r = next.LanguageTable[size_t(l)];
        std::vector<const char*>& texts = next.texts[size_t(l)];
        texts.resize(size_t(entries));
        bool ok = text(record, "language name", &r.name) && text(record + 4, "language region", &r.region);
        // Stops at the first bad text, so the error printed below is the one for that text.
        for (int32_t e = 0; ok && e < entries; ++e) ok = text(record + 8 + 4ull * e, "language text", &texts[size_t(e)]);
        if (!ok) {
            ErrorConsole().Output("%s\n", in.Error().c_str());
            return false;
        }
        r.texts = texts.data();
    }
    next.languageCount = languages;
    next.entryCount = entries;
    next.current = 0;
    State() = std::move(next);
    // The records point into their own text arrays, which moved with them.
    for (size_t l = 0; l < State().LanguageTable.size(); ++l) State().LanguageTable[l].texts = State().texts[l].data();
    return true;
}

int32_t Language_Count() {
    return State().languageCount;
}
int32_t Language_EntryCount() {
    return State().entryCount;
}
int32_t Language_Current() {
    return State().current;
}
const char* Language_EntryName(int32_t entry) {
    const LanguageState& s = State();
    return entry >= 0 && entry < s.entryCount ? s.LanguageEntryNames[size_t(entry)] : nullptr;
}
const LanguageRecord* Language_Get(int32_t language) {
    const LanguageState& s = State();
    // The pointer leads into the table itself and is valid until the next LANG_Load or
    // LANG_FreeAll.
    return language >= 0 && language < s.languageCount ? &s.LanguageTable[size_t(language)] : nullptr;
}
void LANG_FreeAll() {
    State() = LanguageState{};
}
