// Script vertex formats and vertex buffers on the OpenGL device: format layout and its messages, the
// strict and release writers, submission rules and chunking, and one triangle read back the same
// whether drawn unfrozen, frozen, through the release writers or from a byte buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/files_entry.h"
#include "gfx/display_device.h"
#include "gfx/vertex_buffers.h"

namespace {

// The error handler is a plain function pointer and cannot capture the fixture, so it reaches the
// running test's list through this pointer. SetUp points it at the fixture's errors and TearDown
// sets it back to null.
std::vector<std::string>* g_errors = nullptr;

// Tests call built-ins by name through Call, as a script would. Script errors arrive in errors
// through the handler, while warnings of the strict writers and the oversize message go to the
// fixture's log, so a test has to look in the right one.
class VertexBuffers : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone, so the failure
        // is checked here before more is set up on a device that may not exist.
        if (HasFatalFailure()) return;
        Display_State().deviceReady = true;
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        // Starting from an empty registry means that the names Call looks up are the ones
        // registered just below.
        Builtin_FreeAll();
        Buffer_RegisterFunctions();
        BufferVertex_RegisterFunctions();
        VertexFormat_RegisterFunctions();
        BufferGraphics_Install();
    }
    void TearDown() override {
        // Vertex buffers, byte buffers and surfaces are freed before the base TearDown runs, and
        // while the handler is still in place, so a message raised by freeing them still has a
        // list to go to.
        VertexBuffer_FreeAll();
        Buffer_DeleteAll();
        GR_Surface_FreeAll();
        Builtin_FreeAll();
        Buffer_SetGraphicsServices(BufferGraphicsServices{});
        // The old handler goes back before the pointer is cleared; in the other order a message
        // raised in between would be pushed through a null pointer.
        Error_SetHandler(previous);
        g_errors = nullptr;
        EngineGl::TearDown();
    }

    static double Call(const char* name, std::vector<double> numbers = {}) {
        int32_t id = -1;
        BuiltinFn fn = nullptr;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        Builtin_GetInfo(id, nullptr, &fn, nullptr);
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) RValue_FromReal(args[i], numbers[i]);
        RValue result{};
        RValue_InitUndefined(result);
        fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // A result that is not a real becomes -99999, so it cannot be mistaken for a count, an id
        // or the -1 that failing built-ins return.
        const double v = RValue_Kind(result) == VALUE_REAL ? result.real : -99999;
        RValue_Release(result);
        return v;
    }
    // A finished format of the named element built-ins.
    static double Format(std::initializer_list<const char*> elements) {
        // A second begin is an error while a format is open, so begin, elements and end stay
        // together here. The order of the names is the order of the elements in the vertex.
        Call("vertex_format_begin");
        for (const char* e : elements) Call(e);
        return Call("vertex_format_end");
    }
    // The red triangle (1, 1), (20, 1), (1, 20) in a position-colour buffer, with an error-free build.
    double RedTriangle(double format) {
        const double vb = Call("vertex_create_buffer");
        Call("vertex_begin", {vb, format});
        // Position then colour follows the element order of the formats passed in, so the strict
        // writers log no warning. The buffer is ended but not frozen or submitted, which is left
        // to the caller.
        const double corners[3][2] = {{1, 1}, {20, 1}, {1, 20}};
        for (const auto& c : corners) {
            Call("vertex_position", {vb, c[0], c[1]});
            Call("vertex_colour", {vb, 0x0000FF, 1.0});
        }
        Call("vertex_end", {vb});
        return vb;
    }
    // Matches part of a message, anywhere in the list. Messages stay until errors is cleared, so
    // one raised earlier in a test also satisfies a later check for the same text.
    bool Raised(const std::string& text) const {
        for (const std::string& e : errors) {
            if (e.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
};

TEST_F(VertexBuffers, FormatsLayTheirElementsOutAndRefuseMisuse) {
    const double id = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(id));
    ASSERT_NE(f, nullptr);
    EXPECT_NE(static_cast<uint32_t>(id) & kVertexFormatUserBit, 0u);
    // Two position floats take 8 bytes, the colour 4 and two texture coordinates 8: offsets 0, 8
    // and 12, stride 20.
    EXPECT_EQ(f->stride, 20);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(f->usageMask, 0x16u);

    // A custom blend-weight element is a texture coordinate.
    Call("vertex_format_begin");
    Call("vertex_format_add_custom", {kVfFloat4, 5});
    const VertexFormat* custom = VertexFormat_Find(static_cast<uint32_t>(Call("vertex_format_end")));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->elements[0].usage, kVfUsageTexcoord);
    EXPECT_TRUE(errors.empty());

    // The format above has been ended, so no format is open to take this element.
    Call("vertex_format_add_custom", {kVfFloat1, 1});
    EXPECT_TRUE(Raised("vertex_format_add_custom(): haven't started a new format."));
    Call("vertex_format_begin");
    Call("vertex_format_begin");
    EXPECT_TRUE(Raised("vertex_format_begin(): Can't start a new format, still creating another one."));
    // The refused second begin leaves the first format open, and these elements go into it.
    // Thirty-two fit without a message; the 33rd is refused whether it comes from a named element
    // or a custom one.
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_custom", {kVfFloat1, 12});
    EXPECT_FALSE(Raised("Too many elements"));
    Call("vertex_format_add_normal");
    Call("vertex_format_add_custom", {kVfFloat1, 12});
    EXPECT_TRUE(Raised("vertex_format_add_normal(): Too many elements"));
    EXPECT_TRUE(Raised("vertex_format_add_custom(): Too many elements"));
    // The format is already full here, yet the illegal type is still reported.
    Call("vertex_format_add_custom", {7, 1});
    EXPECT_TRUE(Raised("vertex_format_add_custom(): illegal types"));
    // The first end closes the full format, so the second finds nothing open and raises the
    // message.
    Call("vertex_format_end");
    Call("vertex_format_end");
    EXPECT_TRUE(Raised("vertex_format_end(): Can't end format, you haven't started one yet."));
}

TEST_F(VertexBuffers, StrictWritersCheckEachElementReleaseWritersAppend) {
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, format});
    // Colour before position: one warning, and the vertex completes with its position.
    Call("vertex_colour", {vb, 0xFF, 1});
    Call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(Call("vertex_get_number", {vb}), 1);
    // Counts the occurrences in the log, resuming one character after each hit. Exactly one shows
    // that the position filling the gap behind the colour does not warn again.
    size_t warnings = 0;
    for (size_t at = log.find("vertex buffer is being filled out of order"); at != std::string::npos;
         at = log.find("vertex buffer is being filled out of order", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_NE(log.find("warning - vertex_colour - "), std::string::npos);
    // The first call starts vertex 2; the second finds its position already written while the
    // colour is still missing.
    Call("vertex_position", {vb, 1, 2});
    Call("vertex_position", {vb, 1, 2});
    EXPECT_TRUE(Raised("VERTEX BUILDER: element already written, must write the whole vertex first"));
    Call("vertex_normal", {vb, 0, 0, 1});
    EXPECT_TRUE(Raised("VERTEX BUILDER: Vertex format does not contain selected type."));
    // Vertex 2 still has no colour, so ending the buffer is refused.
    Call("vertex_end", {vb});
    EXPECT_TRUE(Raised("Must finish writing vertex before end."));
    Call("vertex_position", {vb, 1});
    EXPECT_TRUE(Raised("VERTEX BUILDER: Illegal argument count"));

    // Release mode: no message for half a vertex, and misuse does nothing rather than harm.
    errors.clear();
    VertexBuffer_SelectWriters(true);
    const double released = Call("vertex_create_buffer");
    Call("vertex_begin", {released, format});
    Call("vertex_position", {released, 5, 6});
    Call("vertex_colour", {released, 0xFF, 1});
    Call("vertex_position", {released, 5, 6});
    Call("vertex_end", {released});
    Call("vertex_position", {99, 1, 2});      // no such buffer
    Call("vertex_position", {released, 1, 2});  // ended
    Call("vertex_freeze", {released});
    Call("vertex_freeze", {released});  // frozen already
    Call("vertex_submit", {released, 6, -1});
    // Strict writers are selected again before the checks below, which expect messages.
    VertexBuffer_SelectWriters(false);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The second position left half a vertex behind, and it is not counted.
    EXPECT_EQ(Call("vertex_get_number", {released}), 1);

    EXPECT_EQ(Call("vertex_get_buffer_size", {Call("vertex_create_buffer_ext", {10})}), 256);
    EXPECT_EQ(Call("vertex_create_buffer_ext", {-1}), -1);
    EXPECT_TRUE(Raised("vertex_create_buffer_ext: Illegal buffer size -1"));
    EXPECT_EQ(Call("vertex_get_buffer_size", {77}), -1);
    EXPECT_TRUE(Raised("Vertex Buffer index is out of range"));
}

TEST_F(VertexBuffers, SubmissionRules) {
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double frozen = RedTriangle(format);
    Call("vertex_freeze", {frozen});
    Call("vertex_submit", {frozen, 6, -1});
    EXPECT_TRUE(Raised("vertex_submit: Primitive type error."));
    Call("vertex_begin", {frozen, format});
    EXPECT_TRUE(Raised("Illegal vertex buffer specified"));

    const double noColour = Format({"vertex_format_add_position"});
    const double vb = Call("vertex_create_buffer");
    Call("vertex_begin", {vb, noColour});
    // With a position-only format this one call completes a vertex, so the submit below is refused
    // for the missing vertex_end and not for a half-written vertex.
    Call("vertex_position", {vb, 0, 0});
    Call("vertex_submit", {vb, 4, -1});
    EXPECT_TRUE(Raised("Must finish with vertex_end() before submitting."));
    Call("vertex_end", {vb});
    Call("vertex_submit", {vb, 4, -1});
    EXPECT_TRUE(Raised("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                       "need position and colour)"));

    // A frozen buffer whose format was deleted is not drawn.
    errors.clear();
    Call("vertex_format_delete", {format});
    Call("vertex_submit", {frozen, 4, -1});
    EXPECT_TRUE(Raised("vertex_submit: vertex format invalid"));
}

TEST_F(VertexBuffers, LargeListBuffersGoInChunksOfWholePrimitives) {
    const double format =
        Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_texcoord"});
    // 20,000 is not a multiple of 3: it makes 6,666 triangles with two vertices left over. The
    // vertex bytes can be zero because the test checks counts, not pixels.
    const int count = 20000;
    std::vector<uint8_t> bytes(size_t(count) * 24, 0);
    const int32_t buffer = Buffer_CreateFromData(bytes.data(), static_cast<int32_t>(bytes.size()), false, buffer_fixed, 1);
    const double vb = Call("vertex_create_buffer_from_buffer", {double(buffer), format});
    EXPECT_EQ(Call("vertex_get_number", {vb}), count);
    // 16,383 is 3 x 5,461, so a cut at this point does not split a triangle.
    EXPECT_EQ(VertexBuffer_ChunkVertices(kPrimTriangleList, 24), 16383);
    // Flushing first keeps vertices still held from earlier drawing out of the differences
    // measured below.
    VertexBatch_Flush();
    const uint64_t reservations = VertexBatch_State().stats.reservations;
    const uint64_t vertices = VertexBatch_State().stats.frameVertices;
    Call("vertex_submit", {vb, kPrimTriangleList, -1});
    EXPECT_EQ(VertexBatch_State().stats.reservations - reservations, 2u);  // 16,383 then 3,617
    VertexBatch_Flush();
    // Every whole triangle is drawn: the two vertices after the last one make none.
    EXPECT_EQ(VertexBatch_State().stats.frameVertices - vertices, uint64_t(count - count % 3));
    // A strip cannot be cut: a message and nothing drawn.
    Call("vertex_submit", {vb, kPrimTriangleStrip, -1});
    EXPECT_NE(log.find("vertex_submit()::size exceeds maximum allowable size\n"), std::string::npos);
    EXPECT_TRUE(errors.empty());
}

TEST_F(VertexBuffers, OneTriangleReadsBackTheSameFromEveryPath) {
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // Clearing before each submit keeps an earlier triangle from standing in for one that failed
    // to draw.
    auto drawn = [&](double vb) {
        Clear(0xFF000000u);
        Call("vertex_submit", {vb, kPrimTriangleList, -1});
        return Frame();
    };
    const double plain = RedTriangle(format);
    const std::vector<uint32_t> expected = drawn(plain);
    // The slanted edge runs along x + y = 21, so (3, 3) lies inside the triangle and (25, 25)
    // outside. The frame is indexed by y * kFrameSize + x.
    EXPECT_EQ(expected[size_t(3 * kFrameSize + 3)], 0xFF0000FFu);
    EXPECT_EQ(expected[size_t(25 * kFrameSize + 25)], 0xFF000000u);

    const double frozen = RedTriangle(format);
    Call("vertex_freeze", {frozen});
    EXPECT_EQ(drawn(frozen), expected);

    // The release writers are selected before the triangle is built, since they are what fills the
    // buffer.
    VertexBuffer_SelectWriters(true);
    const double released = RedTriangle(format);
    EXPECT_EQ(drawn(released), expected);
    VertexBuffer_SelectWriters(false);

    // The bytes of the plain buffer through a byte buffer; the _ext form reads from an offset and
    // zero-fills what the byte buffer lacks (a fourth vertex that draws nothing in a list of three).
    const VertexBuffer* source = VertexBuffer_Get(static_cast<int>(plain));
    // Eight filler bytes come first, so a copy that ignored the offset would read wrong positions
    // and colours.
    std::vector<uint8_t> bytes(8, 0xEE);
    bytes.insert(bytes.end(), source->data, source->data + source->length);
    const int32_t buffer = Buffer_CreateFromData(bytes.data(), static_cast<int32_t>(bytes.size()), false, buffer_fixed, 1);
    // A vertex is 8 + 4 = 12 bytes. Four need 48, but only the 36 bytes of three vertices follow
    // the offset, so the last 12 are filled with zeros.
    const double copied = Call("vertex_create_buffer_from_buffer_ext", {double(buffer), format, 8, 4});
    EXPECT_EQ(Call("vertex_get_number", {copied}), 4);
    EXPECT_EQ(drawn(copied), expected);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(VertexBuffers, ByteBuffersReadSurfaces) {
    const int32_t surface = GR_Surface_Create(4, 2, -1, kSurfaceFormatDefault);
    ASSERT_GE(surface, 0);
    // The surface is the target just for the clear, and is popped before its pixels are read.
    ASSERT_TRUE(GR_Surface_PushTarget(0, surface));
    GR_D3D_Clear(0xFF336699u, 1.0f, 7);
    ASSERT_TRUE(GR_Surface_PopTarget());
    // 4 x 2 pixels of 4 bytes fill the 32 bytes exactly.
    const int32_t buffer = Buffer_Create(32, buffer_fixed, 1);
    Call("buffer_get_surface", {double(buffer), double(surface), 0});
    EXPECT_TRUE(errors.empty()) << errors.front();
    const uint8_t* data = Buffer_Get(buffer)->Data();
    // The clear colour 0xFF336699 lies in memory lowest byte first: 99, 66, 33, FF. Byte 31 is the
    // alpha of the eighth pixel, which shows that the copy reaches the end.
    EXPECT_EQ(data[0], 0x99);
    EXPECT_EQ(data[1], 0x66);
    EXPECT_EQ(data[2], 0x33);
    EXPECT_EQ(data[31], 0xFF);
    Call("buffer_get_surface", {double(buffer), 999, 0});
    EXPECT_TRUE(Raised("surface does not exist 999"));
}

}  // namespace
