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
