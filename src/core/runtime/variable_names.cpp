/*
 * Turns variable names into integer ids and back. A built-in keeps its id from the built-in
 * registry, while another name gets VARIABLE_SLOT_ID_BASE plus its position in an array, with a
 * hash map beside it for lookup by name. Listed names and old-format globals live in arrays of
 * their own. Variable_InitNameTables empties all of these, so ids and name pointers handed out
 * earlier must not be used after it.
 */
#include "core/runtime/variable_names.h"

#include <cstring>
#include <new>

#include "core/runtime/builtin_registry.h"
#include "core/base/memory_manager.h"
#include "core/base/robin_hood_map.h"

namespace {

// A growable array of owned texts; growth zero-fills, so entries past the count read as null.
struct TextArray {
    char** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // Grows to exactly n entries and never shrinks; on failure the array and its capacity stay as
    // they were.
    bool Reserve(int32_t n) {
        if (n <= capacity) return true;
        auto* grown = static_cast<char**>(QP_REALLOC(items, sizeof(char*) * static_cast<size_t>(n)));
        if (grown == nullptr) return false;
        items = grown;
        capacity = n;
        return true;
    }
    // Appends the text (owned from now on); its index, or -1 when out of memory.
    int32_t Append(char* text) {
        // On -1 the text was not taken, so the caller still has to free it.
        if (count == capacity && !Reserve(capacity + VARIABLE_NAME_GROWTH)) return -1;
        items[count] = text;
        return count++;
    }
    const char* At(int32_t index) const { return index >= 0 && index < count ? items[index] : nullptr; }
    int32_t IndexOf(const char* text) const {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != nullptr && std::strcmp(items[i], text) == 0) return i;
        return -1;
    }
    void Clear() {
        for (int32_t i = 0; i < count; ++i) QP_FREE(items[i]);
        QP_FREE(items);
        items = nullptr;
        count = capacity = 0;
    }
};

char* CopyText(const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// The map's keys are the copies made in NewSlotId, so the cast only undoes the const of the key
// type.
void ReleaseMapKey(const char** key, NameIdMap::Entry*) {
    QP_FREE(const_cast<char*>(*key));
}

constexpr int32_t kNameMapCapacity = 128;

TextArray g_listedNames;
TextArray g_slotNames;
TextArray g_oldGlobals;
NameIdMap* g_nameMap = nullptr;
bool g_oldFormat = false;

NameIdMap& NameMap() {
    if (g_nameMap == nullptr) {
        void* memory = QP_ALLOC(sizeof(NameIdMap), true);
        g_nameMap = new (memory) NameIdMap(kNameMapCapacity, ReleaseMapKey);
    }
    return *g_nameMap;
}

int32_t MapLookup(const char* name) {
    // A lookup before the map exists answers -1 without creating it.
    if (g_nameMap == nullptr) return -1;
    return g_nameMap->Get(name, -1);
}

// Appends a copy of the name to the slot-name array and enters it in the map; the new id.
int32_t NewSlotId(const char* name) {
    // Slot names are never removed, so the first empty entry is always the next one.
    char* slotCopy = CopyText(name);
    // The array and the map each free their own text, so they cannot share one copy.
    char* keyCopy = CopyText(name);
    int32_t index = slotCopy != nullptr && keyCopy != nullptr ? g_slotNames.Append(slotCopy) : -1;
    if (index < 0) {
        QP_FREE(slotCopy);
        QP_FREE(keyCopy);
        return -1;
    }
    // The first name gets VARIABLE_SLOT_ID_BASE itself, the third that plus 2; Variable_GetName
    // subtracts the base again.
    int32_t id = VARIABLE_SLOT_ID_BASE + index;
    if (!NameMap().Insert(keyCopy, id)) QP_FREE(keyCopy);
    return id;
}

}  // namespace

// Leaves the old-format flag as it is.
void Variable_InitNameTables(int32_t listedCount, int32_t slotCount) {
    g_listedNames.Clear();
    g_slotNames.Clear();
    g_oldGlobals.Clear();
    // Reserving only saves regrowth, since Append still extends the array past this size.
    if (listedCount > 0) g_listedNames.Reserve(listedCount);
    if (slotCount > 0) g_slotNames.Reserve(slotCount);
    if (g_nameMap != nullptr) {
        // The map was built by placement new in QP_ALLOC memory, so it is destroyed by hand before
        // the block is freed.
        g_nameMap->~NameIdMap();
        QP_FREE(g_nameMap);
        g_nameMap = nullptr;
    }
    NameMap();
}

// Duplicates are not checked: a repeated name takes a second index, but searches by name find the
// first.
int32_t Variable_AppendListedName(const char* name) {
    if (name == nullptr) return -1;
    char* copy = CopyText(name);
    if (copy == nullptr) return -1;
    int32_t index = g_listedNames.Append(copy);
    if (index < 0) QP_FREE(copy);
    return index;
}

int32_t Variable_ListedCount() {
    return g_listedNames.count;
}
const char* Variable_ListedName(int32_t index) {
    return g_listedNames.At(index);
}

int32_t Variable_SlotNameCount() {
    return g_slotNames.count;
}
const char* Variable_SlotName(int32_t index) {
    return g_slotNames.At(index);
}

int32_t Variable_SlotIdForName(const char* name) {
    if (name == nullptr) return -1;
    int32_t id = MapLookup(name);
    if (id >= 0) return id;
    // The registry is asked before a slot is made, so a name it knows does not enter the map from
    // here.
    int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin >= 0) return builtin;
    return NewSlotId(name);
}

int32_t Variable_SlotIdForNameOnLoad(const char* name, int32_t) {
    if (name == nullptr) return -1;
    // A listed name wins over slots and built-ins, and its id is the bare list index: the third
    // listed name gives 2, without the base.
    int32_t listed = g_listedNames.IndexOf(name);
    if (listed >= 0) return listed;
    int32_t id = MapLookup(name);
    if (id >= 0) return id;
    int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin >= 0) return builtin;
    return NewSlotId(name);
}

int32_t Variable_GlobalIdForName(const char* name) {
    if (name == nullptr) return -1;
    int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin >= 0) return builtin;
    int32_t index = g_oldGlobals.IndexOf(name);
    if (index < 0) {
        char* copy = CopyText(name);
        index = copy != nullptr ? g_oldGlobals.Append(copy) : -1;
        if (index < 0) {
            QP_FREE(copy);
            return -1;
        }
    }
    // These ids overlap those of NewSlotId: the first old global and the first slot name both get
    // the base. The old-format flag tells Variable_GetName which array is meant.
    return VARIABLE_SLOT_ID_BASE + index;
}

// Asks the map alone, so it neither creates a slot nor consults the built-ins.
int32_t Variable_FindSlotId(const char* name) {
    return name != nullptr ? MapLookup(name) : -1;
}
int32_t Variable_FindSlotId(const void*, const char* name) {
    return Variable_FindSlotId(name);
}

int32_t Variable_FindIdByName(const char* name, int32_t kind) {
    if (name == nullptr) return -1;
    int32_t builtin = BuiltinVar_FindByName(name);
    if (builtin >= 0) return builtin;
    // The kind matters only after the built-ins have missed; a kind outside this set gives -1 even
    // if the name has a slot.
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return MapLookup(name);
    return -1;
}

const char* Variable_GetName(int32_t, int32_t id) {
    if (id < VARIABLE_SLOT_ID_BASE) return BuiltinVar_GetName(id);
    int32_t index = id - VARIABLE_SLOT_ID_BASE;
    if (!g_oldFormat) {
        if (index < g_slotNames.capacity && g_slotNames.items[index] != nullptr)
            return g_slotNames.items[index];
        if (g_nameMap != nullptr) {
            // The map is keyed by name, so finding an id means walking its entries.
            for (const NameIdMap::Entry& entry : *g_nameMap)
                if (entry.value == id) return entry.key;
        }
    } else if (const char* name = g_oldGlobals.At(index)) {
        return name;
    }
    return "<unknown variable>";
}

void Variable_SetOldFormat(bool oldFormat) {
    g_oldFormat = oldFormat;
}
bool Variable_IsOldFormat() {
    return g_oldFormat;
}
