/*
 * Keeps script-built vertex buffers in a pool addressed by slot index, fills them on the CPU and
 * draws them through the vertex batch or from a GPU buffer. VertexBuffer_Begin rewinds a buffer
 * and notes its format as in progress, and one of two writers then adds vertices. The caller must
 * commit that format to b.format before submitting or freezing, since both read it from there.
 * Freezing moves the vertices to the GPU and gives up the CPU bytes; an unfrozen buffer is copied
 * into the batch at each submission. The pool's size limit bounds both creation and growth.
 */
#include "gfx/vertex_buffers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "files/buffer.h"
#include "gfx/gfx_services.h"
#include "gfx/shaders.h"

namespace {

constexpr int64_t kDefaultSizeLimit = int64_t(256) << 20;
// At a stride of 36 bytes both limits meet, as 16384 * 36 = 0x90000; wider vertices reach the byte
// limit first.
constexpr int kSubmitBytes = 0x90000;
constexpr int kSubmitVertices = 16384;

struct Pool {
    std::vector<VertexBuffer*> slots;  // its size is the pool's capacity
    int64_t sizeLimit = kDefaultSizeLimit;
};
Pool g_pool;

uint8_t* Allocate(int64_t bytes) {
    return static_cast<uint8_t*>(
        MemoryManager_Allocate(static_cast<size_t>(std::max<int64_t>(bytes, 1)), __FILE__, __LINE__, true));
}

// The stride of a format's vertices, 0 for an unknown format or one without elements.
int StrideOf(int formatId) {
    const VertexFormat* f = formatId < 0 ? nullptr : VertexFormat_Find(static_cast<uint32_t>(formatId));
    return f != nullptr ? f->stride : 0;
}

// Room for `extra` more bytes after the written ones: the capacity becomes extra + capacity +
// capacity / 2 when short. False when that passes the limit (nothing changes).
bool EnsureRoom(VertexBuffer& b, int64_t extra) {
    if (int64_t(b.capacity) >= int64_t(b.length) + extra) return true;
    // With capacity 256, 240 bytes written and 24 more wanted, 264 are needed and the buffer grows
    // to 24 + 256 + 128 = 408. The bytes may move, so pointers into b.data must not be kept across
    // this call.
    const int64_t grown = std::max<int64_t>(extra + b.capacity + b.capacity / 2, int64_t(b.length) + extra);
    if (grown > g_pool.sizeLimit) return false;
    b.data = static_cast<uint8_t*>(MemoryManager_Reallocate(b.data, static_cast<size_t>(grown), __FILE__, __LINE__));
    b.capacity = static_cast<uint32_t>(grown);
    return true;
}

// Takes the lowest empty slot, so the index of a deleted buffer is given out again. A full pool
// doubles, from 32 to 64 and so on, and the first new slot is used.
int Store(VertexBuffer* buffer) {
    for (size_t i = 0; i < g_pool.slots.size(); ++i) {
        if (g_pool.slots[i] == nullptr) {
            g_pool.slots[i] = buffer;
            return static_cast<int>(i);
        }
    }
    const size_t first = g_pool.slots.size();
    g_pool.slots.resize(first == 0 ? 32 : first * 2, nullptr);
    g_pool.slots[first] = buffer;
    return static_cast<int>(first);
}

}  // namespace

void VertexBuffer_SetSizeLimit(int64_t bytes) {
    // The upper bound is what the 32-bit capacity and length can express. Lowering the limit
    // leaves larger buffers as they are; they just cannot grow.
    g_pool.sizeLimit = std::clamp<int64_t>(bytes, 256, UINT32_MAX);
}
int64_t VertexBuffer_SizeLimit() {
    return g_pool.sizeLimit;
}

int VertexBuffer_Create(int64_t capacity) {
    if (capacity < 0 || capacity > g_pool.sizeLimit) return -1;
    auto* b = new VertexBuffer();
    b->data = Allocate(capacity);
    b->capacity = static_cast<uint32_t>(capacity);
    return Store(b);
}

VertexBuffer* VertexBuffer_Get(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_pool.slots.size()) return nullptr;
    return g_pool.slots[static_cast<size_t>(index)];
}

void VertexBuffer_Delete(int index) {
    VertexBuffer* b = VertexBuffer_Get(index);
    if (b == nullptr) return;
    if (b->gpu != nullptr) {
        GPUVertexBuffer_Release(*b->gpu);
        delete b->gpu;
    }
    MemoryManager_Deallocate(b->data);
    delete b;
    g_pool.slots[static_cast<size_t>(index)] = nullptr;
}

void VertexBuffer_FreeAll() {
    for (size_t i = 0; i < g_pool.slots.size(); ++i) VertexBuffer_Delete(static_cast<int>(i));
    g_pool.slots.clear();
}

void VertexBuffer_FreeAllGPU() {
    // Only the GPU side goes: the records and slots stay, so VertexBuffer_Get still finds these
    // buffers.
    for (VertexBuffer* b : g_pool.slots) {
        if (b != nullptr && b->gpu != nullptr) GPUVertexBuffer_Release(*b->gpu);
    }
}

bool VertexBuffer_Begin(int index, uint32_t formatId) {
    VertexBuffer* b = VertexBuffer_Get(index);
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (b == nullptr || b->frozen || format == nullptr) return false;
    // The data and its capacity are kept, so refilling a buffer with no more than before needs no
    // new memory.
    b->length = 0;
    b->writtenMask = 0;
    b->elementCounter = 0;
    b->vertexCount = 0;
    b->elementsPerVertex = static_cast<uint32_t>(format->elements.size());
    b->formatInProgress = static_cast<int>(formatId);
    return true;
}

const char* VertexBuffer_WriteStrict(VertexBuffer& b, const char* name, int usage, int type, const void* values) {
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(b.formatInProgress));
    if (format == nullptr) return "VERTEX BUILDER: vertex format invalid\n\n";
    // Room for the whole vertex is made at its first element, so the later elements need no check
    // of their own.
    if (b.writtenMask == 0 && !EnsureRoom(b, format->stride)) return "VERTEX BUILDER: vertex buffer too large\n\n";
    const VertexFormatElement* element = nullptr;
    bool matched = false;
    // Picks the first unwritten element that fits, so with two float2 elements the first
    // vertex_float2 call fills the first and the next call the second. matched separates an
    // element already written from one the format does not have.
    for (const VertexFormatElement& e : format->elements) {
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        matched = true;
        if ((b.writtenMask & e.bit) == 0) {
            element = &e;
            break;
        }
    }
    if (element == nullptr) {
        return matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                       : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n";
    }
    if (usage != 0) {
        // Warns once for each earlier element still missing: writing bit 4 with only bit 1 done
        // warns about bit 2. The value is still stored at its proper offset.
        for (uint32_t bit = 1; bit != 0 && bit < element->bit; bit <<= 1) {
            if ((format->elementMask & bit) != 0 && (b.writtenMask & bit) == 0) {
                OutputConsole().Output(
                    "warning - %s - vertex buffer is being filled out of order, should be filled in same order as "
                    "format declaration\n",
                    name);
            }
        }
    }
    b.writtenMask |= element->bit;
    std::memcpy(b.data + b.length + element->offset, values, static_cast<size_t>(VertexFormat_TypeSize(type)));
    // b.length stays at the start of the vertex until its last element is in, because the offsets
    // above count from there.
    if (b.writtenMask == format->elementMask) {
        b.writtenMask = 0;
        ++b.vertexCount;
        b.length += static_cast<uint32_t>(format->stride);
    }
    return nullptr;
}

void VertexBuffer_WriteRelease(VertexBuffer& b, int type, const void* values) {
    const int size = VertexFormat_TypeSize(type);
    // This path appends values without looking at offsets or types, so they must come in
    // declaration order. Taking the larger of stride and size leaves room for the copy even when
    // the format is unknown and its stride 0. A value that finds no room is dropped.
    if (!EnsureRoom(b, std::max(StrideOf(b.formatInProgress), size))) return;
    std::memcpy(b.data + b.length, values, static_cast<size_t>(size));
    b.length += static_cast<uint32_t>(size);
    if (++b.elementCounter >= b.elementsPerVertex) {
        ++b.vertexCount;
        b.elementCounter = 0;
    }
}

void VertexBuffer_Freeze(VertexBuffer& b) {
    const int stride = StrideOf(b.format);
    // Bytes that make no whole vertex are not uploaded, and with no vertices at all no GPU record
    // is made.
    const int64_t vertices = stride > 0 ? std::min<int64_t>(b.vertexCount, b.length / stride) : 0;
    if (vertices > 0) {
        b.gpu = new GPUVertexBuffer();
        GPUVertexBuffer_Create(*b.gpu, static_cast<uint32_t>(b.format), static_cast<int>(vertices), 0);
        GPUVertexBuffer_Upload(*b.gpu, b.data, static_cast<int>(vertices * stride));
    }
    b.frozen = true;
    MemoryManager_Deallocate(b.data);
    b.data = nullptr;
}

int VertexBuffer_CreateFromBytes(const uint8_t* bytes, int32_t size, bool wraps, uint32_t formatId, int64_t offset,
                                 int64_t count) {
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr || size < 0) return -1;
    const int64_t stride = format->stride;
    int64_t length, capacity, vertices;
    // A negative count takes all the bytes and ignores offset: 1000 bytes at stride 24 give 41
    // vertices, with 16 bytes over that are kept but not drawn. Otherwise the buffer is made
    // exactly count vertices long.
    if (count < 0) {
        length = size;
        capacity = std::max<int64_t>(size, 256);
        vertices = stride > 0 ? size / stride : 0;
    } else {
        length = stride * count;
        capacity = length;
        vertices = stride > 0 ? count : 0;
    }
    if (length > g_pool.sizeLimit || capacity > g_pool.sizeLimit) return -1;
    const int index = VertexBuffer_Create(capacity);
    if (index < 0) return -1;
    VertexBuffer* b = VertexBuffer_Get(index);
    if (count < 0) {
        if (size > 0) std::memcpy(b->data, bytes, static_cast<size_t>(size));
    } else if (length > 0) {
        const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
        Buffer_CopyMemory(b->data, static_cast<int32_t>(length), bytes, size, from, static_cast<int32_t>(length), 0,
                          false, wraps);
    }
    b->length = static_cast<uint32_t>(length);
    b->vertexCount = static_cast<uint32_t>(vertices);
    b->format = static_cast<int>(formatId);
    b->elementsPerVertex = static_cast<uint32_t>(format->elements.size());
    return index;
}

int VertexBuffer_ChunkVertices(int kind, int stride) {
    // Lists are cut at whole primitives so that no line or triangle is split between two
    // reservations: at stride 24 a triangle list gets 16383 vertices, not 16384. A stride of 0
    // counts as 1 to avoid dividing by zero.
    int chunk = std::min(kSubmitBytes / std::max(stride, 1), kSubmitVertices);
    if (kind == kPrimLineList) chunk -= chunk % 2;
    if (kind == kPrimTriangleList) chunk -= chunk % 3;
    return chunk;
}

const char* VertexBuffer_Submit(VertexBuffer& b, int kind, GRTexture* texture) {
    if (kind < kPrimPointList || kind > (b.frozen ? kPrimTriangleStrip : kPrimTriangleFan)) {
        return "vertex_submit: Primitive type error.";
    }
    // A buffer whose format was deleted (frozen or not) is not drawn: its stride is unknown.
    const VertexFormat* format = b.format < 0 ? nullptr : VertexFormat_Find(static_cast<uint32_t>(b.format));
    if (format == nullptr) return "vertex_submit: vertex format invalid";
    if (b.frozen) {
        // The GPU buffer is drawn directly, so vertices already waiting in the batch must go first
        // to keep the drawing order.
        VertexBatch_Flush();
        VertexBuilder_SubmitBuffer(kind, static_cast<int>(b.vertexCount), 0, static_cast<uint32_t>(b.format), texture,
                                   b.gpu);
        return nullptr;
    }
    // 0x6 has bits 1 and 2 set, the values of kVfUsagePosition and kVfUsageColour. The test
    // applies only when no script shader is pending.
    if (Shader_Pending() == nullptr && (format->usageMask & 0x6) != 0x6) {
        return "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
               "position and colour)";
    }
    const int64_t stride = format->stride;
    // Only whole vertices that were written are sent.
    const int64_t vertices = stride > 0 ? std::min<int64_t>(b.vertexCount, b.length / stride) : 0;
    if (vertices == 0) return nullptr;
    if (vertices * stride < kSubmitBytes && vertices < kSubmitVertices) {
        void* room = VertexBatch_Alloc(kind, texture, static_cast<uint32_t>(b.format), static_cast<int>(vertices));
        if (room != nullptr) std::memcpy(room, b.data, static_cast<size_t>(vertices * stride));
        return nullptr;
    }
    // Strips and fans share vertices between neighbouring triangles or lines, so they cannot
    // simply be cut into chunks. The script gets no error, only the console line.
    if (kind != kPrimPointList && kind != kPrimLineList && kind != kPrimTriangleList) {
        OutputConsole().Output("vertex_submit()::size exceeds maximum allowable size\n");
        return nullptr;
    }
    const int chunk = VertexBuffer_ChunkVertices(kind, static_cast<int>(stride));
    // 40000 vertices of a triangle list at stride 24 go out as 16383, 16383 and 7234. Each
    // reservation is filled before the next is asked for, as the batch requires.
    for (int64_t sent = 0; sent < vertices;) {
        const int n = static_cast<int>(std::min<int64_t>(chunk, vertices - sent));
        void* room = VertexBatch_Alloc(kind, texture, static_cast<uint32_t>(b.format), n);
        if (room == nullptr) break;
        std::memcpy(room, b.data + sent * stride, static_cast<size_t>(n * stride));
        sent += n;
    }
    return nullptr;
}
