/*
 * Turns JSON descriptions of effects into records and keeps them in one map keyed by effect name.
 * A chunk load parses every entry before storing the first, so a bad chunk leaves the map as it
 * was. A lookup tries the map, then a global variable, then builds a default, and stores what it
 * made so that the next lookup ends at the map. The map owns the records: a pointer from a lookup
 * lasts until its name is stored again or the map is cleared.
 */
#include "gfx/effect_info.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "files/json_services.h"

namespace {

// The info map: effect name -> description, both owned by the map.
void ReleaseEntry(const char** key, StringHashMapOf<EffectInfo>::Entry* entry) {
    // The name was allocated by strdup in Store and the description by new, so each needs its own
    // kind of release.
    std::free(const_cast<char*>(*key));
    delete entry->value;
}

StringHashMapOf<EffectInfo>& Infos() {
    static StringHashMapOf<EffectInfo> map(8, ReleaseEntry);
    return map;
}

// Inserting under a name already present frees the old name and description first.
EffectInfo* Store(const char* name, std::unique_ptr<EffectInfo> info) {
    StringHashMapOf<EffectInfo>& map = Infos();
    map.Remove(name);
    // Ownership passes to the map here; the raw pointer is kept only to return it.
    EffectInfo* stored = info.release();
    map.Insert(strdup(name), stored);
    return stored;
}

// Gives an empty string when the key is missing or its value is not a string, so callers can't
// tell those cases from an empty text.
std::string Text(json_object* object, const char* key) {
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_string)) return {};
    return json_object_get_string(value);
}

int64_t Integer(json_object* object, const char* key) {
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || value == nullptr) return 0;
    const double d = json_object_get_double(value);
    if (!std::isfinite(d)) return 0;
    // Clamping before the cast keeps the conversion defined. A huge number is still far above
    // kEffectMaxValues afterwards, so ParseParameter rejects it.
    return static_cast<int64_t>(std::fmax(std::fmin(d, 1e15), -1e15));
}

// The match is exact and case-sensitive: "Float" becomes kEffectParamOther, for which AddValue
// stores nothing.
int32_t KindOf(const std::string& type) {
    if (type == "float") return kEffectParamFloat;
    if (type == "int") return kEffectParamInt;
    if (type == "bool") return kEffectParamBool;
    if (type == "sampler") return kEffectParamSampler;
    return kEffectParamOther;
}

// Appends one value for a known kind even when the JSON value is null (zero or an empty text),
// which keeps the block's length equal to the number of calls.
void AddValue(int32_t kind, json_object* value, EffectValueBlock* block) {
    if (kind == kEffectParamSampler) {
        block->texts.emplace_back(value != nullptr && json_object_is_type(value, json_type_string)
                                      ? json_object_get_string(value)
                                      : "");
        return;
    }
    const double d = value != nullptr ? json_object_get_double(value) : 0.0;
    switch (kind) {
        case kEffectParamFloat: block->numbers.push_back(static_cast<double>(static_cast<float>(d))); break;
        case kEffectParamInt:
            // The finite test comes first because clamping would turn an infinity into a limit.
            // 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
            block->numbers.push_back(std::isfinite(d) ? std::trunc(std::fmax(std::fmin(d, 2147483647.0), -2147483648.0))
                                                      : 0.0);
            break;
        case kEffectParamBool:
            block->numbers.push_back(value != nullptr && json_object_get_boolean(value) ? 1.0 : 0.0);
            break;
        default: break;
    }
}

// Values under `key` (or `fallback`): an array gives up to n of them, zero past its end; a single
// value is taken when the parameter has one element and no array size.
void ReadBlock(json_object* object, const char* key, const char* fallback, const EffectParameter& p,
               EffectValueBlock* block) {
    const int64_t n = p.ValueCount();
    json_object* array = nullptr;
    json_object* value = nullptr;
    const bool hasKey = json_object_object_get_ex(object, key, &value);
    if (hasKey && json_object_is_type(value, json_type_array)) {
        array = value;
    } else if (fallback != nullptr && json_object_object_get_ex(object, fallback, &value) &&
               json_object_is_type(value, json_type_array)) {
        array = value;
    }
    if (array != nullptr) {
        const int64_t have = static_cast<int64_t>(json_object_array_length(array));
        for (int64_t i = 0; i < n; ++i) {
            // Null stands in for each missing entry: a float parameter with 3 elements and the
            // array [1, 2] stores 1, 2, 0. Entries beyond n are ignored.
            AddValue(p.kind, i < have ? json_object_array_get_idx(array, static_cast<size_t>(i)) : nullptr, block);
        }
        block->present = true;
        return;
    }
    // An array size of 1 also means one value, but it must then be written as an array; only size
    // 0 admits a bare value.
    if (p.elements != 1 || p.arraySize != 0) return;
    if (!hasKey && (fallback == nullptr || !json_object_object_get_ex(object, fallback, &value))) return;
    AddValue(p.kind, value, block);
    block->present = true;
}

// Kind and sizes are set before the blocks are read, since ReadBlock depends on them. On false the
// parameter is partly filled and the caller must drop it.
bool ParseParameter(json_object* object, EffectParameter* p) {
    p->name = Text(object, "name");
    p->displayName = Text(object, "displayname");
    p->kind = KindOf(Text(object, "type"));
    const int64_t elements = Integer(object, "elements"), arraySize = Integer(object, "arraysize");
    // Each size is checked while still 64 bits wide, before it is narrowed to int32_t.
    if (elements < 0 || arraySize < 0 || elements > kEffectMaxValues || arraySize > kEffectMaxValues) return false;
    p->elements = static_cast<int32_t>(elements);
    p->arraySize = static_cast<int32_t>(arraySize);
    // Both sizes can pass alone and still be too many together: 300 x 300 is 90000, above 65536.
    if (p->ValueCount() > kEffectMaxValues) return false;
    ReadBlock(object, "defaults", "default", *p, &p->defaults);
    if (!p->defaults.present) ReadBlock(object, "default", "defaults", *p, &p->defaults);
    ReadBlock(object, "min", nullptr, *p, &p->min);
    ReadBlock(object, "max", nullptr, *p, &p->max);
    if (p->kind == kEffectParamSampler) {
        const std::string options = Text(object, "options");
        size_t start = 0;
        // Splits at each bar: "repeat|filter" yields "repeat", then restarts at 7 and yields
        // "filter". Words must match exactly, so one with a space around it is ignored.
        while (start <= options.size()) {
            const size_t bar = options.find('|', start);
            const std::string word = options.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (word == "repeat") p->repeat = true;
            if (word == "filter") p->filter = true;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    return true;
}

void MakeTarget(EffectInfo* info) {
    // Name and type must be set before this runs. A filter "blur" gets "blur_shader", while an
    // effect keeps its name unchanged.
    info->targetName = info->type == kEffectTypeEffect ? info->name : info->name + "_shader";
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A NUL-terminated text at an absolute offset within the image; null when it does not fit.
const char* ImageText(const uint8_t* image, size_t imageSize, uint32_t offset) {
    // This test must precede the subtraction below, which would otherwise wrap and let the search
    // run past the image.
    if (offset >= imageSize) return nullptr;
    const void* end = std::memchr(image + offset, 0, imageSize - offset);
    return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
}

// Reads little-endian byte by byte, so p needs no alignment: 10 02 00 00 in hex gives 528.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int64_t EffectParameter::ValueCount() const {
    const int64_t n = int64_t(elements) * std::max<int64_t>(arraySize, 1);
    // The cap is one above the limit, so that ParseParameter's "greater than" test still catches
    // an excessive count.
    return std::min(n, kEffectMaxValues + 1);
}

// On false, out is left untouched; it is reset only once the text has parsed.
bool EffectInfo_Parse(const char* text, EffectInfo* out) {
    json_object* root = nullptr;
    if (text == nullptr || !Json_Parse(text, &root)) return false;
    struct Put {
        json_object* json;
        // Drops the reference to the JSON tree on each return below, so texts taken from it must
        // be copied into strings first.
        ~Put() { json_object_put(json); }
    } put{root};
    *out = EffectInfo{};
    if (!json_object_is_type(root, json_type_object)) return true;
    out->name = Text(root, "name");
    out->displayName = Text(root, "displayname");
    // A description without "type" is of type 0, as any other unknown type.
    const std::string type = Text(root, "type");
    out->type = type == "filter" ? kEffectTypeFilter : type == "effect" ? kEffectTypeEffect : kEffectTypeOther;
    MakeTarget(out);
    json_object* parameters = nullptr;
    if (!json_object_object_get_ex(root, "parameters", &parameters) ||
        !json_object_is_type(parameters, json_type_array)) {
        return true;
    }
    const size_t count = json_object_array_length(parameters);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(parameters, i);
        EffectParameter p;
        if (!json_object_is_type(element, json_type_object) || !ParseParameter(element, &p)) {
            OutputConsole().Output("Malformed parameter in filter/effect %s\n", out->name.c_str());
            continue;
        }
        out->parameters.push_back(std::move(p));
    }
    return true;
}

// The count is at byte 4 of the payload, followed by one 4-byte offset per entry. Each offset
// leads to 8 bytes in the image: the offset of the name, then that of the description text.
bool EffectDefs_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    if (size < 8) {
        ErrorConsole().Output("FEDS: chunk of %u bytes is shorter than its 8-byte header\n", size);
        return false;
    }
    const uint32_t count = U32(payload + 4);
    // Dividing the space left avoids the overflow that count * 4 could have. A chunk of 20 bytes
    // admits (20 - 8) / 4 = 3 entries.
    if (count > (size - 8) / 4) {
        ErrorConsole().Output("FEDS: %u entries do not fit in a chunk of %u bytes\n", count, size);
        return false;
    }
    struct Parsed {
        std::string name;
        std::unique_ptr<EffectInfo> info;
    };
    std::vector<Parsed> parsed;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = U32(payload + 8 + 4 * i);
        // The first comparison keeps imageSize - entry from wrapping; the second leaves room for
        // both offsets.
        if (entry > imageSize || imageSize - entry < 8) {
            ErrorConsole().Output("FEDS: entry %u at offset %u lies outside the data file\n", i, entry);
            return false;
        }
        const char* name = ImageText(image, imageSize, U32(image + entry));
        const char* text = ImageText(image, imageSize, U32(image + entry + 4));
        if (name == nullptr || text == nullptr) {
            ErrorConsole().Output("FEDS: entry %u names a text outside the data file\n", i);
            return false;
        }
        auto info = std::make_unique<EffectInfo>();
        if (!EffectInfo_Parse(text, info.get())) {
            ErrorConsole().Output("FEDS: the description of \"%s\" (entry %u) is not JSON\n", name, i);
            return false;
        }
        parsed.push_back({name, std::move(info)});
    }
    // The key is the name from the chunk, not the "name" inside the description. When two entries
    // share a name, the later one replaces the earlier.
    for (Parsed& p : parsed) Store(p.name.c_str(), std::move(p.info));
    return true;
}

// The result is stored under the name asked for, so a change to the global variable after the
// first lookup has no effect until the map is cleared.
const EffectInfo* Effects_GetInfo(const char* name) {
    if (name == nullptr) name = "";
    if (EffectInfo* found = Infos().Get(name, nullptr)) return found;
    const std::string global = std::string(name) + "_info";
    const int32_t id = Variable_FindSlotId(global.c_str());
    QPObjectBase* globals = Global_Object();
    const RValue* slot = id >= 0 && globals != nullptr ? QPObjectBase::FindSlotById(globals, id) : nullptr;
    if (slot != nullptr && RValue_Kind(*slot) == VALUE_STRING) {
        const char* text = RValue_TextOrEmpty(*slot);
        OutputConsole().Output("Info string found for filter/effect \"%s\":\n%s\n", name, text);
        auto info = std::make_unique<EffectInfo>();
        if (!EffectInfo_Parse(text, info.get())) {
            Error_Raise("JSON parse error");
            // If Error_Raise returns, an empty description is stored, and later lookups of this
            // name find it without raising again.
            info = std::make_unique<EffectInfo>();
        }
        return Store(name, std::move(info));
    }
    auto info = std::make_unique<EffectInfo>();
    info->name = info->displayName = name;
    info->type = StartsWith(name, "effect_") || StartsWith(name, "_effect_") ? kEffectTypeEffect : kEffectTypeFilter;
    MakeTarget(info.get());
    return Store(name, std::move(info));
}

void Effects_FreeInfos() {
    // Pointers handed out by Effects_GetInfo are invalid after this.
    Infos().Clear();
}
