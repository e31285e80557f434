// The sequence chunk (SEQN): every sequence asset with its tracks, keyframe stores, keys, curves and
// event functions. Records are read through a bounds-checked chunk reader: offsets, counts and string
// references are checked against the chunk and the image, tracks nest at most kSequenceMaxTrackDepth
// deep, and a malformed record fails the load with an error naming the chunk and the offset.
//
// Sequence record: {name, loop mode, playback speed (f32), speed type, length (f32), x origin (i32),
// y origin (i32), volume (f32), message keyframe list, track list, event function list, moment
// keyframe list}. A track record: {model name, name, sub-type, traits, flag, tag count, owned resource
// count, child count, tags, resources, children, then (aligned to 4 in the file) the kind's keys}.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/game_data_container.h"
#include "sequences/sequence_objects.h"

constexpr int32_t kSequenceMaxTrackDepth = 64;

// Loads the chunk into the sequence table (ids 0..N-1 in chunk order into an empty table).
bool Sequence_LoadChunk(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// Fills a sequence from the record at the reader's position; false (the reader's error set) on
// malformed data.
bool Sequence_ReadRecord(CSequence* sequence, DataChunkReader& r);
// Reads one track record (and its children) at the reader's position.
CSequenceBaseTrack* SequenceTrack_Load(DataChunkReader& r, int32_t depth);
// Turns the recorded function names into methods on the sequences and their moment keys.
bool Sequence_BindEventFunctions();

// The sequence block of a sprite record: one skipped word, then a sequence record. The sequence is
// not put in the table; it is a collector root while the sprite holds it. Null (with the error) on
// malformed data.
CSequence* Sequence_ReadSpriteBlock(const uint8_t* image, size_t size, uint32_t offset, std::string* error);
void Sequence_ReleaseSpriteSequence(CSequence* sequence);
// The reader the sprites call for their sequence blocks (the runner installs it at start-up); the
// sprite takes its origin from the sequence's, truncated.
struct SpriteSequenceReader;
const SpriteSequenceReader& Sequence_SpriteSequenceReader();
// Drops the event function names still waiting to be bound (a game that ends before binding).
void Sequence_ForgetPendingEvents();
