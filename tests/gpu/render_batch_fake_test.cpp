// Render state, the state-object manager and the vertex batch over the recording fake (no GL).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "platform/gpu/recording_gpu.h"

namespace {

std::string* g_console = nullptr;
GRTexture* kTexA = nullptr;
GRTexture* kTexB = nullptr;

class RenderFake : public testing::Test {
protected:
    void SetUp() override {
        g_console = &console;
        Console_SetCapture([](const char* text) { *g_console += text; });
        Gpu_ResetRecording();
        DisplayState& ds = Display_State();
        ASSERT_EQ(Gpu_CreateRecordingDevice(GpuDriverType::Hardware, 0, nullptr, 0, ds.device.Put(),
                                            &ds.featureLevel, ds.context.Put()),
                  GPU_OK);
        StateManager_SetHeaderVersion(2);
        RenderStateManager::SetDefaults();
        StateManager_MarkAllDirty();
        VertexBuilder_Init();
        VertexBatch_Flush();
        kTexA = GRTexture::Create(1, 1, 0, 0, kTexFormatRGBA8);
        kTexB = GRTexture::Create(1, 1, 0, 0, kTexFormatRGBA8);
        Gpu_Recording().ClearCalls();
    }
    void TearDown() override {
        GRTexture::Free(kTexA);
        GRTexture::Free(kTexB);
        kTexA = kTexB = nullptr;
        VertexBuilder_Shutdown();
        StateManager::ReleaseAll();
        VertexFormat_ClearTable();
        Display_State() = DisplayState{};
        Gpu_ResetRecording();
        Console_SetCapture(nullptr);
        g_console = nullptr;
    }
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : Gpu_Recording().calls) {
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        }
        return out;
    }
    static void Quad(GRTexture* texture) {
        auto* v = static_cast<VertexTextured*>(
            VertexBatch_Alloc(kPrimTriangleList, texture, kVertexFormatTextured, 6));
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 6; ++i) v[i] = VertexTextured{0, 0, 0xffffffffu, float(i), 0, 0};
    }
    // Gives the batch memory room for a few thousand vertices, as a running game's batch has.
    static void Warm() {
        VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatNormal, 3000);
        VertexBatch_Unreserve(3000);
        VertexBatch_Flush();
        Gpu_Recording().ClearCalls();
    }
    std::string console;
};

TEST_F(RenderFake, SettingAStateBackBeforeTheNextDrawLeavesNothingDirty) {
    Warm();
    RenderStateManager::SetState(kRsBlendEnable, 0);
    EXPECT_NE(RenderStateManager::AnyDirty(), 0u);
    RenderStateManager::SetState(kRsBlendEnable, 1);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);

    // Stage 5's magnification filter is sampler bit 50, alone.
    RenderStateManager::SetSamplerState(5, kSsMagFilter, 0);
    EXPECT_EQ(RenderStateManager::Data().samplerDirty[0], uint64_t{1} << 50);
    EXPECT_EQ(RenderStateManager::Data().samplerDirty[1], 0u);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 1u);
    RenderStateManager::SetSamplerState(5, kSsMagFilter, 1);
    EXPECT_EQ(RenderStateManager::Data().samplerDirty[0], 0u);
    // Out of range is ignored and reads 0.
    RenderStateManager::SetSamplerState(8, 0, 7);
    EXPECT_EQ(RenderStateManager::GetSamplerState(8, 0), 0u);
    EXPECT_EQ(RenderStateManager::GetState(36), 0u);

    // One batch of two quads; the toggled state did not split it.
    Quad(kTexA);
    RenderStateManager::SetState(kRsBlendEnable, 0);
    RenderStateManager::SetState(kRsBlendEnable, 1);
    Quad(kTexA);
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw "), std::vector<std::string>{"Draw 12 0"});
}

TEST_F(RenderFake, StateStackOverflowsAtThirtyTwoAndPopsFromTheBottom) {
    RenderStateManager::SetState(kRsSrcBlend, 2);  // state at depth 0
    RenderStateManager::PushState();
    RenderStateManager::SetState(kRsSrcBlend, 3);
    EXPECT_EQ(RenderStateManager::PeekPrevState(kRsSrcBlend), 2u);
    for (int i = 1; i < 31; ++i) {
        RenderStateManager::SetState(kRsSrcBlend, 100 + i);
        RenderStateManager::PushState();
    }
    EXPECT_EQ(RenderStateManager::Data().stackDepth, 31);
    EXPECT_EQ(console.find("run out"), std::string::npos);
    RenderStateManager::SetState(kRsSrcBlend, 999);
    RenderStateManager::PushState();  // the 32nd
    EXPECT_NE(console.find("GPU state stack has run out of space\n"), std::string::npos);
    RenderStateManager::PopState();
    EXPECT_EQ(RenderStateManager::GetState(kRsSrcBlend), 130u);  // saved by the 31st push
    while (RenderStateManager::Data().stackDepth > 0) RenderStateManager::PopState();
    EXPECT_EQ(RenderStateManager::GetState(kRsSrcBlend), 2u);
    RenderStateManager::SetState(kRsSrcBlend, 9);
    RenderStateManager::PopState();  // empty: logs, still restores entry 0
    EXPECT_NE(console.find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_EQ(RenderStateManager::GetState(kRsSrcBlend), 2u);
    EXPECT_EQ(RenderStateManager::PeekPrevState(1), 0u);
    EXPECT_NE(console.find("state stack is empty so nothing to read"), std::string::npos);
}

TEST_F(RenderFake, DefaultsKeepStateZeroAndOldDataTiesDepthWriteToTheTest) {
    RenderStateManager::SetState(0, 77);
    VertexBatch_Flush();
    RenderStateManager::SetDefaults();
    EXPECT_EQ(RenderStateManager::GetState(0), 77u);
    EXPECT_EQ(RenderStateManager::GetState(kRsFogEnd), RenderState_FloatBits(1.0f));
    EXPECT_EQ(RenderStateManager::GetSamplerState(3, kSsMaxMip), RenderState_FloatBits(16.0f));
    VertexBatch_Flush();

    for (uint32_t version : {1u, 2u}) {
        StateManager_SetHeaderVersion(version);
        RenderStateManager::SetState(kRsZWriteEnable, 0);
        VertexBatch_Flush();
        RenderStateManager::SetState(kRsZWriteEnable, 1);
        RenderStateManager::SetState(kRsZTestEnable, 1);
        VertexBatch_Flush();
        RenderStateManager::SetState(kRsZTestEnable, 0);
        VertexBatch_Flush();
        EXPECT_EQ(StateManager_Pending().depthWrite, version <= 1 ? 0 : 1) << version;
    }
}

TEST_F(RenderFake, StateManagerMakesOneObjectPerDirtyBlockAndMapsValues) {
    Warm();
    Quad(kTexA);
    VertexBatch_Flush();
    const StateManagerStats before = StateManager_Stats();
    // Two blend changes and a cull change before one draw: one blend and one rasterizer object.
    RenderStateManager::SetState(kRsSrcBlend, 2);
    RenderStateManager::SetState(kRsSrcBlendAlpha, 3);  // a colour factor: becomes source alpha
    RenderStateManager::SetState(kRsCullMode, 2);
    RenderStateManager::SetState(kRsFillMode, 1);  // point draws as wireframe
    Quad(kTexA);
    VertexBatch_Flush();
    const StateManagerStats after = StateManager_Stats();
    EXPECT_EQ(after.blendMade - before.blendMade, 1);
    EXPECT_EQ(after.rasterizerMade - before.rasterizerMade, 1);
    EXPECT_EQ(after.depthStencilMade - before.depthStencilMade, 0);
    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    ASSERT_NE(b->blend, nullptr);
    EXPECT_EQ(b->blend->GetDesc().target[0].srcBlend, GpuBlend::One);
    EXPECT_EQ(b->blend->GetDesc().target[0].srcBlendAlpha, GpuBlend::SrcAlpha);
    EXPECT_EQ(b->rasterizer->GetDesc().cull, GpuCull::Back);
    EXPECT_EQ(b->rasterizer->GetDesc().fill, GpuFill::Wireframe);
    EXPECT_TRUE(b->rasterizer->GetDesc().scissor);

    // The maps.
    EXPECT_EQ(StateManager_MapBlend(12), 1u);
    EXPECT_EQ(StateManager_MapBlend(14), 14u);
    const uint32_t alpha[][2] = {{2, 2}, {3, 5}, {4, 6}, {9, 7}, {10, 8}, {11, 11}, {1, 1}, {13, 1}};
    for (const auto& c : alpha) EXPECT_EQ(StateManager_MapAlphaBlend(c[0]), c[1]) << c[0];
    EXPECT_EQ(StateManager_MapComparison(0), 8u);
    EXPECT_EQ(StateManager_MapComparison(7), 7u);
    EXPECT_EQ(StateManager_MapStencil(9), 1u);
    EXPECT_EQ(StateManager_MapStencil(8), 8u);
}

TEST_F(RenderFake, SamplersAreRebuiltOnlyForStagesMarkedDirtyAndBoundTogether) {
    // No texture is bound to any stage: a sampler change is not sent as a dirty block.
    RenderStateManager::SetSamplerState(3, kSsMipFilter, 2);
    Quad(kTexA);
    VertexBatch_Flush();
    EXPECT_EQ(StateManager_DirtyFlags() & kSmSamplers, 0u);
    // A texture bound to stage 3 marks it; stages 0 to 3 are bound together, anisotropic.
    StateManager_MarkDirty(kSmSampler0 << 3);
    Gpu_Recording().ClearCalls();
    Quad(kTexB);
    VertexBatch_Flush();
    EXPECT_EQ(Calls("PSSetSamplers").size(), 1u);
    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    ASSERT_NE(b->samplers[3], nullptr);
    EXPECT_EQ(b->samplers[3]->GetDesc().filter, static_cast<uint32_t>(kGpuFilterAnisotropic));
}

TEST_F(RenderFake, BatchSplitsOnTextureKindAndStripsAndExpandsFans) {
    Warm();
    Quad(kTexA);
    Quad(kTexA);
    Quad(kTexB);
    VertexBatch_Flush();
    // Each draw starts where its vertices went in the ring: the buffer stays bound at offset 0.
    EXPECT_EQ(Calls("Draw "), (std::vector<std::string>{"Draw 12 0", "Draw 6 12"}));
    for (const std::string& line : Calls("IASetVertexBuffers")) EXPECT_EQ(line.substr(line.size() - 2), "/0");

    // Two strips: two submissions.
    Gpu_Recording().ClearCalls();
    for (int s = 0; s < 2; ++s) {
        auto* v = static_cast<VertexColour*>(
            VertexBatch_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
        for (int i = 0; i < 4; ++i) v[i] = VertexColour{0, 0, 0, 0};
    }
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw ").size(), 2u);
    EXPECT_EQ(Calls("IASetPrimitiveTopology 5").size(), 2u);

    // A fan of 5: 9 list vertices 0 1 2, 0 2 3, 0 3 4. A fan of 2: nothing.
    Gpu_Recording().ClearCalls();
    auto* f =
        static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleFan, nullptr, kVertexFormatColour, 5));
    for (int i = 0; i < 5; ++i) f[i] = VertexColour{float(i), 0, 0, 0};
    VertexBatch_Flush();
    ASSERT_EQ(Calls("Draw ").size(), 1u);
    const std::string draw = Calls("Draw ")[0];
    ASSERT_EQ(draw.rfind("Draw 9 ", 0), 0u);
    const size_t first = std::stoul(draw.substr(7));
    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    const std::vector<uint8_t>& bytes = *Gpu_RecordingBytes(b->vertexBuffers[0]);
    const auto* out = reinterpret_cast<const VertexColour*>(bytes.data() + first * sizeof(VertexColour));
    const float expect[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i].x, expect[i]) << i;
    Gpu_Recording().ClearCalls();
    VertexBatch_Alloc(kPrimTriangleFan, nullptr, kVertexFormatColour, 2);
    VertexBatch_Flush();
    EXPECT_TRUE(Calls("Draw ").empty());
}

// Quads keep four vertices each and draw through the shared 16-bit indices 0 1 2 2 3 0, in runs of
// at most 2,730 quads, each run's base vertex where its quads lie in the ring and the range of
// indices it names given; a device that asks for smaller draws gets them, in order.
TEST_F(RenderFake, QuadsDrawThroughSharedIndicesInRunsOfAtMost2730) {
    Warm();
    Quad(kTexA);  // a list quad of the same texture: the quad path is a batch of its own
    VertexTextured* q = VertexBatch_AllocQuads(kTexA, kQuadRunQuads);
    ASSERT_NE(q, nullptr);
    // Inside the view (quads wholly outside it would be left out), each vertex told by its x.
    for (int i = 0; i < kQuadRunQuads * 4; ++i) q[i] = VertexTextured{0, 0, 0xffffffffu, float(i) / 65536, 0, 0};
    ASSERT_EQ(VertexBatch_AllocQuads(kTexA, 10), q + kQuadRunQuads * 4);  // appended
    EXPECT_EQ(VertexBatch_DrawnVertexCount(), (kQuadRunQuads + 10) * 6);
    // More than a run in one request is refused and reserves nothing.
    EXPECT_EQ(VertexBatch_AllocQuads(kTexA, kQuadRunQuads + 1), nullptr);
    EXPECT_EQ(VertexBatch_State().count, (kQuadRunQuads + 10) * 4);
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw "), std::vector<std::string>{"Draw 6 0"});
    EXPECT_EQ(Calls("DrawIndexed"), (std::vector<std::string>{"DrawIndexedRange 16380 0 6 0 10919",
                                                               "DrawIndexedRange 60 0 10926 0 39"}));
    EXPECT_EQ(VertexBatch_State().stats.frameVertices, uint64_t{6 + (kQuadRunQuads + 10) * 6});

    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    ASSERT_NE(b->indexBuffer, nullptr);
    EXPECT_EQ(b->indexFormat, GpuFormat::R16_Uint);
    const std::vector<uint8_t>& bytes = *Gpu_RecordingBytes(b->indexBuffer);
    ASSERT_EQ(bytes.size(), size_t{kQuadRunQuads} * 6 * 2);
    const auto* index = reinterpret_cast<const uint16_t*>(bytes.data());
    const uint16_t start[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(index[i], start[i]) << i;
    EXPECT_EQ(index[kQuadRunQuads * 6 - 1], kQuadRunQuads * 4 - 4);
    // The quads' vertices went into the ring as written, after the list quad.
    const auto* ring =
        reinterpret_cast<const VertexTextured*>(Gpu_RecordingBytes(b->vertexBuffers[0])->data());
    EXPECT_EQ(ring[6 + 5].x, 5.0f / 65536);

    // A limit that is not a whole number of quads is rounded down to one.
    VertexBuilder_EndFrame();
    Gpu_Recording().ClearCalls();
    Gpu_Recording().rangeDrawIndexLimit = 3001;
    q = VertexBatch_AllocQuads(kTexA, 1100);
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 1100 * 4; ++i) q[i] = VertexTextured{0, 0, 0xffffffffu, float(i) / 65536, 0, 0};
    VertexBatch_Flush();
    const std::vector<std::string> calls = Calls("DrawIndexed");
    ASSERT_EQ(calls.size(), 3u);
    const int base = std::stoi(calls[0].substr(std::string("DrawIndexedRange 3000 0 ").size()));
    auto draw = [](int indices, int first, int last) {
        return "DrawIndexedRange " + std::to_string(indices) + " 0 " + std::to_string(first) + " 0 " +
               std::to_string(last);
    };
    EXPECT_EQ(calls, (std::vector<std::string>{draw(3000, base, 1999), draw(3000, base + 2000, 1999),
                                               draw(600, base + 4000, 399)}));
    Gpu_Recording().rangeDrawIndexLimit = 0;
}

// A quad reservation goes on the end of the quad batch being filled only while nothing else asks
// for a submission: another texture, a pending state change, a list reservation between, the
// frame's end. A quad left incomplete by an unreservation is dropped, and the next one takes its
// place.
TEST_F(RenderFake, QuadsAppendOnlyToTheQuadBatchBeingFilled) {
    Warm();
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    struct Case {
        const char* between;
        std::function<void()> act;
        GRTexture* texture;
        int offset;  // of the new quad's vertices from the first's (0: a batch of its own)
        int count;   // vertices held after it
        size_t draws;
    };
    const Case cases[] = {
        {"nothing", [] {}, kTexA, 8, 12, 1},
        {"another texture", [] {}, kTexB, 0, 4, 2},
        {"a state change", [] { RenderStateManager::SetState(kRsBlendEnable, 0); }, kTexA, 0, 4, 2},
        {"a list quad of the texture", [] { Quad(kTexA); }, kTexA, 0, 4, 3},
        // The frame's end forgets what was not submitted: the new quad starts the batch afresh.
        {"the frame's end", [] { VertexBuilder_EndFrame(); }, kTexA, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        RenderStateManager::SetState(kRsBlendEnable, 1);
        VertexBatch_Flush();
        Gpu_Recording().ClearCalls();
        VertexTextured* first = VertexBatch_AllocQuads(kTexA, 2);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 8; ++i) first[i] = VertexTextured{0, 0, 0xffffffffu, 0.25f, 0.25f, 0};
        c.act();
        VertexTextured* next = VertexBatch_AllocQuads(c.texture, 1);
        ASSERT_NE(next, nullptr);
        for (int i = 0; i < 4; ++i) next[i] = VertexTextured{0, 0, 0xffffffffu, 0.5f, 0.5f, 0};
        EXPECT_EQ(next - first, c.offset);
        EXPECT_EQ(VertexBatch_State().count, c.count);
        VertexBatch_Flush();
        EXPECT_EQ(Calls("DrawIndexed").size() + Calls("Draw ").size(), c.draws);
    }
    // Two quads, the last two vertices given back: the next quad takes the second one's place.
    VertexTextured* first = VertexBatch_AllocQuads(kTexA, 2);
    VertexBatch_Unreserve(2);
    EXPECT_EQ(VertexBatch_AllocQuads(kTexA, 1), first + 4);
    EXPECT_EQ(VertexBatch_State().count, 8);
    VertexBatch_Flush();
}

// In a batch of quads, a stretch of 32 or more wholly inside the clip volume is a run of its own
// (its first index where its quads start, the batch's first vertex as the base), apart from the
// quads crossing its sides, all in order; shorter stretches stay with their neighbours, and a
// batch without a long stretch, or with nothing else, is one draw. (The recording device takes
// the runs as the draws one by one.) The crossing quads have a colour a corner, so they are not
// cut to the clip volume.
TEST_F(RenderFake, LongStretchesOfQuadsInsideTheClipVolumeAreDrawnOnTheirOwn) {
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> stretches;  // quads, crossing
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {"long stretch between crossings",
         {{10, false}, {1, true}, {50, false}, {1, true}, {9, false}},
         {"DrawIndexed 66 0 0", "DrawIndexed 300 66 0", "DrawIndexed 60 366 0"}},
        {"long stretches at both ends", {{32, false}, {2, true}, {40, false}},
         {"DrawIndexed 192 0 0", "DrawIndexed 12 192 0", "DrawIndexed 240 204 0"}},
        {"no stretch long enough", {{31, false}, {1, true}, {31, false}}, {"DrawIndexedRange 378 0 0 0 251"}},
        {"all inside", {{100, false}}, {"DrawIndexedRange 600 0 0 0 399"}},
        {"all crossing", {{40, true}}, {"DrawIndexedRange 240 0 0 0 159"}},
    };
    for (const Case& c : cases) {
        Warm();
        int total = 0;
        for (const auto& [n, crossing] : c.stretches) total += n;
        VertexTextured* q = VertexBatch_AllocQuads(kTexA, total);
        ASSERT_NE(q, nullptr) << c.name;
        for (const auto& [n, crossing] : c.stretches) {
            for (int i = 0; i < n; ++i, q += 4) {
                // Corners 0.2 either side of x = 0, or of x = 0.9 (reaching 1.1: outside).
                const float x = crossing ? 0.9f : 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t colour = crossing ? 0xffffff00u + uint32_t(k) : 0xffffffffu;
                    q[k] = VertexTextured{0, 0, colour, x + (k == 1 || k == 2 ? 0.2f : -0.2f), 0, 0.5f};
                }
            }
        }
        VertexBatch_Flush();
        EXPECT_EQ(Calls("DrawIndexed"), c.draws) << c.name;
        VertexBuilder_EndFrame();
        // Each case starts a buffer of its own, so its first quad is vertex 0.
        VertexBuilder_Free();
        VertexBuilder_Init();
    }
}

// Where a quad's corners lie decides it, with the sides and the guard band's edge counting as
// inside: all four on a side are inside (drawn in the run), on or beyond one side with one beyond
// is left out, on the band's edge is inside the band; a corner that is not a number lies nowhere
// (drawn, apart from the runs). Each quad is coloured by corner, so none is cut on the CPU.
TEST_F(RenderFake, QuadCornersOnTheSidesOnTheBandsEdgeAndNotANumber) {
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x[4], y[4];
        float band;
        uint64_t dropped;
        size_t draws;  // 1: drawn with the stretches either side; 3: a run of its own between them
    };
    const Case cases[] = {
        {"all on the left side", {-1, -1, -1, -1}, {0, 0, 0.5f, 0.5f}, 1, 0, 1},
        {"all on the top side", {0, 0.5f, 0.5f, 0}, {1, 1, 1, 1}, 1, 0, 1},
        {"on and beyond the left side", {-1, -1, -1.5f, -1.5f}, {0, 0, 0.5f, 0.5f}, 1, 1, 1},
        {"on and beyond the bottom side", {0, 0.5f, 0.5f, 0}, {-1, -1, -1.5f, -1}, 4, 1, 1},
        {"across the side, on the band's edge", {-2, 0.5f, 0.5f, -2}, {-2, -2, 2, 2}, 2, 0, 1},
        {"across the side, beyond the band", {-2.5f, 0.5f, 0.5f, -2.5f}, {0, 0, 0.5f, 0.5f}, 2, 0, 3},
        {"a corner not a number", {0, 0.5f, 0.5f, nan}, {0, 0, 0.5f, 0.5f}, 4, 0, 3},
        {"a corner not a number, the rest beyond a side", {2, 2, 2, nan}, {0, 0, 0.5f, 0.5f}, 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Warm();
        Gpu_Recording().guardBand[0] = Gpu_Recording().guardBand[1] = c.band;
        VertexTextured* q = VertexBatch_AllocQuads(kTexA, 81);
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 81; ++i) {
            for (int k = 0; k < 4; ++k) {
                // The others a small square inside the view.
                const float x = i == 40 ? c.x[k] : 0.25f * (k == 1 || k == 2);
                const float y = i == 40 ? c.y[k] : 0.25f * (k >= 2);
                q[4 * i + k] = VertexTextured{0, 0, 0xffffff00u + uint32_t(k), x, y, 0.5f};
            }
        }
        const uint64_t dropped = VertexBatch_State().stats.quadsDropped;
        VertexBatch_Flush();
        EXPECT_EQ(VertexBatch_State().stats.quadsDropped - dropped, c.dropped);
        EXPECT_EQ(Calls("DrawIndexed").size(), c.draws);
        VertexBuilder_EndFrame();
    }
    Gpu_Recording().guardBand[0] = Gpu_Recording().guardBand[1] = 1.0f;
}

// Straight rectangles (u along x, v along y, one colour) that cross the clip volume's sides reach
// the device cut to it, their texture coordinates cut in proportion; any quad with its corners on
// or beyond one side is left out; a rotated quad or one coloured by corner that crosses a side goes
// as written. The rest keep their order.
TEST_F(RenderFake, StraightRectanglesAcrossTheClipVolumesSidesAreCutToIt) {
    Warm();
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    // P0 to P3 from the sides (x of P0 and P3, x of P1 and P2, y of P0 and P1, y of P2 and P3).
    auto rect = [](VertexTextured* q, float xa, float xb, float ya, float yb, uint32_t colour = 0xff808080u) {
        q[0] = {0, 0, colour, xa, ya, 0.5f};
        q[1] = {1, 0, colour, xb, ya, 0.5f};
        q[2] = {1, 1, colour, xb, yb, 0.5f};
        q[3] = {0, 1, colour, xa, yb, 0.5f};
    };
    VertexTextured* q = VertexBatch_AllocQuads(kTexA, 9);
    ASSERT_NE(q, nullptr);
    rect(q, -0.5f, 0.5f, 0.5f, -0.5f);        // inside: as written
    rect(q + 4, -1.5f, 0.5f, 0.25f, -0.25f);  // across the left side
    rect(q + 8, 1.25f, 2.0f, 0.5f, -0.5f);    // wholly right of the view: left out
    rect(q + 12, 1.5f, 0.5f, 1.5f, 0.5f);     // mirrored in x and y, across the top right corner
    rect(q + 16, -0.5f, 0.5f, -1.0f, -3.0f);  // its top edge on the bottom side: covers no pixel, left out
    rect(q + 20, -1.5f, 0.5f, 0.5f, -0.5f, 0);
    q[20].colour = 0xff0000ffu;  // coloured by corner: as written
    rect(q + 24, -1.5f, 0.5f, 0.5f, -0.5f);
    q[24].y = 0.6f;  // not a rectangle: as written
    rect(q + 28, 0.5f, 0.5f, 2.0f, 0.0f);  // no width, across the top: cut (it covers no pixel either way)
    // Turned and coloured by corner, wholly left of the view (one corner on its side): left out.
    q[32] = {0, 0, 0xff0000ffu, -1.0f, 0.0f, 0.5f};
    q[33] = {1, 0, 0xff00ff00u, -1.5f, 0.5f, 0.5f};
    q[34] = {1, 1, 0xffff0000u, -2.0f, 0.0f, 0.5f};
    q[35] = {0, 1, 0xff0000ffu, -1.5f, -0.5f, 0.5f};
    const uint64_t cut = VertexBatch_State().stats.quadsCut, dropped = VertexBatch_State().stats.quadsDropped;
    VertexBatch_Flush();
    EXPECT_EQ(VertexBatch_State().stats.quadsCut - cut, 3u);
    EXPECT_EQ(VertexBatch_State().stats.quadsDropped - dropped, 3u);
    EXPECT_EQ(Calls("DrawIndexed"), std::vector<std::string>{"DrawIndexedRange 36 0 0 0 23"});
    // The statistics count the quads drawn, as before.
    EXPECT_EQ(VertexBatch_State().stats.frameVertices, uint64_t{9 * 6});

    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    const auto* ring =
        reinterpret_cast<const VertexTextured*>(Gpu_RecordingBytes(b->vertexBuffers[0])->data());
    const float side = float(1.0 - 1.0 / 65536);  // a cut side lies this far from the centre
    struct Expect {
        float x[4], y[4], u[4], v[4];
    };
    const Expect expect[6] = {
        {{-0.5f, 0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f, -0.5f}, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {{-side, 0.5f, 0.5f, -side}, {0.25f, 0.25f, -0.25f, -0.25f},
         {(1.5f - side) / 2, 1, 1, (1.5f - side) / 2}, {0, 0, 1, 1}},
        {{side, 0.5f, 0.5f, side}, {side, side, 0.5f, 0.5f}, {1.5f - side, 1, 1, 1.5f - side},
         {1.5f - side, 1.5f - side, 1, 1}},
        {{-1.5f, 0.5f, 0.5f, -1.5f}, {0.5f, 0.5f, -0.5f, -0.5f}, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {{-1.5f, 0.5f, 0.5f, -1.5f}, {0.6f, 0.5f, -0.5f, -0.5f}, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {side, side, 0, 0}, {0, 1, 1, 0}, {(2.0f - side) / 2, (2.0f - side) / 2, 1, 1}},
    };
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 4; ++k) {
            const VertexTextured& got = ring[i * 4 + k];
            EXPECT_FLOAT_EQ(got.x, expect[i].x[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(got.y, expect[i].y[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(got.u, expect[i].u[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(got.v, expect[i].v[k]) << i << " " << k;
            EXPECT_EQ(got.z, 0.5f);
        }
    }
    EXPECT_EQ(ring[3 * 4].colour, 0xff0000ffu);
    EXPECT_EQ(ring[3 * 4 + 1].colour, 0u);
    EXPECT_EQ(ring[4].colour, 0xff808080u);
}

// Under a device that widens the clip volume for triangles (a guard band of 4 views across), quads
// across the view's sides but inside the wider volume go as written and count as inside when the
// batch is cut into runs; a straight rectangle reaching beyond it is still cut to the view, and quads
// wholly outside the view are still left out.
TEST_F(RenderFake, QuadsInsideTheDevicesGuardBandGoAsWritten) {
    Warm();
    Gpu_Recording().guardBand[0] = 4.0f;
    Gpu_Recording().guardBand[1] = 4.0f;
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    auto rect = [](VertexTextured* q, float xa, float xb, float ya, float yb) {
        q[0] = {0, 0, 0xff808080u, xa, ya, 0.5f};
        q[1] = {1, 0, 0xff808080u, xb, ya, 0.5f};
        q[2] = {1, 1, 0xff808080u, xb, yb, 0.5f};
        q[3] = {0, 1, 0xff808080u, xa, yb, 0.5f};
    };
    // 40 inside, one across the left side, one beyond the band, one wholly right, one turned across
    // the right side, 40 inside.
    VertexTextured* q = VertexBatch_AllocQuads(kTexA, 84);
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 40; ++i) rect(q + 4 * i, -0.5f, 0.5f, 0.5f, -0.5f);
    rect(q + 160, -1.5f, 0.5f, 0.25f, -0.25f);
    rect(q + 164, -5.0f, 0.5f, 0.25f, -0.25f);
    for (int k = 164; k < 168; ++k) {
        // The middle of the texture, far from its texels' edges at any view size (see NearTexelEdge).
        q[k].u = q[k].u * 0.5f + 0.25f;
        q[k].v = q[k].v * 0.5f + 0.25f;
    }
    rect(q + 168, 1.25f, 2.0f, 0.5f, -0.5f);
    rect(q + 172, 0.5f, 1.5f, 0.5f, -0.5f);
    q[173].y = 0.75f;
    for (int i = 44; i < 84; ++i) rect(q + 4 * i, -0.5f, 0.5f, 0.5f, -0.5f);
    const uint64_t cut = VertexBatch_State().stats.quadsCut, dropped = VertexBatch_State().stats.quadsDropped;
    VertexBatch_Flush();
    EXPECT_EQ(VertexBatch_State().stats.quadsCut - cut, 1u);
    EXPECT_EQ(VertexBatch_State().stats.quadsDropped - dropped, 1u);
    // None is left crossing the wider volume: one draw (the turned quad alone would make three runs).
    EXPECT_EQ(Calls("DrawIndexed"), std::vector<std::string>{"DrawIndexedRange 498 0 0 0 331"});
    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    const auto* ring =
        reinterpret_cast<const VertexTextured*>(Gpu_RecordingBytes(b->vertexBuffers[0])->data());
    EXPECT_EQ(ring[160].x, -1.5f);
    EXPECT_EQ(ring[160].u, 0.0f);
    EXPECT_FLOAT_EQ(ring[164].x, -float(1.0 - 1.0 / 65536));
    EXPECT_EQ(ring[168].x, 0.5f);
    EXPECT_EQ(ring[169].y, 0.75f);
    EXPECT_EQ(ring[172].x, -0.5f);
    Gpu_Recording().guardBand[0] = Gpu_Recording().guardBand[1] = 1.0f;
}

TEST_F(RenderFake, AFrameOfManyVerticesIsHandedToTheDeviceInParts) {
    Warm();
    auto quads = [](int requests) {
        for (int r = 0; r < requests; ++r) {
            VertexTextured* q = VertexBatch_AllocQuads(kTexA, 1000);
            ASSERT_NE(q, nullptr);
            // Inside the view: quads wholly outside it would be left out.
            for (int i = 0; i < 4000; ++i) q[i] = VertexTextured{0, 0, 0xffffffffu, float(i) / 65536, 0, 0};
        }
        VertexBatch_Flush();
    };
    // 20,000 vertices go out in three submissions as the batch grows (4,000, 8,000, 8,000): the device
    // is told to start once the frame's submissions reach 16,384 vertices, at the last, and not before.
    quads(5);
    std::vector<std::string> order;
    for (const std::string& c : Gpu_Recording().calls) {
        if (c == "Flush" || c.rfind("DrawIndexed", 0) == 0) order.push_back(c.substr(0, c.find(' ')));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"DrawIndexedRange", "DrawIndexedRange", "DrawIndexedRange", "Flush"}));
    // A new frame counts afresh: 8,000 vertices are no reason to flush.
    VertexBuilder_EndFrame();
    Gpu_Recording().ClearCalls();
    quads(2);
    EXPECT_TRUE(Calls("Flush").empty());
}

TEST_F(RenderFake, BatchGrowsToHoldThePreviousBatchUpToTheLimit) {
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 3);
    const int capacity = VertexBatch_State().capacity;
    ASSERT_EQ(capacity, 4);  // 48 bytes round up to 64
    // The batch fills: the block grows for previous + request, drawing the previous batch first.
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 3);
    EXPECT_EQ(VertexBatch_State().count, 3);
    EXPECT_EQ(VertexBatch_State().capacity, 8);  // 6 vertices, 96 bytes -> 128
    EXPECT_EQ(Calls("Draw "), std::vector<std::string>{"Draw 3 0"});
    // Above 16384 vertices together only the request counts.
    VertexBatch_Flush();
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 16383);
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 3);
    EXPECT_EQ(VertexBatch_State().capacity, 16384);
    VertexBatch_Flush();
}

TEST_F(RenderFake, RingIsWrittenNoOverwriteWithinAFrameAndDiscardedAcrossFrames) {
    Warm();
    Quad(kTexA);
    Quad(kTexB);
    VertexBatch_Flush();
    VertexBuilder_EndFrame();
    Quad(kTexA);
    VertexBatch_Flush();
    const std::vector<std::string> maps = Calls("Map ");
    ASSERT_EQ(maps.size(), 3u);
    auto mode = [](const std::string& line) { return line.back() - '0'; };
    EXPECT_EQ(mode(maps[0]), static_cast<int>(GpuMap::WriteDiscard));
    EXPECT_EQ(mode(maps[1]), static_cast<int>(GpuMap::WriteNoOverwrite));
    // The current buffer still has room in the next frame, so it is appended to.
    EXPECT_EQ(mode(maps[2]), static_cast<int>(GpuMap::WriteNoOverwrite));
    // Each map covers only the bytes written: six textured vertices at the write offset.
    EXPECT_NE(maps[0].find(" 0 0+144 "), std::string::npos) << maps[0];
    EXPECT_NE(maps[1].find(" 0 144+144 "), std::string::npos) << maps[1];
    EXPECT_NE(maps[2].find(" 0 288+144 "), std::string::npos) << maps[2];
    EXPECT_EQ(VertexBatch_State().ringCount, 1);
    // A batch too big for the rest of the buffer moves to a new buffer in this frame, and a buffer
    // is reused (with discard) in a later one.
    Gpu_Recording().ClearCalls();
    const int big = 0x90000 / 24 - 6;
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatTextured, big - big % 3);
    VertexBatch_Flush();
    EXPECT_EQ(VertexBatch_State().ringCount, 2);
    VertexBuilder_EndFrame();
    VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatTextured, big - big % 3);
    VertexBatch_Flush();
    EXPECT_EQ(VertexBatch_State().ringCount, 2);
    const std::vector<std::string> later = Calls("Map ");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(mode(later[1]), static_cast<int>(GpuMap::WriteDiscard));
}

// Frames of a steady size stay in one buffer: a frame whose first batch finds less room than the
// largest frame so far needs starts the buffer afresh with discard instead of moving to a second
// buffer mid-frame (which would make the device switch between buffers every few frames).
TEST_F(RenderFake, SteadyFramesStayInOneRingBuffer) {
    Warm();
    auto mode = [](const std::string& line) { return line.back() - '0'; };
    const int perFrame = 0x90000 / 24 / 5 / 3 * 3;  // a fifth of a buffer a frame, whole triangles
    int discards = 0;
    for (int frame = 0; frame < 30; ++frame) {
        Gpu_Recording().ClearCalls();
        VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatTextured, perFrame / 2);
        VertexBatch_Alloc(kPrimLineList, nullptr, kVertexFormatTextured, perFrame / 2);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        const std::vector<std::string> maps = Calls("Map ");
        ASSERT_EQ(maps.size(), 2u);
        // Only a frame's first map may discard, and it then writes from the buffer's start.
        EXPECT_EQ(mode(maps[1]), static_cast<int>(GpuMap::WriteNoOverwrite)) << "frame " << frame;
        if (mode(maps[0]) == static_cast<int>(GpuMap::WriteDiscard)) {
            ++discards;
            EXPECT_NE(maps[0].find(" 0 0+"), std::string::npos) << maps[0];
        }
    }
    EXPECT_EQ(VertexBatch_State().ringCount, 1);
    EXPECT_GE(discards, 6);  // about one frame in four restarts the buffer
}

TEST_F(RenderFake, UnknownUserFormatIsRefusedAndIncompletePrimitivesAreDropped) {
    Warm();
    EXPECT_EQ(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatUserBit | 5, 3), nullptr);
    EXPECT_NE(console.find("Invalid vertex format: 0x1000005\n"), std::string::npos);
    EXPECT_EQ(VertexBatch_State().count, 0);

    // Four list vertices (one whole triangle and a stray vertex), then a triangle: the stray vertex
    // goes, so the second triangle starts at vertex 3.
    auto* a =
        static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 4));
    for (int i = 0; i < 4; ++i) a[i] = VertexColour{float(i), 0, 0, 0};
    auto* b =
        static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 3));
    EXPECT_EQ(b, a + 3);
    for (int i = 0; i < 3; ++i) b[i] = VertexColour{float(10 + i), 0, 0, 0};
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw "), std::vector<std::string>{"Draw 6 0"});
    // Alone, an incomplete last primitive is not submitted either.
    Gpu_Recording().ClearCalls();
    VertexBatch_Alloc(kPrimLineList, nullptr, kVertexFormatColour, 5);
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw "), std::vector<std::string>{"Draw 4 6"});
}

TEST_F(RenderFake, UserFormatWithPositionAndColourUsesTheColourPairWithOneLayout) {
    VertexFormat f;
    VertexFormat_AddElement(f, kVfFloat3, kVfUsagePosition, 1);
    VertexFormat_AddElement(f, kVfColour, kVfUsageColour, 2);
    EXPECT_EQ(f.stride, 16);
    EXPECT_EQ(f.usageMask, 6u);
    const uint32_t id = VertexFormat_Add(f);
    EXPECT_EQ(id, kVertexFormatUserBit | 0);
    for (int draw = 0; draw < 3; ++draw) {
        auto* v = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleStrip, nullptr, id, 4));
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 4; ++i) v[i] = VertexColour{0, 0, 0, 0};
    }
    VertexBatch_Flush();
    EXPECT_EQ(Calls("Draw ").size(), 3u);
    EXPECT_EQ(Calls("CreateInputLayout").size(), 1u);
    // The second format made gets the next serial; deletion does not give serials back.
    EXPECT_TRUE(VertexFormat_Delete(id));
    EXPECT_EQ(VertexFormat_Add(f), kVertexFormatUserBit | 1);

    // Shutdown draws what the batch holds, then every format goes and serials start again.
    auto* v = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatUserBit | 1, 3));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 3; ++i) v[i] = VertexColour{0, 0, 0, 0};
    Gpu_Recording().ClearCalls();
    VertexFormat_FreeAll();
    EXPECT_EQ(Calls("Draw ").size(), 1u);
    EXPECT_EQ(VertexFormat_Find(kVertexFormatUserBit | 1), nullptr);
    EXPECT_EQ(VertexFormat_Add(f), kVertexFormatUserBit | 0);
}

TEST_F(RenderFake, RenderStateSavedAtPreparationIsFreedAtShutdown) {
    const bool byDefault = GR_D3D_GetTextureFilter();
    GR_D3D_SetTextureFilterAll(!byDefault);
    EXPECT_EQ(GR_D3D_GetTextureFilter(), !byDefault);  // what the splash remembers and restores
    GR_SaveRenderState();
    EXPECT_EQ(RenderStateManager::Data().stackDepth, 1);
    GR_FreeRenderState();
    EXPECT_EQ(RenderStateManager::Data().stackDepth, 0);
    EXPECT_EQ(GR_D3D_GetTextureFilter(), byDefault);
    EXPECT_NE(RenderStateManager::AnyDirty(), 0u);
}

}  // namespace

namespace {

TEST_F(RenderFake, DrawsWithoutBuiltinShadersLeaveTheFixedBuffersForLater) {
    Warm();
    Quad(kTexA);
    VertexBatch_Flush();
    // A draw with another shader uploads none of the fixed buffers and keeps their bits.
    StateManager_MarkDirty(kSmMatrices | kSmPixelConstants | kSmVertexFog | kSmLights | kSmBlend);
    Gpu_Recording().ClearCalls();
    StateManager::Apply(false);
    EXPECT_EQ(Gpu_Recording().Count("UpdateSubresource"), 0);
    EXPECT_EQ(Gpu_Recording().Count("CreateBlendState"), 1);
    EXPECT_EQ(StateManager_DirtyFlags(), kSmMatrices | kSmPixelConstants | kSmVertexFog | kSmLights);
    // The next built-in draw uploads all four.
    Quad(kTexA);
    VertexBatch_Flush();
    EXPECT_EQ(Gpu_Recording().Count("UpdateSubresource"), 4);
    EXPECT_EQ(StateManager_DirtyFlags(), 0u);
}

// A block or sampler stage marked dirty whose content did not change (a target switch, a saved
// state put back, a texture change) is bound again without being filled or made again.
TEST_F(RenderFake, DirtyBlocksAndSamplersWhoseContentStandsAreBoundWithoutRemaking) {
    Warm();
    for (GRTexture* texture : {kTexB, kTexA}) {  // both textures made on the device
        Quad(texture);
        VertexBatch_Flush();
    }
    const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
    GpuBuffer* matrices = b->vsConstants[0];
    GpuSamplerState* sampler = b->samplers[0];
    ASSERT_NE(matrices, nullptr);
    ASSERT_NE(sampler, nullptr);
    // Something else takes the matrices' slot; every block and stage 0 are marked.
    GpuBuffer* none = nullptr;
    Display_State().context->VSSetConstantBuffers(0, 1, &none);
    StateManager_MarkDirty(kSmMatrices | kSmVertexFog | kSmLights | kSmPixelConstants | kSmSampler0);
    const uint64_t uploads = StateManager_Stats().constantUploads;
    Gpu_Recording().ClearCalls();
    Quad(kTexB);
    VertexBatch_Flush();
    EXPECT_EQ(Gpu_Recording().Count("UpdateSubresource"), 0);
    EXPECT_EQ(StateManager_Stats().constantUploads, uploads);
    EXPECT_EQ(Gpu_Recording().Count("CreateSamplerState"), 0);
    EXPECT_EQ(b->vsConstants[0], matrices);
    EXPECT_EQ(b->samplers[0], sampler);
    // A changed matrix fills its block alone; a changed filter makes the stage's sampler again.
    Matrix44 moved = Matrix_Identity();
    moved.m[12] = 5;
    Matrix_Set(kMatrixWorld, moved);
    RenderStateManager::SetSamplerState(0, kSsMagFilter, 0);
    StateManager_MarkDirty(kSmVertexFog | kSmPixelConstants | kSmSampler0);
    Gpu_Recording().ClearCalls();
    Quad(kTexA);
    VertexBatch_Flush();
    EXPECT_EQ(Gpu_Recording().Count("UpdateSubresource"), 1);
    EXPECT_EQ(Gpu_Recording().Count("CreateSamplerState"), 1);
    ASSERT_NE(b->samplers[0], nullptr);
    EXPECT_EQ(b->samplers[0]->GetDesc().filter & 0x4u, 0u);
}

TEST_F(RenderFake, LowFeatureLevelSamplersTakeTheLargestMipLevelAsUnbounded) {
    for (GpuFeatureLevel level : {GpuFeatureLevel::Level9_3, GpuFeatureLevel::Level10_0}) {
        Display_State().featureLevel = level;
        StateManager_MarkDirty(kSmSampler0);
        Quad(kTexA);
        VertexBatch_Flush();
        const RecordingBindings* b = Gpu_RecordingBindings(Display_State().context.Get());
        ASSERT_NE(b->samplers[0], nullptr);
        EXPECT_EQ(b->samplers[0]->GetDesc().maxLod,
                  level == GpuFeatureLevel::Level9_3 ? kGpuFloatMax : 16.0f);
    }
}

}  // namespace
