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

// What the asset lookup needs of the sequence and animation-curve tables: the index of the first
// entry with exactly that name (-1 none), existence and name. Sequences work: none exists until the
// tables arrive.
int32_t Sequence_FindIndexByName(const char* name);
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t AnimCurve_FindByName(const char* name);
bool AnimCurve_Exists(int32_t index);
const char* AnimCurve_GetName(int32_t index);
