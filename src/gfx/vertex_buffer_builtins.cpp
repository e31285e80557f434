// The vertex buffer built-ins (the second "Buffers.." list) and the vertex format built-ins (part of
// "Shaders.."). Arguments are checked here; the work is vertex_buffers.cpp's.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "gfx/shaders.h"
#include "gfx/vertex_buffers.h"

namespace {

// True while the script table holds the release forms from kWriters. VertexBuffer_SelectWriters
// sets it together with the table entries, so it must not be changed on its own.
bool g_releaseWriters = false;

// ---------------------------------------------------------------- buffers

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    // The result is -1 before anything is checked, so an early return after an error hands the
    // script a handle that no buffer has. The other creators below do the same.
    RValue_FromReal(result, -1);
    if (argc != 0) {
        Error_Raise("vertex_create_buffer: Illegal argument count");
        return;
    }
    // 32768 bytes is only the starting capacity; the writers enlarge the buffer as vertices
    // arrive, up to VertexBuffer_SizeLimit.
    RValue_FromReal(result, VertexBuffer_Create(32768));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, -1);
    const int64_t size = Arg_GetInt64(args, 0);
    // Sizes below 256 are raised, so a request for 100 creates 256 bytes. A negative size must be
    // caught before std::max, which would turn it into a valid 256; a size over the limit comes
    // back as -1 and ends in the same error.
    const int index = size < 0 ? -1 : VertexBuffer_Create(std::max<int64_t>(size, 256));
    if (index < 0) {
        Error_Raise("vertex_create_buffer_ext: Illegal buffer size %lld (0 to %lld bytes)", static_cast<long long>(size),
                    static_cast<long long>(VertexBuffer_SizeLimit()));
        return;
    }
    RValue_FromReal(result, index);
}

// Shared body of the two from_buffer built-ins. With ext the script also gives an offset in
// args[2] and a vertex count in args[3]; without it the whole script buffer is taken. The source
// and the format are looked up first so that each failure gets its own message.
void CreateFromBuffer(RValue& result, int argc, RValue* args, bool ext) {
    const char* prefix = ext ? "vertex_create_buffer_from_buffer_ext:" : "vertex_create_buffer_from_buffer:";
    RValue_FromReal(result, -1);
    if (argc != (ext ? 4 : 2)) {
        Error_Raise("%s Illegal argument count", prefix);
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 0));
    if (buffer == nullptr) {
        Error_Raise("%s specified buffer doesn't exists", prefix);
        return;
    }
    const uint32_t format = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    if (VertexFormat_Find(format) == nullptr) {
        Error_Raise("%s specified vertex format doesn't exist", prefix);
        return;
    }
    const int64_t offset = ext ? Arg_GetInt64(args, 2) : 0;
    const int64_t count = ext ? Arg_GetInt64(args, 3) : -1;
    // A count of -1 tells VertexBuffer_CreateFromBytes to take everything, so a negative count
    // from a script is refused here instead of being passed on with that meaning.
    const int index = ext && count < 0 ? -1
                                       : VertexBuffer_CreateFromBytes(buffer->Data(), buffer->Size(),
                                                                      buffer->Type() == buffer_wrap, format, offset,
                                                                      count);
    if (index < 0) {
        Error_Raise("%s could not create vertex buffer", prefix);
        return;
    }
    RValue_FromReal(result, index);
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateFromBuffer(result, argc, args, false);
}
void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateFromBuffer(result, argc, args, true);
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1);
    if (argc != 1) {
        Error_Raise("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int index = Arg_GetInt32(args, 0);
    if (VertexBuffer_Get(index) == nullptr) {
        Error_Raise("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(index);
}

void F_VertexBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int index = Arg_GetInt32(args, 0);
    // The buffer is checked here so that a false from VertexBuffer_Begin can only mean an unknown
    // format. A begin on a buffer already begun is accepted and starts it again from its first
    // vertex.
    const VertexBuffer* b = VertexBuffer_Get(index);
    if (b == nullptr || b->frozen) {
        Error_Raise("Illegal vertex buffer specified");
        return;
    }
    if (!VertexBuffer_Begin(index, static_cast<uint32_t>(Arg_GetInt32(args, 1)))) {
        Error_Raise("Illegal vertex format specified");
    }
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        Error_Raise("Illegal vertex buffer specified.");
        return;
    }
    // writtenMask is non-zero only while the strict writers have filled some but not all elements
    // of a vertex. The release writers leave it alone, so a vertex they left incomplete passes
    // here; it was never added to vertexCount.
    if (b->writtenMask != 0) {
        Error_Raise("Must finish writing vertex before end.");
        return;
    }
    // Submitting and freezing read b->format, so the format named by vertex_begin takes effect
    // only here. An end without a begin finds -1 and leaves the earlier format as it was.
    if (b->formatInProgress != -1) b->format = b->formatInProgress;
    b->formatInProgress = -1;
}

// ---------------------------------------------------------------- writers

// One element's values: up to four floats or four bytes.
struct ElementValues {
    // A VertexElementType, which decides how many of the 16 bytes count: a float3 fills 12, a
    // colour 4.
    int type = 0;
    uint8_t bytes[16] = {};
};

// The writers pass 1 as first because args[0] is the buffer handle. The count doubles as the type,
// which works only while kVfFloat1 to kVfFloat4 have the values 1 to 4, and n must not exceed 4,
// the room in bytes.
ElementValues Floats(const RValue* args, int first, int n) {
    ElementValues v;
    v.type = n;  // float1 .. float4
    for (int i = 0; i < n; ++i) {
        const float f = Arg_GetFloat(args, first + i);
        std::memcpy(v.bytes + 4 * i, &f, 4);
    }
    return v;
}

ElementValues Word(uint32_t word, int type) {
    ElementValues v;
    v.type = type;
    std::memcpy(v.bytes, &word, 4);
    return v;
}

// Puts an alpha byte made from args[2] above the low 24 bits of args[1]. Alpha is scaled by 255
// and truncated: 0.5 gives 127.5, so 127, and colour 0x0000FF becomes 0x7F0000FF.
ElementValues Colour(const RValue* args) {
    const uint32_t colour = Arg_GetUInt32(args, 1);
    const double scaled = static_cast<double>(Arg_GetFloat(args, 2)) * 255.0;
    // The range is tested before the cast because converting NaN or an out-of-range value to an
    // integer is undefined in C++. An alpha of 2.0 scales to 510 and gives 255; negative values
    // and NaN (scaled != scaled) give 0.
    const int64_t a = scaled >= 256.0 ? 255 : scaled < 0.0 || scaled != scaled ? 0 : static_cast<int64_t>(scaled);
    return Word((colour & 0xFFFFFFu) | (static_cast<uint32_t>(std::min<int64_t>(a, 255)) << 24), kVfColour);
}

ElementValues UByte4(const RValue* args) {
    uint32_t word = 0;
    // The first value lands in the lowest byte: 1, 2, 3, 4 pack to 0x04030201. The mask keeps a
    // value out of its neighbours, so 257 is stored as 1.
    for (int i = 0; i < 4; ++i) word |= (Arg_GetUInt32(args, 1 + i) & 0xFFu) << (8 * i);
    return Word(word, kVfUByte4);
}

// The strict path of every writer: argument count, buffer, then the element.
// The values are read only once the argument count is known to be right.
using ReadValues = ElementValues (*)(const RValue* args);
void WriteStrict(const char* name, int argc, int expected, RValue* args, int usage, ReadValues read) {
    if (argc != expected) {
        Error_Raise("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        Error_Raise("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (b->formatInProgress == -1) {
        Error_Raise("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    const ElementValues v = read(args);
    // A null return means success. The name goes along only for the out-of-order warning.
    if (const char* message = VertexBuffer_WriteStrict(*b, name, usage, v.type, v.bytes)) Error_RaiseText(message);
}

// The release path: a bad handle, a buffer not begun and a frozen one are passed over in silence.
void WriteRelease(RValue* args, const ElementValues& v) {
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr || b->frozen || b->formatInProgress == -1) return;
    VertexBuffer_WriteRelease(*b, v.type, v.bytes);
}

// Makes both forms of a writer from one expression. The strict form wraps it in a lambda without
// captures, which converts to a ReadValues pointer and runs only after the checks; its parameter
// is also called args, so the same text works in both places. The release form evaluates it at
// once, before the buffer is looked up, and uses neither the expected count nor the usage.
#define VERTEX_WRITER(Name, text, count, usage, values)                                        \
    void F_##Name(RValue&, CInstance*, CInstance*, int argc, RValue* args) {                   \
        WriteStrict(text, argc, count, args, usage, [](const RValue* args) { return values; }); \
    }                                                                                          \
    void F_##Name##Release(RValue&, CInstance*, CInstance*, int, RValue* args) {               \
        WriteRelease(args, values);                                                            \
    }

// The counts include the buffer handle, so vertex_position has 3 for handle, x and y. A usage of
// 0, as in the vertex_float and vertex_ubyte4 rows, matches an element by type alone; the other
// rows need the usage to match too.
VERTEX_WRITER(VertexPosition, "vertex_position", 3, kVfUsagePosition, Floats(args, 1, 2))
VERTEX_WRITER(VertexPosition3d, "vertex_position_3d", 4, kVfUsagePosition, Floats(args, 1, 3))
VERTEX_WRITER(VertexColour, "vertex_colour", 3, kVfUsageColour, Colour(args))
VERTEX_WRITER(VertexArgb, "vertex_argb", 2, kVfUsageColour, Word(Arg_GetUInt32(args, 1), kVfColour))
VERTEX_WRITER(VertexTexcoord, "vertex_texcoord", 3, kVfUsageTexcoord, Floats(args, 1, 2))
VERTEX_WRITER(VertexNormal, "vertex_normal", 4, kVfUsageNormal, Floats(args, 1, 3))
VERTEX_WRITER(VertexFloat1, "vertex_float1", 2, 0, Floats(args, 1, 1))
VERTEX_WRITER(VertexFloat2, "vertex_float2", 3, 0, Floats(args, 1, 2))
VERTEX_WRITER(VertexFloat3, "vertex_float3", 4, 0, Floats(args, 1, 3))
VERTEX_WRITER(VertexFloat4, "vertex_float4", 5, 0, Floats(args, 1, 4))
VERTEX_WRITER(VertexUbyte4, "vertex_ubyte4", 5, 0, UByte4(args))

#undef VERTEX_WRITER

// ---------------------------------------------------------------- submit, freeze, queries

GRTexture* SubmitTexture(RValue* args, bool* known) {
    return Texture_ResolveValue(Arg_GetNumberOrPointer(args, 2), known);
}

void F_VertexSubmitRelease(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, -1);
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    // Only an unfinished buffer is turned away here. One that never had a format goes on to
    // VertexBuffer_Submit, whose error message this form drops.
    if (b == nullptr || b->formatInProgress != -1) return;
    bool known = true;
    GRTexture* texture = SubmitTexture(args, &known);
    VertexBuffer_Submit(*b, Arg_GetInt32(args, 1), texture);
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1);
    if (argc != 3) {
        Error_Raise("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr) {
        Error_Raise("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // Either vertex_end has not followed the last vertex_begin, or no format was ever committed.
    // Without the first test, new contents could be drawn with the format of the previous ones,
    // which b->format still names.
    if (b->formatInProgress != -1 || b->format == -1) {
        Error_Raise("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    bool known = true;
    GRTexture* texture = SubmitTexture(args, &known);
    if (const char* message = VertexBuffer_Submit(*b, Arg_GetInt32(args, 1), texture)) Error_RaiseText(message);
}

void F_VertexFreezeRelease(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, 0);
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    // A buffer must not be frozen twice, because the first time gives up its CPU bytes. This form
    // ignores the repeat, while F_VertexFreeze raises an error.
    if (b == nullptr || b->frozen || b->formatInProgress != -1) return;
    VertexBuffer_Freeze(*b);
}

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, 0);
    if (argc != 1) {
        Error_Raise("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        Error_Raise("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    if (b->formatInProgress != -1) {
        Error_Raise("vertex_freeze: must end the vertex builder first");
        return;
    }
    VertexBuffer_Freeze(*b);
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, 0);
    if (argc != 1) {
        Error_Raise("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr) {
        Error_Raise("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    RValue_FromReal(result, b->vertexCount);
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, -1);
    const VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (b == nullptr) {
        Error_Raise("Vertex Buffer index is out of range");
        return;
    }
    // This is the room in bytes, not the bytes written: an unused buffer from vertex_create_buffer
    // reports 32768.
    RValue_FromReal(result, b->capacity);
}

// ---------------------------------------------------------------- formats

struct FormatBuilder {
    // Non-null from begin to end. There is only one builder, so formats cannot be nested.
    std::unique_ptr<VertexFormat> format;  // in progress
    // The mask bit for the next element: 1, 2, 4 and so on. After 32 elements the shift leaves 0,
    // by which AddElement knows that no bit is left.
    uint32_t nextBit = 0;
};
FormatBuilder g_builder;

void F_VertexFormatBegin(RValue&, CInstance*, CInstance*, int argc, RValue*) {
    if (argc != 0) {
        Error_Raise("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_builder.format != nullptr) {
        Error_Raise("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    g_builder.format = std::make_unique<VertexFormat>();
    g_builder.nextBit = 1;
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (g_builder.format == nullptr) {
        Error_Raise("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    // The definition is moved into the format table, and the builder is then emptied because
    // vertex_format_begin refuses to start while it holds an object.
    const uint32_t id = VertexFormat_Add(std::move(*g_builder.format));
    g_builder.format.reset();
    g_builder.nextBit = 0;
    RValue_FromReal(result, id);
}

void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The batch may still hold vertices of this format, and drawing them needs its table entry, so
    // they are submitted before it goes.
    VertexBatch_Flush();
    VertexFormat_Delete(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

// Elements are declared in the order of these calls, and each gets its own bit, by which the
// strict writer tells which parts of a vertex are already written.
void AddElement(const char* name, int type, int usage) {
    if (g_builder.format == nullptr) {
        Error_Raise("%s(): haven't started a new format.", name);
        return;
    }
    if (g_builder.nextBit == 0) {
        Error_Raise("%s(): Too many elements", name);
        return;
    }
    VertexFormat_AddElement(*g_builder.format, type, usage, g_builder.nextBit);
    g_builder.nextBit <<= 1;
}

void F_VertexFormatAddPosition(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddElement("vertex_format_add_position", kVfFloat2, kVfUsagePosition);
}
void F_VertexFormatAddPosition3d(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddElement("vertex_format_add_position_3d", kVfFloat3, kVfUsagePosition);
}
void F_VertexFormatAddColour(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddElement("vertex_format_add_colour", kVfColour, kVfUsageColour);
}
void F_VertexFormatAddNormal(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddElement("vertex_format_add_normal", kVfFloat3, kVfUsageNormal);
}
void F_VertexFormatAddTexcoord(RValue&, CInstance*, CInstance*, int, RValue*) {
    AddElement("vertex_format_add_textcoord", kVfFloat2, kVfUsageTexcoord);
}

void F_VertexFormatAddCustom(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int type = Arg_GetInt32(args, 0);
    int usage = Arg_GetInt32(args, 1);
    if (type < kVfFloat1 || type > kVfUByte4) {
        Error_Raise("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Raise("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Blend weights and indices are fed to shaders as texture coordinates.
    if (usage == 5 || usage == 6) usage = kVfUsageTexcoord;
    AddElement("vertex_format_add_custom", type, usage);
}

struct WriterForms {
    const char* name;
    BuiltinFn strict;
    BuiltinFn release;
};
// The swap goes by name, so these names must match the registered ones, and both spellings of
// colour need a row or one would keep its old form. Built-ins not listed, such as vertex_begin and
// vertex_end, keep their checks in either mode.
const WriterForms kWriters[] = {
    {"vertex_position", F_VertexPosition, F_VertexPositionRelease},
    {"vertex_position_3d", F_VertexPosition3d, F_VertexPosition3dRelease},
    {"vertex_colour", F_VertexColour, F_VertexColourRelease},
    {"vertex_color", F_VertexColour, F_VertexColourRelease},
    {"vertex_argb", F_VertexArgb, F_VertexArgbRelease},
    {"vertex_texcoord", F_VertexTexcoord, F_VertexTexcoordRelease},
    {"vertex_normal", F_VertexNormal, F_VertexNormalRelease},
    {"vertex_float1", F_VertexFloat1, F_VertexFloat1Release},
    {"vertex_float2", F_VertexFloat2, F_VertexFloat2Release},
    {"vertex_float3", F_VertexFloat3, F_VertexFloat3Release},
    {"vertex_float4", F_VertexFloat4, F_VertexFloat4Release},
    {"vertex_ubyte4", F_VertexUbyte4, F_VertexUbyte4Release},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitRelease},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeRelease},
};

}  // namespace

// Call this after BufferVertex_RegisterFunctions, which installs the strict forms and would undo
// an earlier choice of the release ones.
void VertexBuffer_SelectWriters(bool release) {
    g_releaseWriters = release;
    for (const WriterForms& w : kWriters) Function_Replace(w.name, release ? w.release : w.strict);
}

bool VertexBuffer_ReleaseWriters() {
    return g_releaseWriters;
}

void BufferVertex_RegisterFunctions() {
    // The strict forms are registered below, so the flag is cleared to match. Where a strict form
    // checks its argument count, the count given here is the same and includes the buffer handle.
    g_releaseWriters = false;
    Builtin_Register("vertex_create_buffer", F_VertexCreateBuffer, 0, 0);
    Builtin_Register("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, 0);
    Builtin_Register("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 0);
    Builtin_Register("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 0);
    Builtin_Register("vertex_delete_buffer", F_VertexDeleteBuffer, 1, 0);
    Builtin_Register("vertex_begin", F_VertexBegin, 2, 0);
    Builtin_Register("vertex_end", F_VertexEnd, 1, 0);
    Builtin_Register("vertex_position", F_VertexPosition, 3, 0);
    Builtin_Register("vertex_position_3d", F_VertexPosition3d, 4, 0);
    Builtin_Register("vertex_colour", F_VertexColour, 3, 0);
    Builtin_Register("vertex_color", F_VertexColour, 3, 0);
    Builtin_Register("vertex_argb", F_VertexArgb, 2, 0);
    Builtin_Register("vertex_texcoord", F_VertexTexcoord, 3, 0);
    Builtin_Register("vertex_normal", F_VertexNormal, 4, 0);
    Builtin_Register("vertex_float1", F_VertexFloat1, 2, 0);
    Builtin_Register("vertex_float2", F_VertexFloat2, 3, 0);
    Builtin_Register("vertex_float3", F_VertexFloat3, 4, 0);
    Builtin_Register("vertex_float4", F_VertexFloat4, 5, 0);
    Builtin_Register("vertex_ubyte4", F_VertexUbyte4, 5, 0);
    Builtin_Register("vertex_submit", F_VertexSubmit, 3, 0);
    Builtin_Register("vertex_freeze", F_VertexFreeze, 1, 0);
    Builtin_Register("vertex_get_number", F_VertexGetNumber, 1, 0);
    Builtin_Register("vertex_get_buffer_size", F_VertexGetBufferSize, 1, 0);
}

void VertexFormat_RegisterFunctions() {
    // Drops a format left half built, so that vertex_format_begin can start a new one.
    g_builder = FormatBuilder{};
    Builtin_Register("vertex_format_begin", F_VertexFormatBegin, 0, 0);
    Builtin_Register("vertex_format_end", F_VertexFormatEnd, 0, 0);
    Builtin_Register("vertex_format_delete", F_VertexFormatDelete, 1, 0);
    Builtin_Register("vertex_format_add_position", F_VertexFormatAddPosition, 0, 0);
    Builtin_Register("vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0, 0);
    Builtin_Register("vertex_format_add_colour", F_VertexFormatAddColour, 0, 0);
    Builtin_Register("vertex_format_add_color", F_VertexFormatAddColour, 0, 0);
    Builtin_Register("vertex_format_add_normal", F_VertexFormatAddNormal, 0, 0);
    Builtin_Register("vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0, 0);
    Builtin_Register("vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0, 0);
    Builtin_Register("vertex_format_add_custom", F_VertexFormatAddCustom, 2, 0);
}
