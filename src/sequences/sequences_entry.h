// Entry points of the sequences and animation curves subsystem that the runner calls. Not built
// yet; each routine is placed where its code will go and does nothing until it arrives.
#pragma once

#include <cstdint>

bool Sequence_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool AnimCurve_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
// Prepares the sequences; true on success. With no sequence table there is nothing to prepare: true.
bool Sequence_Prepare();
void Sequence_FreeAll();
void SequenceInstance_FreeAll();
