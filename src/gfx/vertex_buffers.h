// Script vertex buffers: scripts declare user vertex formats (vertex_batch.h keeps the table), fill a
// vertex buffer element by element, optionally freeze it into a GPU buffer, and submit it with a
// primitive kind and a texture. Buffers live in a pool whose slot index is the handle scripts hold.
//
// Two write modes: the strict writers check every argument, find each element in the format (so the
// elements of a vertex may come in any order) and raise the group's messages; the release writers
// skip the messages and append the elements in format order, but still refuse a bad handle, a
// buffer not begun and a frozen one (they then do nothing). VertexBuffer_SelectWriters swaps the
// natives by name. Sizes are formed in 64 bits and refused above VertexBuffer_SizeLimit.
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/vertex_batch.h"

struct VertexBuffer {
    uint8_t* data = nullptr;  // null once frozen
    uint32_t capacity = 0;    // bytes allocated
    uint32_t length = 0;      // bytes written
    uint32_t elementCounter = 0;     // release mode: elements written in the current vertex
    uint32_t elementsPerVertex = 0;  // the format's element count
    uint32_t writtenMask = 0;        // strict mode: element bits written in the current vertex
    uint32_t vertexCount = 0;        // complete vertices
    bool frozen = false;
    int formatInProgress = -1;  // between vertex_begin and vertex_end
    int format = -1;            // of the finished contents
    GPUVertexBuffer* gpu = nullptr;  // once frozen
};

// The largest buffer (bytes) any creation, growth or copy may reach; 256 MiB at start.
void VertexBuffer_SetSizeLimit(int64_t bytes);
int64_t VertexBuffer_SizeLimit();

// A new empty buffer of `capacity` bytes (zero-filled) in the first free slot; its index, or -1
// when the capacity is above the limit.
int VertexBuffer_Create(int64_t capacity);
// The buffer of an index, or null for a negative index, one past the pool or an empty slot.
VertexBuffer* VertexBuffer_Get(int index);
void VertexBuffer_Delete(int index);
// Starts writing in a format (a user format of the table): false for a bad or frozen buffer or an
// unknown format (nothing changes).
bool VertexBuffer_Begin(int index, uint32_t formatId);
// Creates a GPU buffer of the contents and frees the CPU copy; the buffer is frozen even when no GPU
// buffer could be made (an unknown format, no vertices, no device).
void VertexBuffer_Freeze(VertexBuffer& buffer);
// Copies a byte block in as finished vertices of a format: count vertices of the format's stride read
// from `offset` (count < 0: as many whole vertices as the block holds, the whole block copied); the
// block is read as a wrapping one when `wraps`, else clamped; what the block lacks stays zero. The
// new index, or -1 (unknown format, size above the limit).
int VertexBuffer_CreateFromBytes(const uint8_t* bytes, int32_t size, bool wraps, uint32_t formatId, int64_t offset,
                                 int64_t count);

// Writes one element of the current vertex. Strict: the first element of the format with that usage
// (0: any usage) and type not yet written in the vertex; the message to raise, or null. Release:
// appended in order, without messages. `values` are the element's bytes (its type's size).
const char* VertexBuffer_WriteStrict(VertexBuffer& buffer, const char* name, int usage, int type,
                                     const void* values);
void VertexBuffer_WriteRelease(VertexBuffer& buffer, int type, const void* values);

// Submission of a finished buffer (kind 1 to 6; a frozen buffer 1 to 5). Returns a message of the
// group's texts, or null when the vertices went to the batch or the GPU buffer was drawn.
const char* VertexBuffer_Submit(VertexBuffer& buffer, int kind, GRTexture* texture);
// Vertices per chunk when a large buffer of a list kind is cut: min(0x90000 / stride, 16384) lowered
// to whole primitives.
int VertexBuffer_ChunkVertices(int kind, int stride);

// Swaps the fourteen writer, submit and freeze natives for their release (true) or strict forms.
void VertexBuffer_SelectWriters(bool release);
bool VertexBuffer_ReleaseWriters();
// VertexBuffer_FreeAllGPU (gfx_services.h) releases the GPU buffer of every frozen buffer.
// Deletes every buffer and ends any format in progress (shutdown, tests).
void VertexBuffer_FreeAll();

// The second "Buffers.." list: the vertex buffer built-ins, strict writers first.
void BufferVertex_RegisterFunctions();
// The vertex format built-ins of the "Shaders.." group.
void VertexFormat_RegisterFunctions();
