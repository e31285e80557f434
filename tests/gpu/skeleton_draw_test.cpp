// Skeleton drawing on the engine's GL path: attachments at their posed places in slot colour x draw
// colour, clipping, slot blend modes on the render state, the tint-black uniform sent only on
// change, bounds outlines in the draw colour, and the vertex scratch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "engine_fixture.h"
#include "game_data_builder.h"
#include "gfx/draw_state.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "records.h"
#include "shader_records.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"

using namespace gamedata;

namespace {

// One white 4 x 4 page. Slots in draw order: a clipping polygon over x < 0 that ends at "a"; "a", an
// 8 x 8 region at the root in half green; "m", a five-point mesh far off screen; "box", a bounding
// box around (0, 0)..(6, 6); last "b", a 4 x 4 region 10 to the right, multiply-blended. No
// animations.
constexpr char kAtlas[] = "page white.png 4 4\nregion white 0 0 4 4\n";
constexpr char kJson[] = R"({
  "bones": [ { "name": "root" } ],
  "slots": [
    { "name": "clip", "bone": "root", "attachment": "clip" },
    { "name": "a", "bone": "root", "attachment": "a", "color": "ff80ffff" },
    { "name": "m", "bone": "root", "attachment": "m" },
    { "name": "box", "bone": "root", "attachment": "box" },
    { "name": "b", "bone": "root", "attachment": "b", "blend": 2 }
  ],
  "skins": [ { "name": "default", "attachments": [
    { "slot": "clip", "name": "clip", "type": "clipping", "end": "a", "vertices": [-20, -20, 0, -20, 0, 20, -20, 20] },
    { "slot": "a", "name": "a", "path": "white", "width": 8, "height": 8 },
    { "slot": "b", "name": "b", "path": "white", "x": 10, "width": 4, "height": 4 },
    { "slot": "m", "name": "m", "type": "mesh", "path": "white", "vertices": [100, 0, 104, 0, 104, 4, 102, 6, 100, 4],
      "uvs": [0, 0, 1, 0, 1, 1, 0.5, 1, 0, 1], "triangles": [0, 1, 2, 0, 2, 4, 2, 3, 4] },
    { "slot": "box", "name": "box", "type": "boundingbox", "vertices": [0, 0, 6, 0, 6, 6, 0, 6] }
  ] } ]
})";

constexpr char kVertex[] = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
constexpr char kTintPixel[] = R"(in vec4 v_colour;
in vec2 v_uv;
uniform vec4 cv_SpineTintBlackColour;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    colour = v_colour * texture(cv_BaseTexture, v_uv) + cv_SpineTintBlackColour * 0.0;
}
)";

class SkeletonDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        Skeleton_InstallHooks();
        Skeleton_ResetDrawState();
        data = new CSpineSpriteData;
        std::string error;
        data->atlas = skel::Atlas::Create(kAtlas, std::strlen(kAtlas), "/nonexistent/", &error);
        ASSERT_NE(data->atlas, nullptr) << error;
        const std::vector<uint32_t> white(16, 0xFFFFFFFFu);
        auto* page = new SpineAtlasPageTexture;
        page->textureId = GR_Texture_CreateFromData(4, 4, white.data(), 64);
        data->atlas->pages[0]->rendererObject = page;
        data->json = std::make_unique<skel::SkeletonJson>(data->atlas.get());
        data->skeletonData = data->json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_NE(data->skeletonData, nullptr) << data->json->error;
        // Batch memory for a few thousand vertices, as a running game's batch has.
        VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatNormal, 3000);
        VertexBatch_Unreserve(3000);
        VertexBatch_Flush();
    }
    void TearDown() override {
        CSpineSpriteData::ReleaseShare(data);
        Skeleton_ResetDrawState();
        Shader_FreeAll();
        EngineGl::TearDown();
    }
    void LoadTintShader() {
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        WriteShaders(builder, {{"sh_tint", 4, kVertex, kTintPixel, {}, "", 0}});
        std::string error;
        ASSERT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(view.WalkChunks(&chunks, &error));
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("SHDR")) {
                ASSERT_TRUE(Shader_LoadChunk(image.data() + c.payloadOffset, c.size, image.data(), image.size())) << log;
            }
        }
        ASSERT_TRUE(Shader_Select(0));
        ASSERT_GE(Shader_FindUniform(Shader_Current(), "cv_SpineTintBlackColour"), 0);
    }
    std::vector<float> TintValues() {
        const int uniform = Shader_FindUniform(Shader_Current(), "cv_SpineTintBlackColour");
        ShaderProgram* p = ShaderProgram_Get(Shader_Current()->programIndex);
        const ShaderUniform& u = p->uniforms[static_cast<size_t>(uniform)];
        std::vector<float> out(4);
        std::memcpy(out.data(), p->buffers[static_cast<size_t>(u.buffer)].cpu.data() + u.offset, 16);
        return out;
    }
    uint64_t Submissions() {
        VertexBatch_Flush();
        return VertexBatch_State().stats.submissions;
    }
    void DrawAt(float x, float y, float angle, int32_t colour, float alpha) {
        data->Draw(nullptr, nullptr, 0, x, y, 1, 1, angle, colour, alpha, nullptr);
    }
    CSpineSpriteData* data = nullptr;
    std::vector<uint8_t> image;
};

constexpr uint32_t kBlack = 0xFF000000u;

TEST_F(SkeletonDraw, AttachmentsLieAtTheirPosedPlacesInSlotTimesDrawColourAndClipped) {
    // Draw colour yellow (red | green) at full alpha: "a" gives (255, 128, 0); "b" white x yellow.
    DrawAt(16, 16, 0, 0x00FFFF, 1);
    std::vector<uint32_t> frame = Frame();
    auto at = [&](int x, int y) { return frame[size_t(y) * kFrameSize + size_t(x)]; };
    EXPECT_TRUE(NearColour(at(13, 16), 0xFF0080FFu, 2)) << std::hex << at(13, 16);  // a, left of the clip edge
    EXPECT_EQ(at(18, 16), kBlack);                                                  // a, clipped away
    EXPECT_TRUE(NearColour(at(26, 16), 0xFF00FFFFu, 2)) << std::hex << at(26, 16);  // b, not clipped
    EXPECT_EQ(at(29, 16), kBlack);
    EXPECT_EQ(at(13, 8), kBlack);
    // Turned 90 degrees (counter-clockwise on screen), "b" stands above the root.
    Clear(kBlack);
    DrawAt(16, 20, 90, 0xFFFFFF, 1);
    frame = Frame();
    EXPECT_TRUE(NearColour(at(16, 10), 0xFFFFFFFFu, 2)) << std::hex << at(16, 10);
    EXPECT_EQ(at(26, 20), kBlack);
    // Without animations the time draw shows the setup pose, as the frame draw does.
    Clear(kBlack);
    data->DrawTime(nullptr, nullptr, 0.5f, 16, 16, 1, 1, 0, 0x00FFFF, 1);
    frame = Frame();
    EXPECT_TRUE(NearColour(at(26, 16), 0xFF00FFFFu, 2)) << std::hex << at(26, 16);
    EXPECT_EQ(at(18, 16), kBlack);
    // The scratch grew to the five-point mesh, not to a power of two.
    EXPECT_EQ(Skeleton_VertexScratchCapacity(), 5u);
}

TEST_F(SkeletonDraw, SlotBlendModesSetTheFourBlendStatesOnlyWhenSwitchedOn) {
    const uint32_t before[4] = {2, 1, 2, 1};
    const int states[4] = {kRsSrcBlend, kRsDestBlend, kRsSrcBlendAlpha, kRsDestBlendAlpha};
    auto setBefore = [&] {
        for (int k = 0; k < 4; ++k) RenderStateManager::SetState(states[k], before[k]);
        VertexBatch_Flush();
    };
    // Off: the states in force draw every slot and nothing changes.
    setBefore();
    DrawAt(16, 16, 0, 0xFFFFFF, 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(RenderStateManager::GetState(states[k]), before[k]) << k;
        EXPECT_EQ(RenderStateManager::Data().appliedRender[states[k]], before[k]) << k;
    }
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    // On: the last slot drawn ("b", multiply) went out with (9, 6) on both pairs, premultiplied or
    // not; the states in force come back afterwards.
    Skeleton_SetBlendModesEnabled(true);
    for (const bool premultiplied : {false, true}) {
        data->premultiplied = premultiplied;
        setBefore();
        DrawAt(16, 16, 0, 0xFFFFFF, 1);
        const RenderStateData& rs = RenderStateManager::Data();
        EXPECT_EQ(rs.appliedRender[kRsSrcBlend], 9u) << premultiplied;
        EXPECT_EQ(rs.appliedRender[kRsDestBlend], 6u) << premultiplied;
        EXPECT_EQ(rs.appliedRender[kRsSrcBlendAlpha], 9u) << premultiplied;
        EXPECT_EQ(rs.appliedRender[kRsDestBlendAlpha], 6u) << premultiplied;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(RenderStateManager::GetState(states[k]), before[k]) << k;
    }
}

TEST_F(SkeletonDraw, TheTintBlackUniformIsSentOnlyWhenItChanges) {
    // No shader: no uniform, so both skeletons share one batch.
    const uint64_t start = Submissions();
    DrawAt(16, 16, 0, 0xFFFFFF, 1);
    DrawAt(8, 8, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Submissions() - start, 1u);

    LoadTintShader();
    if (HasFatalFailure()) return;
    const uint64_t shaded = Submissions();
    DrawAt(16, 16, 0, 0xFFFFFF, 1);
    DrawAt(8, 8, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Submissions() - shaded, 1u);  // sent once, before the first vertices
    EXPECT_EQ(TintValues(), (std::vector<float>{0, 0, 0, 1}));
    // A new draw alpha sends again, flushing what was batched first.
    DrawAt(16, 16, 0, 0xFFFFFF, 1);
    DrawAt(8, 8, 0, 0xFFFFFF, 0.5f);
    EXPECT_EQ(Submissions() - shaded, 3u);
    EXPECT_EQ(TintValues(), (std::vector<float>{0, 0, 0, 0.5f}));
}

TEST_F(SkeletonDraw, AnInstanceDrawsAsACopyShowingItsCustomAttachmentsAndEmptySlots) {
    CSkeletonInstance source(data);
    ASSERT_NE(source.skeleton, nullptr);
    const int32_t texture = static_cast<SpineAtlasPageTexture*>(data->atlas->pages[0]->rendererObject)->textureId;
    source.AddCustomAttachment("patch", "white", texture, 6, 6, 0, 0, 1, 1, 10, 0, 1, 1, 0, skel::Color{}, false);
    source.SetAttachment("b", "patch", true);
    source.SetAttachment("a", nullptr, false);
    data->DrawInstance(source, "", "", 0, 16, 16, 1, 1, 0, 0xFFFFFF, 1);
    std::vector<uint32_t> frame = Frame();
    auto at = [&](int x, int y) { return frame[size_t(y) * kFrameSize + size_t(x)]; };
    EXPECT_TRUE(NearColour(at(23, 13), 0xFFFFFFFFu, 2)) << std::hex << at(23, 13);  // the 6 x 6 patch in "b"
    EXPECT_EQ(at(13, 16), kBlack);                                                  // "a" left empty
    // The source itself is left as it was.
    EXPECT_EQ(source.GetSlotAttachmentName("b"), "patch");
    EXPECT_EQ(source.GetSlotAttachmentName("a"), "");
}

TEST_F(SkeletonDraw, CollisionOutlinesDrawInTheDrawColour) {
    GR_Draw_SetColour(0x0000FF);  // red
    data->DrawCollision(nullptr, 0, 10, 10, 2, 2, 0, nullptr);
    std::vector<uint32_t> frame = Frame();
    auto at = [&](int x, int y) { return frame[size_t(y) * kFrameSize + size_t(x)]; };
    // The box (0, 0)..(6, 6) scaled by 2 at (10, 10): its top edge, and nothing of the attachments.
    const bool edge = NearColour(at(16, 10), 0xFF0000FFu, 2) || NearColour(at(16, 9), 0xFF0000FFu, 2);
    EXPECT_TRUE(edge) << std::hex << at(16, 10) << " " << at(16, 9);
    EXPECT_EQ(at(16, 16), kBlack);
    EXPECT_EQ(at(13, 16), kBlack);
}

}  // namespace
