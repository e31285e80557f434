// Script built-ins of the first "Buffers.." group: buffers by index, their typed access, ranges,
// files, digests, compression, surfaces, vertex-buffer copies and the asynchronous save and load
// groups. Each validates its arguments and calls the buffer logic.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/game_load_services.h"
#include "files/files_entry.h"
#include "platform/os/os_thread.h"

namespace {

// The buffer an argument names, or the error "Illegal Buffer Index %d" and null.
IBuffer* BufferArg(const RValue* args, int i, const char* format = "Illegal Buffer Index %d") {
    // Execution goes on after Error_Raise, so callers must test for null and return. The format
    // needs exactly one %d, which receives the index.
    const int32_t index = Arg_GetInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Raise(format, index);
    return buffer;
}

// The kinds buffer_exists, buffer_get_type and buffer_get_alignment take as an index.
bool IndexKind(const RValue& value) {
    // Other kinds, such as undefined or arrays, are answered as "no buffer" and never reach the
    // integer conversion.
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: return true;
        default: return false;
    }
}

// The buffer of such an index, or null without an error.
IBuffer* QuietBuffer(const RValue& value) {
    // The kind is tested first, so the conversion runs only on values that can stand for an index.
    return IndexKind(value) ? Buffer_Get(RValue_GetInt32(value)) : nullptr;
}

void SetReal(RValue& result, double real) {
    // Many built-ins call this first with their failure value, so that each early return leaves a
    // defined result.
    RValue_AssignReal(result, real);
}

// ---------------------------------------------------------------- the buffer itself

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    const int32_t size = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    // A size of 0 is accepted; NewBufferFrom also starts from an empty buffer.
    if (size < 0) {
        Error_Raise("buffer_create: Illegal size %d", size);
        return;
    }
    // The bounds are the whole check: an alignment that is not a power of two, such as 3, passes.
    if (alignment < 1 || alignment > 1024) {
        Error_Raise("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    // Relies on the type constants being consecutive from buffer_fixed to buffer_vbuffer. A new
    // type outside that span would be rejected here.
    if (type < buffer_fixed || type > buffer_vbuffer) {
        Error_Raise("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                    "buffer_vbuffer");
        return;
    }
    SetReal(result, Buffer_Create(size, type, alignment));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    // Deleting an unknown index does nothing, whereas most built-ins here raise an error for it.
    if (buffer == nullptr) return;
    // F_BufferLoadAsync raises this count for each load it queues, so a buffer that a load will
    // still fill cannot be deleted under it.
    if (buffer->refCount > 0) {
        Error_Raise("Cannot delete buffer, it's in use by %d others", buffer->refCount);
        return;
    }
    Buffer_Delete(index);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t code = Arg_GetInt32(args, 1);
    // The value is handed over as its position in args, not converted here, because its conversion
    // depends on the type code.
    SetReal(result, buffer->WriteArg(code, args, 2));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Stands only if the buffer lookup fails; otherwise Read gets result to fill in.
    SetReal(result, 0.0);
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t code = Arg_GetInt32(args, 1);
    const int32_t status = buffer->Read(code, result);
    // A status of -1 alone is not enough for the error: Read must also have left the marker -3 in
    // result. The kind is tested before the real field is looked at. Fast buffers skip the error,
    // so for them the result stays as Read left it.
    if (status == -1 && buffer->Type() != buffer_fast && RValue_Kind(result) == VALUE_REAL && result.real == -3.0) {
        // The script must see the promised 0 and not the marker, so it is replaced before the
        // error is raised.
        SetReal(result, 0.0);
        Error_Raise("Attempting to read from outside the buffer, returning 0");
    }
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Converted in a statement of its own because C++ does not fix the order in which call
    // arguments are evaluated. This way a bad offset is reported before a bad type, in the
    // script's order.
    const int32_t offset = Arg_GetInt32(args, 1);
    buffer->Peek(offset, Arg_GetInt32(args, 2), result);
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t offset = Arg_GetInt32(args, 1);
    // The value to store is argument 3, passed on unconverted for the same reason as in
    // F_BufferWrite.
    buffer->PokeArg(offset, Arg_GetInt32(args, 2), args, 3);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t base = Arg_GetInt32(args, 1);
    // The script gets whatever Seek returns; -1 is left for an illegal index.
    SetReal(result, buffer->Seek(base, Arg_GetInt32(args, 2)));
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->Tell());
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t offset = Arg_GetInt32(args, 1);
    const int32_t code = Arg_GetInt32(args, 2);
    // The size is the last script argument, after the value at position 3, while FillArg takes it
    // second.
    const int32_t size = Arg_GetInt32(args, 4);
    buffer->FillArg(offset, size, code, args, 3, -1, true);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // A pinned buffer keeps its size so that the sounds playing from it keep their data. The
    // script gets a console line instead of an error and runs on.
    if (buffer->pinCount > 0) {
        DebugConsole().Output("buffer_resize: buffer %d is played by %d buffer sounds and keeps its size\n",
                              Arg_GetInt32(args, 0), buffer->pinCount);
        return;
    }
    buffer->Resize(Arg_GetInt32(args, 1));
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    // An illegal index raises an error and gives -1, unlike the type and alignment queries below,
    // which give -1 without one.
    if (IBuffer* buffer = BufferArg(args, 0)) SetReal(result, buffer->Size());
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    if (IBuffer* buffer = QuietBuffer(args[0])) SetReal(result, buffer->Type());
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    if (IBuffer* buffer = QuietBuffer(args[0])) SetReal(result, buffer->Alignment());
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The old value gives up its reference before the boolean is written over it.
    RValue_ReleaseIfCounted(result);
    RValue_FromBool(result, QuietBuffer(args[0]) != nullptr ? 1 : 0);
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Gives the address the data has at the time of the call. Neither refCount nor pinCount is
    // raised, so asking for it does not stop the buffer from being deleted or resized. An illegal
    // index leaves result as it was.
    if (IBuffer* buffer = BufferArg(args, 0)) {
        RValue_ReleaseIfCounted(result);
        RValue_FromPointer(result, buffer->Data());
    }
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Takes a data type, not a buffer, so no index is looked up.
    SetReal(result, Buffer_DataTypeSize(Arg_GetInt32(args, 0)));
}

void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t size = Arg_GetInt32(args, 1);
    if (size < 0) {
        Error_Raise("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // Uses the same call with which the copy operations record how far they have written.
    buffer->RaiseUsedSize(size);
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The result stays 0 on success too, so it says nothing about how much was copied.
    SetReal(result, 0.0);
    IBuffer* source = BufferArg(args, 0, "Illegal Source Buffer Index %d");
    if (source == nullptr) return;
    const int32_t sourceOffset = Arg_GetInt32(args, 1);
    const int32_t size = Arg_GetInt32(args, 2);
    IBuffer* target = BufferArg(args, 3, "Illegal Destination Buffer Index %d");
    if (target == nullptr) return;
    // CopyTo passes on the source's data pointer, and a growing target is resized before the bytes
    // are read. Source and target must therefore be different buffers.
    if (source == target) {
        Error_Raise("Source and Destination buffers can't be the same");
        return;
    }
    source->CopyTo(sourceOffset, size, target, Arg_GetInt32(args, 4));
}

// ---------------------------------------------------------------- files

void F_BufferSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, 0.0);
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Offset 0 and count -1 select the whole used range. The outcome of the write is not passed
    // on: the result is 0 either way.
    buffer->SaveFile(Arg_GetString(args, 1), 0, -1);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    const int32_t offset = Arg_GetInt32(args, 2);
    // The range follows the used-range rule, so an offset past the used bytes saves the last used
    // byte.
    buffer->SaveFile(name, offset, Arg_GetInt32(args, 3));
}

// A new grow buffer (alignment 1) for a load or decode: stored in the table when fill succeeds.
template <typename Fill>
void NewBufferFrom(RValue& result, Fill fill) {
    SetReal(result, -1.0);
    // The buffer enters the table before fill runs and is taken out again if fill fails, so a
    // failed load leaves no entry behind. Starting at size 0 lets the copy grow it to exactly the
    // content: a file of 5 bytes gives a buffer of size 5.
    const int32_t index = Buffer_Create(0, buffer_grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    if (!fill(*buffer)) {
        Buffer_Delete(index);
        return;
    }
    // The script's first read then begins at the first byte.
    buffer->Seek(0, 0);
    SetReal(result, index);
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = Arg_GetString(args, 0);
    NewBufferFrom(result, [&](IBuffer& buffer) {
        // An empty file also counts as opened, and the script then gets a valid index to a buffer
        // of size 0.
        if (buffer.LoadFile(name, 0, -1, 0) != 0) return true;
        DebugConsole().Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
        return false;
    });
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    // Loads the whole file to the given target offset. A grow buffer is enlarged to hold it, a
    // wrap buffer runs on from its start, and other types take what fits.
    buffer->LoadFile(name, 0, -1, Arg_GetInt32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    const int32_t sourceOffset = Arg_GetInt32(args, 2);
    const int32_t sourceLength = Arg_GetInt32(args, 3);
    // The arguments are the source offset, the length and the target offset. A negative length
    // means the whole file, cut at its end.
    buffer->LoadFile(name, sourceOffset, sourceLength, Arg_GetInt32(args, 4));
}

// ---------------------------------------------------------------- digests and base64

// The range built-ins (buffer, offset, size).
template <void (IBuffer::*Operation)(RValue&, int32_t, int32_t)>
void F_BufferRange(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // One body serves the digests and the base64 encoder; the method is a template argument, so
    // each registration below is a separate function. With an illegal index, result is not
    // assigned.
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t offset = Arg_GetInt32(args, 1);
    (buffer->*Operation)(result, offset, Arg_GetInt32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* text = Arg_GetString(args, 0);
    // Text that decodes to nothing gives -1 without an error or a console line.
    NewBufferFrom(result, [&](IBuffer& buffer) { return buffer.Base64Decode(text, 0, -1) != 0; });
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const char* text = Arg_GetString(args, 1);
    // The count of -1 places all decoded bytes, as far as the target takes them.
    buffer->Base64Decode(text, Arg_GetInt32(args, 2), -1);
}

// A new table buffer over a block made from the source, with the source's type and alignment.
void StoreBlock(RValue& result, const IBuffer& source, uint8_t* block, int32_t length) {
    // No block means that the operation failed, and the -1 set by the caller stands.
    if (block == nullptr) return;
    // A valid stream can inflate to no bytes at all. Its block is freed here, as no buffer takes
    // it over, and the script gets -1 as it does for a failure.
    if (length <= 0) {
        QP_FREE(block);
        return;
    }
    // The block becomes the data of the new buffer without another copy, so it must not be freed
    // here.
    SetReal(result, Buffer_CreateFromData(block, length, true, source.Type(), source.Alignment()));
}

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    const int32_t offset = Arg_GetInt32(args, 1);
    const int32_t size = Arg_GetInt32(args, 2);
    int32_t length = 0;
    // Nothing to compress, as in a buffer without used bytes, gives a null block and so -1 without
    // an error.
    uint8_t* block = buffer->Compress(offset, size, &length);
    StoreBlock(result, *buffer, block, length);
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    int32_t length = 0;
    // Inflates the used bytes from the start, wherever the read position is. For bad data the
    // script sees -1, and the reason goes to the console.
    uint8_t* block = buffer->Decompress(&length);
    StoreBlock(result, *buffer, block, length);
}

// ---------------------------------------------------------------- surfaces

bool SurfaceExists(int32_t surface) {
    const BufferGraphicsServices& graphics = Buffer_GraphicsServices();
    int32_t width = 0, height = 0, format = 0;
    // Without a surfaceInfo hook no surface exists. The sizes are thrown away here, as GetSurface
    // and SetSurface ask for them again.
    return graphics.surfaceInfo != nullptr && graphics.surfaceInfo(surface, &width, &height, &format);
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t surface = Arg_GetInt32(args, 1);
    const int32_t offset = Arg_GetInt32(args, 2);
    if (!SurfaceExists(surface)) {
        Error_Raise("surface does not exist %d", surface);
        return;
    }
    // GetSurface takes no offset and writes its rows one after another, so the buffer must be
    // positioned first. The surface is checked before this, so that an error does not move the
    // position.
    buffer->Seek(0, offset);
    buffer->GetSurface(surface);
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args) {
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t surface = Arg_GetInt32(args, 1);
    const int32_t offset = Arg_GetInt32(args, 2);
    if (!SurfaceExists(surface)) {
        Error_Raise("surface does not exist %d", surface);
        return;
    }
    // The offset is passed on and the position stays where it is. A negative offset, or too few
    // bytes after it, leaves the surface unchanged without an error.
    buffer->SetSurface(surface, offset);
}

// ---------------------------------------------------------------- vertex buffers

struct VertexSource {
    // Borrowed from the graphics side: the code here reads through it and never frees it.
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    bool frozen = false;
    // A negative format means that the vertex buffer has no layout yet, and CheckVertexSource
    // reports it as empty.
    int32_t format = -1;
};

bool FindVertexBuffer(int32_t index, VertexSource* out) {
    const BufferGraphicsServices& graphics = Buffer_GraphicsServices();
    // Without the hook each index counts as missing. The out fields are to be used only after a
    // true result.
    return graphics.vertexBuffer != nullptr &&
           graphics.vertexBuffer(index, &out->data, &out->vertexCount, &out->frozen, &out->format);
}

int32_t VertexStride(int32_t format) {
    const BufferGraphicsServices& graphics = Buffer_GraphicsServices();
    // The -1 needs no case of its own, because callers reject a stride of 0 or less.
    return graphics.vertexStride != nullptr ? graphics.vertexStride(format) : -1;
}

// The checks shared by the vertex-buffer built-ins, each message after the built-in's prefix; the
// stride, or 0 after an error.
int32_t CheckVertexSource(const VertexSource& source, const std::string& prefix) {
    // Tested before the count, so a frozen vertex buffer is always reported as frozen, even if it
    // is empty as well.
    if (source.frozen) {
        Error_Raise("%sCan't create buffer from frozen vertex buffer.", prefix.c_str());
        return 0;
    }
    if (source.vertexCount <= 0 || source.format < 0) {
        Error_Raise("%sCan't create buffer from empty vertex buffer.", prefix.c_str());
        return 0;
    }
    // The 1 only marks a pass; callers get the stride itself from VertexStride.
    return 1;
}

// A new buffer holding count vertices from first; its index, or -1 with the error raised.
int32_t BufferFromVertices(const VertexSource& source, int32_t stride, int32_t first, int32_t count, int32_t type,
                           int32_t alignment) {
    // Multiplied in 64 bits. A product above INT32_MAX creates nothing, and the index -1 then
    // takes the same path to the error as a failed creation.
    const int64_t bytes = int64_t(stride) * count;
    const int32_t index = bytes <= INT32_MAX ? Buffer_Create(static_cast<int32_t>(bytes), type, alignment) : -1;
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    const int64_t total = int64_t(stride) * source.vertexCount;
    // The buffer was made to measure, so neither growing nor wrapping is needed. With stride 24,
    // first 2 and count 3 out of 10 vertices, 72 bytes are copied from offset 48 of 240.
    Buffer_CopyMemoryIn(buffer, source.data, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)),
                        static_cast<int32_t>(int64_t(first) * stride), static_cast<int32_t>(bytes), 0, false, false,
                        false);
    return index;
}

// The checks the two creating forms share, in their order (the vertex buffer, its state, the
// alignment); false after an error.
bool CreateFromVertexArgs(const RValue* args, const std::string& prefix, VertexSource* source, int32_t* type,
                          int32_t* alignment) {
    // Type and alignment are converted only after the vertex buffer has passed, so a missing or
    // frozen one is reported before a bad argument.
    if (!FindVertexBuffer(Arg_GetInt32(args, 0), source)) {
        Error_Raise("%sSpecified vertex buffer doesn't exist.", prefix.c_str());
        return false;
    }
    if (CheckVertexSource(*source, prefix) == 0) return false;
    *type = Arg_GetInt32(args, 1);
    *alignment = Arg_GetInt32(args, 2);
    // The same bounds as in buffer_create.
    if (*alignment < 1 || *alignment > 1024) {
        Error_Raise("%sIllegal alignment size", prefix.c_str());
        return false;
    }
    return true;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    const std::string prefix = "buffer_create_from_vertex_buffer: ";
    VertexSource source;
    int32_t type = 0, alignment = 0;
    if (!CreateFromVertexArgs(args, prefix, &source, &type, &alignment)) return;
    // This form has no range to check, so it asks for the stride itself. A layout without one is
    // reported with the message for an empty vertex buffer.
    const int32_t stride = VertexStride(source.format);
    if (stride <= 0) {
        Error_Raise("%sCan't create buffer from empty vertex buffer.", prefix.c_str());
        return;
    }
    SetReal(result, BufferFromVertices(source, stride, 0, source.vertexCount, type, alignment));
}

// The count and range checks of the _ext and copy forms; the stride, or 0 after an error.
int32_t CheckVertexRange(const VertexSource& source, const std::string& prefix, int32_t first, int32_t* count) {
    // A count of 0 or less is an error, while one that is too large is merely cut further down.
    if (*count <= 0) {
        Error_Raise("%sSpecified number of verts invalid.", prefix.c_str());
        return 0;
    }
    if (first < 0 || first >= source.vertexCount) {
        Error_Raise("%sSpecified start vertex out of range.", prefix.c_str());
        return 0;
    }
    const int32_t stride = VertexStride(source.format);
    if (stride <= 0) {
        Error_Raise("%svertex format is invalid.", prefix.c_str());
        return 0;
    }
    *count = std::min(*count, source.vertexCount - first);
    // The count now ends at the last vertex: 5 vertices from number 8 of 10 become 2. Since first
    // lies below the vertex count, at least one remains.
    return stride;
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    const std::string prefix = "buffer_create_from_vertex_buffer_ext: ";
    VertexSource source;
    int32_t type = 0, alignment = 0;
    if (!CreateFromVertexArgs(args, prefix, &source, &type, &alignment)) return;
    const int32_t first = Arg_GetInt32(args, 3);
    int32_t count = Arg_GetInt32(args, 4);
    // The count is passed by address and may come back smaller, so the buffer is sized from the
    // cut value.
    const int32_t stride = CheckVertexRange(source, prefix, first, &count);
    if (stride == 0) return;
    SetReal(result, BufferFromVertices(source, stride, first, count, type, alignment));
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const std::string prefix = "buffer_copy_from_vertex_buffer: ";
    VertexSource source;
    if (!FindVertexBuffer(Arg_GetInt32(args, 0), &source)) {
        Error_Raise("%sIllegal Vertex Buffer Index", prefix.c_str());
        return;
    }
    // The source is checked completely before the target is looked up, so with both wrong the
    // script hears about the source.
    if (CheckVertexSource(source, prefix) == 0) return;
    const int32_t first = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    const int32_t stride = CheckVertexRange(source, prefix, first, &count);
    if (stride == 0) return;
    IBuffer* target = Buffer_Get(Arg_GetInt32(args, 3));
    if (target == nullptr) {
        Error_Raise("%sIllegal Destination Buffer Index", prefix.c_str());
        return;
    }
    const int64_t total = int64_t(stride) * source.vertexCount;
    // A grow buffer is enlarged for the vertices and a wrap buffer continues at its start. For
    // other types the byte range ends with the buffer, which can fall in the middle of a vertex.
    Buffer_CopyMemoryIn(target, source.data, static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)),
                        static_cast<int32_t>(int64_t(first) * stride), static_cast<int32_t>(int64_t(count) * stride),
                        Arg_GetInt32(args, 4), target->Type() == buffer_grow || target->Size() == 0,
                        target->Type() == buffer_wrap, false);
}

// ---------------------------------------------------------------- asynchronous saves and loads

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    AsyncSaveLoadState& state = AsyncSaveLoad_State();
    // A group holds either saves or loads, and F_BufferAsyncGroupEnd relies on this to tell which
    // kind it submits.
    if (!state.pendingLoads.empty()) {
        Error_Raise("mixing async save and loads in the same group");
        return;
    }
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const char* name = Arg_GetString(args, 1);
    const int32_t used = buffer->UsedSize();
    // The offset may equal the used size, which saves no bytes: 10 used bytes and offset 12 give
    // offset 10 and size 0. buffer_save_ext would save the last byte for the same offset.
    const int32_t offset = std::clamp(Arg_GetInt32(args, 2), 0, used);
    int32_t size = Arg_GetInt32(args, 3);
    // The sum is formed in 64 bits, so a huge size cannot overflow and slip past the comparison.
    if (size < 0 || int64_t(offset) + size > used) size = used - offset;
    AsyncFileEntry entry;
    entry.name = name;
    // The bytes are copied at the time of the call. Later writes to the buffer, or its deletion,
    // do not change what is saved, so no reference is held as it is for loads.
    entry.data.assign(buffer->Data() + offset, buffer->Data() + offset + size);
    entry.count = size;
    entry.offset = offset;
    // New entries go to the front, so a group lists its files in reverse order of the calls.
    state.pendingSaves.insert(state.pendingSaves.begin(), std::move(entry));
    // Outside a group the single file is submitted at once under the name "default". Inside one
    // the result stays -1, and F_BufferAsyncGroupEnd returns the value for the whole group.
    if (!state.groupOpen) SetReal(result, AsyncSaveLoad_Submit(true, std::move(state.pendingSaves), "default", false));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1.0);
    AsyncSaveLoadState& state = AsyncSaveLoad_State();
    if (!state.pendingSaves.empty()) {
        Error_Raise("mixing async save and loads in the same group");
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    // Checked before an entry exists, so an illegal index leaves the pending list and the
    // reference counts alone.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return;
    }
    AsyncFileEntry entry;
    entry.name = Arg_GetString(args, 1);
    entry.offset = Arg_GetInt32(args, 2);
    entry.count = Arg_GetInt32(args, 3);
    // The entry keeps the index and not the pointer.
    entry.buffer = index;
    // Raised before the entry is queued, so buffer_delete refuses this buffer from here on.
    // Whatever finishes or drops the entry has to lower the count again.
    ++buffer->refCount;
    state.pendingLoads.insert(state.pendingLoads.begin(), std::move(entry));
    // Same rule as for saves: submitted at once unless a group is open.
    if (!state.groupOpen) SetReal(result, AsyncSaveLoad_Submit(false, std::move(state.pendingLoads), "default", false));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    AsyncSaveLoadState& state = AsyncSaveLoad_State();
    const char* name = Arg_GetString(args, 0);
    // Groups do not nest; the open one stays as it is after this error.
    if (state.groupOpen) {
        Error_Raise("only one buffer group at a time");
        return;
    }
    // Rejects names with a space, tab, line break or either kind of slash. An empty name has none
    // of these and passes.
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        Error_Raise("Group name should not contain whitespace or slash characters.");
        return;
    }
    // From here on, saves and loads are only collected until F_BufferAsyncGroupEnd submits them.
    state.groupOpen = true;
    state.groupName = name;
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1.0);
    AsyncSaveLoadState& state = AsyncSaveLoad_State();
    if (!state.groupOpen) {
        Error_Raise("no matching buffer_group_begin");
        return;
    }
    // The group stays open after this error, so files can still be added and the end called again.
    if (state.pendingLoads.empty() && state.pendingSaves.empty()) {
        Error_Raise("no content in group to save");
        return;
    }
    // Saves and loads are never pending together, so an empty load list means that this group
    // saves.
    const bool isSave = state.pendingLoads.empty();
    // Moving the list out leaves the pending one empty for the next group.
    std::vector<AsyncFileEntry> files = std::move(isSave ? state.pendingSaves : state.pendingLoads);
    // Copied because the shared name is cleared before the submission needs it.
    const std::string group = state.groupName;
    state.options.accountIndex = -1;
    // The group is closed before the files are submitted, so a new one can begin whatever the
    // submission returns.
    state.groupOpen = false;
    state.groupName.clear();
    SetReal(result, AsyncSaveLoad_Submit(isSave, std::move(files), group, true));
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The option's value is passed as position 1 in args, so its conversion is left to the callee,
    // which knows the option.
    SetReal(result, AsyncSaveLoad_SetOption(Arg_GetString(args, 0), args, 1));
}

}  // namespace

void Buffer_RegisterFunctions() {
    Buffer_FrameMutex();  // the frame lock exists from the registration on
    // The handlers ignore the argument count they are called with and index args directly. The
    // first number must therefore cover the highest index read: buffer_fill reads up to args[4]
    // and is registered with 5.
    Builtin_Register("buffer_create", F_BufferCreate, 3, 0);
    Builtin_Register("buffer_delete", F_BufferDelete, 1, 0);
    Builtin_Register("buffer_write", F_BufferWrite, 3, 0);
    Builtin_Register("buffer_read", F_BufferRead, 2, 0);
    Builtin_Register("buffer_peek", F_BufferPeek, 3, 0);
    Builtin_Register("buffer_poke", F_BufferPoke, 4, 0);
    Builtin_Register("buffer_seek", F_BufferSeek, 3, 0);
    Builtin_Register("buffer_tell", F_BufferTell, 1, 0);
    Builtin_Register("buffer_fill", F_BufferFill, 5, 0);
    Builtin_Register("buffer_resize", F_BufferResize, 2, 0);
    Builtin_Register("buffer_get_size", F_BufferGetSize, 1, 0);
    Builtin_Register("buffer_get_type", F_BufferGetType, 1, 0);
    Builtin_Register("buffer_get_alignment", F_BufferGetAlignment, 1, 0);
    Builtin_Register("buffer_exists", F_BufferExists, 1, 0);
    Builtin_Register("buffer_get_address", F_BufferGetAddress, 1, 0);
    Builtin_Register("buffer_sizeof", F_BufferSizeof, 1, 0);
    Builtin_Register("buffer_set_used_size", F_BufferSetUsedSize, 2, 0);
    Builtin_Register("buffer_copy", F_BufferCopy, 5, 0);
    Builtin_Register("buffer_save", F_BufferSave, 2, 0);
    Builtin_Register("buffer_save_ext", F_BufferSaveExt, 4, 0);
    Builtin_Register("buffer_load", F_BufferLoad, 1, 0);
    Builtin_Register("buffer_load_ext", F_BufferLoadExt, 3, 0);
    Builtin_Register("buffer_load_partial", F_BufferLoadPartial, 5, 0);
    // Five names share one template and differ only in the method it calls. They all take the
    // buffer, an offset and a size.
    Builtin_Register("buffer_md5", F_BufferRange<&IBuffer::Md5>, 3, 0);
    Builtin_Register("buffer_sha1", F_BufferRange<&IBuffer::Sha1>, 3, 0);
    Builtin_Register("buffer_crc32", F_BufferRange<&IBuffer::Crc32>, 3, 0);
    Builtin_Register("buffer_base64_encode", F_BufferRange<&IBuffer::Base64Encode>, 3, 0);
    Builtin_Register("buffer_base64_decode", F_BufferBase64Decode, 1, 0);
    Builtin_Register("buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3, 0);
    Builtin_Register("buffer_compress", F_BufferCompress, 3, 0);
    Builtin_Register("buffer_decompress", F_BufferDecompress, 1, 0);
    Builtin_Register("buffer_get_surface", F_BufferGetSurface, 3, 0);
    Builtin_Register("buffer_set_surface", F_BufferSetSurface, 3, 0);
    Builtin_Register("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3, 0);
    Builtin_Register("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5, 0);
    Builtin_Register("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5, 0);
    Builtin_Register("buffer_save_async", F_BufferSaveAsync, 4, 0);
    Builtin_Register("buffer_load_async", F_BufferLoadAsync, 4, 0);
    Builtin_Register("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1, 0);
    Builtin_Register("buffer_async_group_end", F_BufferAsyncGroupEnd, 0, 0);
    Builtin_Register("buffer_async_group_option", F_BufferAsyncGroupOption, 2, 0);
}

void Buffer_FreeAll() {
    // Queued async entries refer to buffers by index, so they are dropped before the buffers
    // themselves go.
    AsyncSaveLoad_Reset();
    Game_ClearQueuedLoad();
    Buffer_DeleteAll();
}
