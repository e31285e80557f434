/*
 * Gives each new variable name a fixed id and finds names by id. The map and the name list grow
 * together: the name at index i has the id 100000 + i, so entries are never removed singly.
 */
#include "core/variable_names.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct NameTables {
    std::unordered_map<std::string, int32_t> ids;
    std::vector<std::string> slotNames;
};

NameTables& Tables() {
    // Never deleted, so the tables stay usable while other static objects are destroyed.
    static NameTables* tables = new NameTables();
    return *tables;
}

}  // namespace

int32_t Variable_SlotIdForName(const char* name) {
    if (name == nullptr) return -1;
    NameTables& t = Tables();
    auto found = t.ids.find(name);
    if (found != t.ids.end()) return found->second;
    // A built-in index is returned without being stored, so Variable_FindSlotId does not know it.
    int32_t builtin = BuiltinVar_FindIndex(name);
    if (builtin >= 0) return builtin;
    int32_t id = VARIABLE_SLOT_ID_BASE + static_cast<int32_t>(t.slotNames.size());
    t.slotNames.emplace_back(name);
    t.ids.emplace(name, id);
    return id;
}

int32_t Variable_FindSlotId(const char* name) {
    if (name == nullptr) return -1;
    NameTables& t = Tables();
    auto found = t.ids.find(name);
    return found != t.ids.end() ? found->second : -1;
}

const char* Variable_SlotName(int32_t id) {
    NameTables& t = Tables();
    if (id < VARIABLE_SLOT_ID_BASE || id - VARIABLE_SLOT_ID_BASE >= static_cast<int32_t>(t.slotNames.size()))
        return nullptr;
    // The pointer holds only until a new name is added, which may move the strings, or the tables
    // are cleared.
    return t.slotNames[id - VARIABLE_SLOT_ID_BASE].c_str();
}

void Variable_InitNameTables(int32_t, int32_t slotCount) {
    NameTables& t = Tables();
    t.ids.clear();
    t.slotNames.clear();
    if (slotCount > 0) t.slotNames.reserve(static_cast<size_t>(slotCount));
}

int32_t BuiltinVar_FindIndex(const char*) {
    // Built-in registry work: look the name up among the registered built-in variables.
    return -1;
}
