#include "sequences/sequences_entry.h"

bool Sequence_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool AnimCurve_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool Sequence_Prepare() {
    return true;
}
void Sequence_FreeAll() {}
void SequenceInstance_FreeAll() {}

// Sequences work: the sequence and animation-curve tables.
int32_t Sequence_FindIndexByName(const char*) {
    return -1;
}
bool Sequence_Exists(int32_t) {
    return false;
}
const char* Sequence_GetName(int32_t) {
    return nullptr;
}
int32_t AnimCurve_FindByName(const char*) {
    return -1;
}
bool AnimCurve_Exists(int32_t) {
    return false;
}
const char* AnimCurve_GetName(int32_t) {
    return nullptr;
}
