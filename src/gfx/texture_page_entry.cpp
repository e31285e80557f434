#include "gfx/texture_page_entry.h"

#include <unordered_set>

namespace {
std::unordered_set<const void*>& Issued() {
    static std::unordered_set<const void*> issued;
    return issued;
}
}  // namespace

void TPE_Register(const TexturePageEntry* entry) {
    if (entry != nullptr) Issued().insert(entry);
}
void TPE_Unregister(const TexturePageEntry* entry) {
    Issued().erase(entry);
}
bool TPE_IsIssued(const void* entry) {
    return entry != nullptr && Issued().count(entry) != 0;
}
void TPE_ClearRegistry() {
    Issued().clear();
}
