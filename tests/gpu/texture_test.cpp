// GPU textures and the texture table on the OpenGL device: mip levels, the edge border of a copied
// image, read-backs clipped to the texture, re-upload after a flush, stage bindings, and the table's
// slot rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/memory_manager.h"
#include "engine_fixture.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "texture_records.h"

using gamedata::Image;

namespace {

std::vector<uint32_t> Words(const uint8_t* block, int count) {
    std::vector<uint32_t> out(static_cast<size_t>(count));
    std::memcpy(out.data(), block, out.size() * 4);
    return out;
}

}  // namespace

TEST(TextureMips, LevelCountsAndBoxAverages) {
    EXPECT_EQ(Texture_MipLevelCount(100, 60, 0), 7);  // 100, 50, 25, 12, 6, 3, 1 across
    EXPECT_EQ(Texture_MipLevelCount(100, 60, 2), 3);
    EXPECT_EQ(Texture_MipLevelCount(1, 1, 0), 1);
    // A column and a row average pairs, every pixel of each level.
    const uint8_t column[8 * 4] = {0, 0, 0, 0, 10, 20, 30, 40, 100, 0, 0, 0, 101, 0, 0, 0,
                                   7, 7, 7, 7, 8, 8, 8, 8, 255, 255, 255, 255, 0, 0, 0, 0};
    uint8_t out[4 * 4];
    Texture_BuildMipLevel(column, 1, 8, out);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 16)),
              (std::vector<uint8_t>{5, 10, 15, 20, 100, 0, 0, 0, 7, 7, 7, 7, 127, 127, 127, 127}));
    Texture_BuildMipLevel(column, 8, 1, out);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 16)),
              (std::vector<uint8_t>{5, 10, 15, 20, 100, 0, 0, 0, 7, 7, 7, 7, 127, 127, 127, 127}));
}

class TextureGl : public EngineGl {};

// A 10 x 10 image copied into a 16 x 16 texture gets a border of its edge pixels in row and column 10
// and nothing else changes.
TEST_F(TextureGl, CopiedImageGetsAOnePixelEdgeBorder) {
    GRTexture* t = GRTexture::Create(16, 16, 0, 0, kTexFormatRGBA8);
    std::vector<uint32_t> before(16 * 16, 0x01020304u);
    ASSERT_TRUE(Graphics::CopySurface(t, 16, 16, before.data(), 16 * 16 * 4, kTexFormatRGBA8));
    std::vector<uint32_t> image(10 * 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) image[y * 10 + x] = 0xFF000000u | (y << 8) | x;
    }
    ASSERT_TRUE(Graphics::CopySurface(t, 10, 10, image.data(), 10 * 10 * 4, kTexFormatRGBA8));
    const auto* px = reinterpret_cast<const uint32_t*>(t->pixels);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint32_t want = 0x01020304u;
            if (x <= 10 && y <= 10) want = 0xFF000000u | (std::min(y, 9) << 8) | std::min(x, 9);
            ASSERT_EQ(px[y * 16 + x], want) << x << "," << y;
        }
    }
    // Wrong format or too few bytes: refused, nothing copied.
    EXPECT_FALSE(Graphics::CopySurface(t, 10, 10, image.data(), 10 * 10 * 4, kTexFormatR8));
    EXPECT_FALSE(Graphics::CopySurface(t, 10, 10, image.data(), 10 * 10 * 4 - 1, kTexFormatRGBA8));
    GRTexture::Free(t);
}

// A read-back of (-2, -2, 4, 4) gives a 4 x 4 block whose first two rows and columns are zero; a
// flushed texture comes back with the same pixels.
TEST_F(TextureGl, ReadBackClipsAndFlushedTexturesReupload) {
    std::vector<uint32_t> pixels(8 * 8);
    for (int i = 0; i < 64; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 3);
    const int index = GR_Texture_CreateFromData(8, 8, pixels.data(), 8 * 8 * 4);
    GRTexture* t = GR_Texture_GetGPUTexture(index);
    ASSERT_NE(t, nullptr);
    uint8_t* block = GRTexture::ReadPixels(t, -2, -2, 4, 4);
    ASSERT_NE(block, nullptr);
    const std::vector<uint32_t> got = Words(block, 16);
    MemoryManager_Deallocate(block);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t want = (x < 2 || y < 2) ? 0u : pixels[(y - 2) * 8 + (x - 2)];
            EXPECT_EQ(got[y * 4 + x], want) << x << "," << y;
        }
    }
    EXPECT_EQ(GRTexture::ReadPixels(t, 8, 0, 2, 2), nullptr);  // wholly outside

    GR_Texture_FlushAll(false);
    EXPECT_EQ(t->gpu, nullptr);
    block = GRTexture::ReadPixels(t, 0, 0, 8, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Words(block, 64), pixels);
    MemoryManager_Deallocate(block);
    // The pinned frame target survives an ordinary flush, not a forced one.
    GR_Texture_FlushAll(false);
    EXPECT_NE(GR_D3D_GetFrameTarget()->gpu, nullptr);
}

// A blob-made texture decodes on first use, with mip levels when stage 0 asks for them.
TEST_F(TextureGl, BlobTexturesDecodeWhenFirstBoundWithMipLevels) {
    const Image image = Image::Filled(100, 60, 0xFF204080u);
    const std::vector<uint8_t> blob = gamedata::EncodeQoz(image);
    const int index = GR_Texture_CreateFromSource(blob.data(), static_cast<uint32_t>(blob.size()), true);
    TextureRecord* r = GR_Texture_Get(index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 100);
    EXPECT_FLOAT_EQ(r->texelHeight, 1.0f / 60);
    EXPECT_EQ(r->gpu->gpu, nullptr);  // nothing decoded yet
    RenderStateManager::SetSamplerState(0, kSsMipEnable, 1);
    VertexBatch_Flush();
    GR_Texture_SetStage(0, r->gpu);
    ASSERT_NE(r->gpu->gpu, nullptr);
    EXPECT_EQ(r->gpu->gpu->desc.mipLevels, 7u);
    // Mode 0 remakes it without levels.
    RenderStateManager::SetSamplerState(0, kSsMipEnable, 0);
    VertexBatch_Flush();
    GRTexture::EnsureGPU(r->gpu, true, 0);
    EXPECT_EQ(r->gpu->gpu->desc.mipLevels, 1u);
    uint8_t* block = GRTexture::ReadPixels(r->gpu, 99, 59, 1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Words(block, 1)[0], 0xFF204080u);
    MemoryManager_Deallocate(block);
}

// While a surface is the pushed target it cannot be bound as a texture.
TEST_F(TextureGl, SurfaceThatIsTheTargetIsNotBoundAsATexture) {
    const int surface = GR_Texture_Create(8, 8, true, false, kTexFormatRGBA8);
    GRTexture* t = GR_Texture_GetGPUTexture(surface);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(GR_RenderTarget_Push());
    ASSERT_TRUE(GR_RenderTarget_Set(0, t));
    GR_Texture_SetStage(1, t);
    EXPECT_EQ(GR_Texture_StageTexture(1), nullptr);
    EXPECT_NE(log.find("Trying to set texture that is also bound as surface - bailing...\n"), std::string::npos);
    ASSERT_TRUE(GR_RenderTarget_Pop());
    GR_Texture_SetStage(1, t);
    EXPECT_EQ(GR_Texture_StageTexture(1), t);
    // Eight pushes above the frame's own level at most.
    int pushes = 0;
    while (GR_RenderTarget_Push()) ++pushes;
    EXPECT_EQ(pushes, 8);
    while (GR_RenderTarget_CurrentLevel() > 0) GR_RenderTarget_Pop();
}

TEST_F(TextureGl, TableSlotsAreReusedAndDataFileSlotsStay) {
    const uint32_t white = 0xFFFFFFFFu;
    const int a = GR_Texture_CreateFromData(1, 1, &white, 4);
    const int b = GR_Texture_CreateFromData(1, 1, &white, 4);
    GR_Texture_Free(a);
    EXPECT_EQ(GR_Texture_Get(a), nullptr);
    EXPECT_EQ(GR_Texture_CreateFromData(1, 1, &white, 4), a);  // the lowest free index
    EXPECT_EQ(GR_Texture_GetUVWidth(999), 1.0f);

    // A texture of the data file keeps its slot when freed.
    const std::vector<uint8_t> raw = gamedata::EncodeRaw(Image::Filled(2, 2, 0xFF0000FFu));
    const int fileTexture = GR_Texture_CreateFromSource(raw.data(), static_cast<uint32_t>(raw.size()), false);
    GR_Texture_SetFileInfo(fileTexture, 0, 0, 0, 2, 2);
    GR_Texture_Free(fileTexture);
    ASSERT_NE(GR_Texture_Get(fileTexture), nullptr);
    EXPECT_EQ(GR_Texture_Get(fileTexture)->gpu, nullptr);

    // Exactly width x height x 4 bytes are raw pixels, even when they start like a PNG.
    const uint8_t pngish[4] = {0x89, 'P', 'N', 'G'};
    const int raw1 = GR_Texture_CreateFromData(1, 1, pngish, 4);
    GRTexture* t = GR_Texture_GetGPUTexture(raw1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->blob, nullptr);
    EXPECT_EQ(std::memcmp(t->pixels, pngish, 4), 0);

    // A borrowed slot never frees the texture it borrows.
    TextureRecord* r = GR_Texture_Get(b);
    GRTexture* own = r->gpu;
    r->gpu = GR_Texture_Get(a)->gpu;
    r->borrowed = 1;
    GR_Texture_Free(b);
    EXPECT_NE(GR_Texture_Get(a)->gpu, nullptr);
    r->gpu = own;
    r->borrowed = 0;
}
