/*
 * Collects render and sampler settings as plain values and turns them into device state objects
 * and constant buffers only when a draw needs them. The setters write into one shared pending
 * record and raise dirty bits; StateManager::Apply, which has to run before the draw, works
 * through the raised bits, makes or refills what they name, binds it and lowers them. Many changes
 * between two draws therefore cost at most one rebuild of each object. Matrices and lights live
 * outside the pending record, so whoever changes them must raise their bits through
 * StateManager_MarkDirty. Draws with script shaders leave the constant-block bits raised for the
 * next built-in draw.
 */
#include "gfx/state_manager.h"

#include <cstring>

#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"

namespace {

// A constant buffer of the built-in shaders with the bytes it was last filled with: a block marked
// dirty whose bytes did not change (a target switch, a saved state put back) is bound again without
// another upload, which would make the driver copy the block into its next draw afresh.
struct ConstantBlock {
    GpuRef<GpuBuffer> buffer;
    // 528 bytes fit the largest block, the lights: 132 floats of 4 bytes. The matrices need 192,
    // the pixel block 32 and the vertex fog block 16.
    uint8_t bytes[528] = {};
    uint32_t size = 0;  // 0: nothing uploaded yet, or the copy no longer stands for the buffer
};

// The whole state of the manager. The dirty word starts with all bits raised, so the first Apply
// builds every object instead of relying on what the device has bound.
struct StateManagerData {
    StatePending pending;
    StatePending saved;
    uint32_t dirty = kSmAll;
    // Repeats pending.lighting as a bool. Every function here that writes the pending field (set,
    // reset, restore) must update this as well, or StateManager_LightingEnabled answers with an
    // old value.
    bool lighting = true;
    uint32_t headerVersion = 2;
    GpuRef<GpuBlendState> blend;
    GpuRef<GpuRasterizerState> rasterizer;
    GpuRef<GpuDepthStencilState> depthStencil;
    GpuRef<GpuSamplerState> samplers[kSamplerStages];
    ConstantBlock matrices, lights, pixel, vertexFog;
    StateManagerStats stats;
};
StateManagerData g_sm;

// What a wholesale change of the pending record can affect. Matrices and lights are not part of
// that record, so resetting or restoring it gives no reason to upload them again.
constexpr uint32_t kAllButMatricesAndLights = kSmAll & ~(kSmMatrices | kSmLights);

// Tests against zero rather than casting, because a cast to 8 bits would turn a value such as 256
// into 0 and so read "on" as "off".
uint8_t Bool8(uint32_t v) {
    return v != 0 ? 1 : 0;
}

// A constant buffer made on first use, filled (unless it holds these bytes already) and bound.
void UploadConstants(ConstantBlock& block, const void* data, uint32_t size, bool pixelStage, uint32_t slot) {
    DisplayState& ds = Display_State();
    if (!block.buffer) {
        // A new buffer has no contents yet, so the remembered bytes must not count as a match, or
        // the first fill would be skipped.
        block.size = 0;
        GpuBufferDesc desc;
        desc.byteWidth = size;
        desc.usage = kGpuUsageDefault;
        desc.bindFlags = kGpuBindConstantBuffer;
        DISPLAY_CHECK(ds.device->CreateBuffer(desc, nullptr, block.buffer.Put()), "GR_D3D_Device->CreateBuffer");
        if (!block.buffer) return;
    }
    // The size tests come first so that memcmp never reads past the copy. Data larger than the
    // copy cannot be compared and is uploaded on each call.
    if (size > sizeof block.bytes || block.size != size || std::memcmp(block.bytes, data, size) != 0) {
        ds.context->UpdateSubresource(block.buffer.Get(), 0, nullptr, data, 0, 0);
        // Oversized data is recorded as size 0, which keeps the next call from comparing against
        // bytes that were never stored.
        block.size = size <= sizeof block.bytes ? size : 0;
        if (block.size != 0) std::memcpy(block.bytes, data, size);
        ++g_sm.stats.constantUploads;
    }
    // Binding happens even when the upload was skipped, since another shader's block may have
    // taken the slot in the meantime.
    GpuBuffer* b = block.buffer.Get();
    if (pixelStage) {
        ds.context->PSSetConstantBuffers(slot, 1, &b);
    } else {
        ds.context->VSSetConstantBuffers(slot, 1, &b);
    }
}

// Forgets what the constant buffers hold, so the next built-in draw fills each again.
void ForgetConstantBytes() {
    // Zero matches no requested size, so the comparison in UploadConstants fails and the upload
    // goes ahead. The buffers themselves are kept and reused.
    for (ConstantBlock* block : {&g_sm.matrices, &g_sm.lights, &g_sm.pixel, &g_sm.vertexFog}) block->size = 0;
}

// Packs three matrices of 16 floats (64 bytes) back to back for vertex slot 0: world, world-view,
// world-view-projection. The order and offsets have to agree with the block declared in the
// built-in vertex shader.
void UploadMatrices() {
    float data[48];
    const Matrix44* m = Matrix_Current();
    std::memcpy(data, m[kMatrixWorld].m, 64);
    std::memcpy(data + 16, m[kMatrixWorldView].m, 64);
    std::memcpy(data + 32, m[kMatrixWorldViewProjection].m, 64);
    UploadConstants(g_sm.matrices, data, sizeof data, false, 0);
}

// The block mixes two integer flags with two floats, so it is built as 32-bit words and the floats
// are copied in bit for bit; plain assignment would convert them to integers.
void UploadVertexFog() {
    uint32_t data[4];
    data[0] = g_sm.pending.lighting;
    data[1] = g_sm.pending.fogEnable;
    std::memcpy(&data[2], &g_sm.pending.fogStart, 4);
    const float range = g_sm.pending.fogEnd - g_sm.pending.fogStart;
    // Sends the reciprocal of the fog range: start 100 and end 300 give 1/200 = 0.005. An empty or
    // reversed range gives 1, which avoids dividing by zero.
    const float rcp = range > 0 ? 1.0f / range : 1.0f;
    std::memcpy(&data[3], &rcp, 4);
    UploadConstants(g_sm.vertexFog, data, sizeof data, false, 1);
}

// Layout in floats: 4 for the ambient colour, then two groups of 8 lights with 8 floats each, so 4
// + 2 * 64 = 132. The first group takes lights of type 0, the second those of type 1.
void UploadLights() {
    float data[132];
    const GRLightState& ls = GR_Light_State();
    std::memcpy(data, ls.ambient, 16);
    static const float kUnused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 8; ++i) {
            // A light keeps its own index within its group. Light 3 of type 1 starts at float 4 +
            // 64 + 24 = 92, and entry 3 of the first group gets the unused filler.
            float* e = data + 4 + block * 64 + i * 8;
            const GRLight& l = ls.lights[i];
            if (l.enabled && l.type == static_cast<uint32_t>(block)) {
                e[0] = l.position[0];
                e[1] = l.position[1];
                e[2] = l.position[2];
                e[3] = l.range;
                std::memcpy(e + 4, l.colour, 16);
            } else {
                // Disabled lights, and lights of the other type, still need their entry written
                // because the array on the stack starts uninitialised.
                std::memcpy(e, kUnused, sizeof kUnused);
            }
        }
    }
    UploadConstants(g_sm.lights, data, sizeof data, false, 2);
}

// Flags and floats share one array of eight words, as in the vertex fog block; the last two words
// stay zero.
void UploadPixelConstants() {
    uint32_t data[8] = {};
    data[0] = g_sm.pending.fogEnable;
    for (int i = 0; i < 3; ++i) {
        // Takes the colour's bytes from the lowest up and scales each to 0..1. For 0x00FF8000 the
        // three values are 0, 128/255 (about 0.502) and 1; the top byte is not used.
        const float c = static_cast<float>((g_sm.pending.fogColour >> (8 * i)) & 0xff) * (1.0f / 255.0f);
        std::memcpy(&data[1 + i], &c, 4);
    }
    data[4] = g_sm.pending.alphaTestEnable;
    // The reference is scaled like a colour byte, 128 becoming about 0.502. It is not masked, so a
    // value above 255 gives a reference above 1.
    const float ref = static_cast<float>(g_sm.pending.alphaRef) / 255.0f;
    std::memcpy(&data[5], &ref, 4);
    UploadConstants(g_sm.pixel, data, sizeof data, true, 0);
}

// Builds a new blend object each time the blend bit is raised, without comparing it with the old
// one, then binds it. The pending factors may hold any number, so they go through the map
// functions before the cast to the device's enumeration.
void ApplyBlend() {
    DisplayState& ds = Display_State();
    g_sm.blend.Reset();
    const StatePending& p = g_sm.pending;
    GpuBlendDesc desc;
    desc.alphaToCoverage = false;
    desc.independentBlend = false;
    // Render targets 1 to 7 are zeroed.
    for (auto& target : desc.target) {
        target = GpuRenderTargetBlend{false,          GpuBlend::Zero, GpuBlend::Zero,  GpuBlendOp::Add,
                                      GpuBlend::Zero, GpuBlend::Zero, GpuBlendOp::Add, 0};
    }
    // The loop zeroed this target too; each field is now overwritten, so only target 0 ends up
    // with a write mask that can let colour through.
    GpuRenderTargetBlend& t = desc.target[0];
    t.blendEnable = p.blendEnable != 0;
    t.srcBlend = static_cast<GpuBlend>(StateManager_MapBlend(p.srcBlend));
    t.destBlend = static_cast<GpuBlend>(StateManager_MapBlend(p.destBlend));
    t.blendOp = GpuBlendOp::Add;
    t.srcBlendAlpha = static_cast<GpuBlend>(StateManager_MapAlphaBlend(p.srcBlendAlpha));
    t.destBlendAlpha = static_cast<GpuBlend>(StateManager_MapAlphaBlend(p.destBlendAlpha));
    t.blendOpAlpha = GpuBlendOp::Add;
    t.writeMask = static_cast<uint8_t>(p.colourWriteMask & 15);
    DISPLAY_CHECK(ds.device->CreateBlendState(desc, g_sm.blend.Put()), "GR_D3D_Device->CreateBlendState");
    ++g_sm.stats.blendMade;
    const float factor[4] = {0, 0, 0, 0};
    ds.context->OMSetBlendState(g_sm.blend.Get(), factor, 0xFFFFFFFFu);
}

// Makes and binds the depth and stencil object. One face description serves both sides, as the
// pending record has no separate settings for back faces.
void ApplyDepthStencil() {
    DisplayState& ds = Display_State();
    g_sm.depthStencil.Reset();
    const StatePending& p = g_sm.pending;
    GpuDepthStencilDesc desc;
    desc.depthEnable = p.depthEnable != 0;
    desc.depthWrite = p.depthWrite != 0;
    desc.depthFunc = static_cast<GpuComparison>(StateManager_MapComparison(p.depthFunc));
    desc.stencilEnable = p.stencilEnable != 0;
    // Only the low 8 bits of each mask survive: 0xFFFFFFFF becomes 0xFF.
    desc.stencilReadMask = static_cast<uint8_t>(p.stencilReadMask);
    desc.stencilWriteMask = static_cast<uint8_t>(p.stencilWriteMask);
    GpuStencilFace face;
    face.failOp = static_cast<GpuStencilOp>(StateManager_MapStencil(p.stencilFail));
    face.depthFailOp = static_cast<GpuStencilOp>(StateManager_MapStencil(p.stencilDepthFail));
    face.passOp = static_cast<GpuStencilOp>(StateManager_MapStencil(p.stencilPass));
    face.func = static_cast<GpuComparison>(StateManager_MapComparison(p.stencilFunc));
    desc.front = face;
    desc.back = face;
    DISPLAY_CHECK(ds.device->CreateDepthStencilState(desc, g_sm.depthStencil.Put()),
                  "GR_D3D_Device->CreateDepthStencilState");
    ++g_sm.stats.depthStencilMade;
    // The reference value is passed at binding and is not part of the object, though changing it
    // raises the same dirty bit and so remakes the object too.
    ds.context->OMSetDepthStencilState(g_sm.depthStencil.Get(), p.stencilRef);
}

void ApplyRasterizer() {
    DisplayState& ds = Display_State();
    g_sm.rasterizer.Reset();
    const StatePending& p = g_sm.pending;
    GpuRasterizerDesc desc;
    // Modes 1 and 2 both draw as wireframe; 3, the reset value, and anything else draw solid.
    desc.fill = (p.fillMode == 1 || p.fillMode == 2) ? GpuFill::Wireframe : GpuFill::Solid;
    desc.cull = p.cullMode == 1 ? GpuCull::Front : p.cullMode == 2 ? GpuCull::Back : GpuCull::None;
    // Clockwise triangles count as front faces, so cull mode 1 drops the clockwise ones and mode 2
    // the others.
    desc.frontCounterClockwise = false;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0;
    desc.slopeScaledDepthBias = 0;
    desc.depthClip = true;
    // The scissor test is on for every draw, so a scissor rectangle covering the wanted area must
    // be in force or pixels are cut away.
    desc.scissor = true;
    desc.multisample = false;
    desc.antialiasedLine = false;
    DISPLAY_CHECK(ds.device->CreateRasterizerState(desc, g_sm.rasterizer.Put()),
                  "GR_D3D_Device->CreateRasterizerState");
    ++g_sm.stats.rasterizerMade;
    ds.context->RSSetState(g_sm.rasterizer.Get());
}

}  // namespace

// Lets through 2 to 11, 14 and 15; the rest, such as 0, 12, 13 or 16, become 1. The result is cast
// straight to the device enumeration, so unlisted numbers must not pass.
uint32_t StateManager_MapBlend(uint32_t v) {
    return ((v >= 2 && v <= 11) || v == 14 || v == 15) ? v : 1;
}
// Narrower than StateManager_MapBlend: pairs share one alpha factor, so 3 and 5 both give 5, and 8
// and 10 both give 8. Unlisted values again fall back to 1.
uint32_t StateManager_MapAlphaBlend(uint32_t v) {
    switch (v) {
        case 2:
            return 2;
        case 3:
        case 5:
            return 5;
        case 4:
        case 6:
            return 6;
        case 7:
        case 9:
            return 7;
        case 8:
        case 10:
            return 8;
        case 11:
        case 14:
        case 15:
            return v;
        default:
            return 1;
    }
}
// 1 to 7 pass unchanged; 0 and anything above 7 become 8.
uint32_t StateManager_MapComparison(uint32_t v) {
    return (v >= 1 && v <= 7) ? v : 8;
}
// 2 to 8 pass unchanged; 0, 1 and anything above 8 become 1.
uint32_t StateManager_MapStencil(uint32_t v) {
    return (v >= 2 && v <= 8) ? v : 1;
}

// Stores one value and raises the bit of the object or block built from it; nothing reaches the
// device until Apply. Setting the value already held raises the bit too. Values are kept as given
// and mapped later, and an index with no case is ignored.
void StateManager_SetRenderState(int index, uint32_t value) {
    StatePending& p = g_sm.pending;
    switch (index) {
        case kRsZTestEnable:
            p.depthEnable = Bool8(value);
            // With header version 0 or 1 the depth test switch also sets depth writing, so a
            // separate write setting made earlier is overwritten.
            if (g_sm.headerVersion <= 1) p.depthWrite = Bool8(value);
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsFillMode:
            p.fillMode = value;
            g_sm.dirty |= kSmRasterizer;
            break;
        case kRsZWriteEnable:
            p.depthWrite = Bool8(value);
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsAlphaTestEnable:
            p.alphaTestEnable = Bool8(value);
            g_sm.dirty |= kSmPixelConstants;
            break;
        case kRsSrcBlend:
            p.srcBlend = value;
            g_sm.dirty |= kSmBlend;
            break;
        case kRsDestBlend:
            p.destBlend = value;
            g_sm.dirty |= kSmBlend;
            break;
        case kRsSrcBlendAlpha:
            p.srcBlendAlpha = value;
            g_sm.dirty |= kSmBlend;
            break;
        case kRsDestBlendAlpha:
            p.destBlendAlpha = value;
            g_sm.dirty |= kSmBlend;
            break;
        case kRsCullMode:
            p.cullMode = value;
            g_sm.dirty |= kSmRasterizer;
            break;
        case kRsZFunc:
            p.depthFunc = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsAlphaRef:
            p.alphaRef = value;
            g_sm.dirty |= kSmPixelConstants;
            break;
        case kRsBlendEnable:
            p.blendEnable = Bool8(value);
            g_sm.dirty |= kSmBlend;
            break;
        case kRsFogEnable:
            p.fogEnable = Bool8(value);
            // The fog switch is sent to both the pixel and the vertex stage, so both blocks must
            // be refreshed or the two would disagree.
            g_sm.dirty |= kSmPixelConstants | kSmVertexFog;
            break;
        case kRsFogColor:
            p.fogColour = value;
            g_sm.dirty |= kSmPixelConstants;
            break;
        case kRsFogStart:
            // Float settings arrive as their bit pattern in the 32-bit value, so they are
            // reinterpreted rather than converted.
            p.fogStart = RenderState_BitsFloat(value);
            g_sm.dirty |= kSmVertexFog;
            break;
        case kRsFogEnd:
            p.fogEnd = RenderState_BitsFloat(value);
            g_sm.dirty |= kSmVertexFog;
            break;
        case kRsLighting:
            p.lighting = Bool8(value);
            g_sm.lighting = p.lighting != 0;
            // The lighting switch travels in the vertex fog block, not with the lights, so the
            // lights need no upload here.
            g_sm.dirty |= kSmVertexFog;
            break;
        case kRsColorWriteEnable:
            p.colourWriteMask = value;
            g_sm.dirty |= kSmBlend;
            break;
        case kRsStencilEnable:
            p.stencilEnable = Bool8(value);
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilFail:
            p.stencilFail = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilZFail:
            p.stencilDepthFail = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilPass:
            p.stencilPass = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilFunc:
            p.stencilFunc = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilRef:
            p.stencilRef = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilMask:
            p.stencilReadMask = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        case kRsStencilWriteMask:
            p.stencilWriteMask = value;
            g_sm.dirty |= kSmDepthStencil;
            break;
        default:
            break;
    }
}

// Keeps a sampler setting for one stage. A stage out of range is ignored, which also keeps the
// array writes and the shift of the dirty bit within bounds.
void StateManager_SetSamplerState(int stage, int kind, uint32_t value) {
    if (stage < 0 || stage >= kSamplerStages) return;
    StatePending& p = g_sm.pending;
    switch (kind) {
        case kSsMagFilter:
            p.magFilter[stage] = value;
            break;
        case kSsMinFilter:
            p.minFilter[stage] = value;
            break;
        case kSsAddressU:
            p.addressU[stage] = value;
            break;
        case kSsAddressV:
            p.addressV[stage] = value;
            break;
        case kSsMipFilter:
            p.mipFilter[stage] = value;
            break;
        case kSsMinMip:
            p.minMip[stage] = RenderState_BitsFloat(value);
            break;
        case kSsMaxMip:
            p.maxMip[stage] = RenderState_BitsFloat(value);
            break;
        case kSsMipBias:
            p.mipBias[stage] = RenderState_BitsFloat(value);
            break;
        case kSsMaxAniso:
            p.maxAniso[stage] = value;
            break;
        default:
            return;  // the mip mode has no pending field
    }
    // A stage without a texture only stores the value; its sampler is brought up to date once the
    // stage is marked dirty, as a texture change does.
    if (GR_Texture_StageHasTexture(stage)) g_sm.dirty |= kSmSampler0 << stage;
}

// Brings the sampler object of each dirty stage up to date and lowers its bit. Returns the highest
// stage handled plus one, not how many were handled: with stages 0 and 3 dirty the result is 4.
// Zero means no stage was dirty.
int StateManager::ApplySamplers() {
    DisplayState& ds = Display_State();
    const StatePending& p = g_sm.pending;
    int count = 0;
    for (int stage = 0; stage < kSamplerStages; ++stage) {
        const uint32_t bit = kSmSampler0 << stage;
        if ((g_sm.dirty & bit) == 0) continue;
        GpuSamplerDesc desc;
        // Mip filter 2 selects anisotropic filtering and overrides the magnify and minify
        // settings.
        if (p.mipFilter[stage] == 2) {
            desc.filter = kGpuFilterAnisotropic;
        } else {
            // Otherwise the filter is composed of one bit per linear setting: magnify and minify
            // linear with mip 0 gives 0x4 + 0x10 = 0x14.
            desc.filter = (p.magFilter[stage] == 1 ? 0x4u : 0u) | (p.minFilter[stage] == 1 ? 0x10u : 0u) |
                          (p.mipFilter[stage] == 1 ? 0x1u : 0u);
        }
        desc.addressU = p.addressU[stage] != 0 ? GpuAddress::Clamp : GpuAddress::Wrap;
        desc.addressV = p.addressV[stage] != 0 ? GpuAddress::Clamp : GpuAddress::Wrap;
        desc.addressW = GpuAddress::Clamp;
        desc.mipLodBias = p.mipBias[stage];
        desc.maxAnisotropy = p.maxAniso[stage];
        desc.comparison = GpuComparison::Never;
        // Neither address mode used here samples the border, but the colour must still be set,
        // since the comparison below covers every byte of the description.
        for (float& c : desc.borderColor) c = 0;
        desc.minLod = p.minMip[stage];
        desc.maxLod = p.maxMip[stage];
        // At feature level 9_3 and below the pending maximum mip is replaced by the largest float,
        // so no upper limit is applied.
        if (ds.featureLevel <= GpuFeatureLevel::Level9_3) desc.maxLod = kGpuFloatMax;
        // The stage's object is kept when it already has this description (a texture change marks
        // its stage dirty); the stage is bound again all the same.
        static_assert(sizeof(GpuSamplerDesc) == 13 * 4, "the description compares as plain bytes (no padding)");
        GpuRef<GpuSamplerState>& sampler = g_sm.samplers[stage];
        if (!sampler || std::memcmp(&sampler->GetDesc(), &desc, sizeof desc) != 0) {
            sampler.Reset();
            Display_CheckResult(ds.device->CreateSamplerState(desc, sampler.Put()), "", "", 0);
            ++g_sm.stats.samplersMade;
        }
        g_sm.dirty &= ~bit;
        count = stage + 1;
    }
    return count;
}

// Called before a draw; the flag says whether the built-in shaders or a script shader will draw.
// Blend, depth, rasterizer and sampler state are applied in both cases, the constant blocks only
// for the built-in shaders.
void StateManager::Apply(bool builtinShaders) {
    if (g_sm.dirty == 0) return;
    DisplayState& ds = Display_State();
    // Without a device the dirty bits stay raised, so nothing is lost and a later call does the
    // work.
    if (!ds.device || !ds.context) return;
    if (builtinShaders) {
        if (g_sm.dirty & kSmMatrices) UploadMatrices();
        if (g_sm.dirty & kSmVertexFog) UploadVertexFog();
        if (g_sm.dirty & kSmLights) UploadLights();
        if (g_sm.dirty & kSmPixelConstants) UploadPixelConstants();
    }
    if (g_sm.dirty & kSmBlend) ApplyBlend();
    if (g_sm.dirty & kSmDepthStencil) ApplyDepthStencil();
    if (g_sm.dirty & kSmRasterizer) ApplyRasterizer();
    if (g_sm.dirty & kSmSamplers) {
        const int count = ApplySamplers();
        if (count > 0) {
            GpuSamplerState* samplers[kSamplerStages];
            // Binds one run from stage 0 up to the highest dirty one, so clean stages in between
            // are bound again with the objects they already hold.
            for (int i = 0; i < count; ++i) samplers[i] = g_sm.samplers[i].Get();
            ds.context->PSSetSamplers(0, static_cast<uint32_t>(count), samplers);
        }
    }
    if (builtinShaders) {
        // ApplySamplers has already lowered the sampler bits it dealt with; this lowers the
        // others.
        g_sm.dirty &= kSmSamplers;
    } else {
        // The four constant blocks were not uploaded, so their bits must survive until a built-in
        // draw.
        g_sm.dirty &= kSmMatrices | kSmPixelConstants | kSmVertexFog | kSmLights;
        // A script shader's draw: its own blocks take the slots; ours are filled afresh after it.
        ForgetConstantBytes();
    }
}

// Drops every device object but leaves the pending values and dirty bits alone. Before drawing
// again, StateManager_MarkAllDirty is needed, or Apply would take the released objects for up to
// date.
void StateManager::ReleaseAll() {
    g_sm.blend.Reset();
    g_sm.rasterizer.Reset();
    g_sm.depthStencil.Reset();
    for (auto& s : g_sm.samplers) s.Reset();
    for (ConstantBlock* block : {&g_sm.matrices, &g_sm.lights, &g_sm.pixel, &g_sm.vertexFog}) {
        block->buffer.Reset();
        block->size = 0;
    }
}

// Resets only the fields listed. Depth writing, fog, alpha test, stencil and sampler settings keep
// their values. It writes the fields directly, so the header version rule for depth writing does
// not come into play.
void StateManager_ResetPending() {
    StatePending& p = g_sm.pending;
    p.srcBlend = 2;
    p.destBlend = 1;
    p.srcBlendAlpha = 2;
    p.destBlendAlpha = 1;
    p.cullMode = 0;
    p.lighting = 1;
    g_sm.lighting = true;
    p.blendEnable = 0;
    p.depthEnable = 1;
    p.fillMode = 3;
    g_sm.dirty |= kAllButMatricesAndLights;
}

// There is one saved copy, so saves do not nest: a second save replaces the first.
void StateManager_SavePending() {
    g_sm.saved = g_sm.pending;
}

// Puts the saved copy back and keeps it, so it can be restored again. The two records are not
// compared, hence everything built from them is marked dirty.
void StateManager_RestorePending() {
    g_sm.pending = g_sm.saved;
    g_sm.lighting = g_sm.pending.lighting != 0;
    g_sm.dirty |= kAllButMatricesAndLights;
}

// For when the device's bindings can no longer be relied on, such as after its objects were
// released.
void StateManager_MarkAllDirty() {
    g_sm.dirty = kSmAll;
}
void StateManager_MarkDirty(uint32_t bits) {
    g_sm.dirty |= bits;
}
uint32_t StateManager_DirtyFlags() {
    return g_sm.dirty;
}
// Returns the live record, not a copy: later setter calls show through the reference.
const StatePending& StateManager_Pending() {
    return g_sm.pending;
}
bool StateManager_LightingEnabled() {
    return g_sm.lighting;
}
// Affects only later changes of the depth test switch; values already pending are not revised.
void StateManager_SetHeaderVersion(uint32_t version) {
    g_sm.headerVersion = version;
}
// The reference is writable, so a caller can clear the counters; they only ever count up here.
StateManagerStats& StateManager_Stats() {
    return g_sm.stats;
}
