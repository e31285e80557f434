/*
 * Keeps two copies of the state values, the current one that setters write and the applied one
 * last handed to the state-object manager, with a dirty bit per state for where the two differ.
 * Setters touch only this record. SendDirty walks the bits, passes the values on and brings the
 * applied copy up to date, and UpdateAnyDirty condenses the masks into one word that is cheap to
 * test. Push and pop copy the current values to and from a fixed stack, and pop goes back through
 * the setters so that the dirty bits stay right.
 */
#include "gfx/render_state.h"

#include <cstring>

#include "core/base/console.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "gfx/state_manager.h"
#include "gfx/vertex_batch.h"

namespace {

RenderStateData g_rs;

// The bit pattern of 1.0f, the default of state 18, the fog end.
constexpr uint32_t kFloatOne = 0x3f800000u;
constexpr uint32_t kFloatSixteen = 0x41800000u;

// Defaults of render states 0..35 (state 0 keeps its value).
constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0,         0, 3, 2, 1, 0, 5,  6, 0, 4, 0, 5, 1, 0,           0,           0, 1, 0,
    kFloatOne, 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};
// One value per sampler kind in enum order, repeated for each stage. The maximum mip is a float
// bit pattern (16.0f) while the anisotropy is the plain integer 16.
constexpr uint32_t kSamplerDefaults[kSamplerKinds] = {1, 1, 1, 1, 1, 0, kFloatSixteen, 0, 16, 2};

void UpdateAnyDirty() {
    // The 128 sampler bits shrink to a single 1 that shares bit 0 with render state 0, so the
    // result can only be tested for zero and not read as a mask.
    g_rs.anyDirty = g_rs.renderDirty | ((g_rs.samplerDirty[0] | g_rs.samplerDirty[1]) != 0 ? 1u : 0u);
}

void SendDirty() {
    if (g_rs.renderDirty != 0) {
        for (int i = 0; i < kRenderStateCount; ++i) {
            if ((g_rs.renderDirty >> i) & 1u) {
                StateManager_SetRenderState(i, g_rs.currentRender[i]);
                // Recording what was sent lets a later setter see that a value has returned to it
                // and drop the dirty bit.
                g_rs.appliedRender[i] = g_rs.currentRender[i];
            }
        }
        g_rs.renderDirty = 0;
    }
    if ((g_rs.samplerDirty[0] | g_rs.samplerDirty[1]) != 0) {
        for (int i = 0; i < kSamplerStateCount; ++i) {
            // Sampler states fill two 64-bit words: state 72 is word 1, bit 8, and stands for
            // stage 7, kind 2.
            if ((g_rs.samplerDirty[i / 64] >> (i % 64)) & 1u) {
                StateManager_SetSamplerState(i / kSamplerKinds, i % kSamplerKinds, g_rs.currentSampler[i]);
                g_rs.appliedSampler[i] = g_rs.currentSampler[i];
            }
        }
        g_rs.samplerDirty[0] = 0;
        g_rs.samplerDirty[1] = 0;
    }
    g_rs.anyDirty = 0;
}

}  // namespace

uint32_t RenderState_FloatBits(float value) {
    uint32_t bits;
    // Copying the bytes is the defined way to reinterpret a float in C++; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
float RenderState_BitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

RenderStateData& RenderStateManager::Data() {
    return g_rs;
}

void RenderStateManager::SetState(int index, uint32_t value) {
    if (index < 0 || index >= kRenderStateCount) return;
    // This return leaves the dirty bit alone, so a state that SetDefaults marked for sending stays
    // marked when it is set to the value it already has.
    if (g_rs.currentRender[index] == value) return;
    // The shift must be 64 bits wide, because 36 states do not fit a 32-bit mask.
    const uint64_t bit = uint64_t{1} << index;
    // Going back to the applied value cancels the send: with 1 applied, setting 0 and then 1 again
    // before a flush sends nothing.
    if (g_rs.appliedRender[index] == value) {
        g_rs.renderDirty &= ~bit;
    } else {
        g_rs.renderDirty |= bit;
    }
    g_rs.currentRender[index] = value;
    UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(int stage, int kind, uint32_t value) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return;
    // Stage 6, kind 5 becomes index 65, which is word 1, bit 1.
    const int index = stage * kSamplerKinds + kind;
    if (g_rs.currentSampler[index] == value) return;
    const uint64_t bit = uint64_t{1} << (index % 64);
    if (g_rs.appliedSampler[index] == value) {
        g_rs.samplerDirty[index / 64] &= ~bit;
    } else {
        g_rs.samplerDirty[index / 64] |= bit;
    }
    g_rs.currentSampler[index] = value;
    UpdateAnyDirty();
}

uint32_t RenderStateManager::GetState(int index) {
    if (index < 0 || index >= kRenderStateCount) return 0;
    return g_rs.currentRender[index];
}

uint32_t RenderStateManager::GetSamplerState(int stage, int kind) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return 0;
    return g_rs.currentSampler[stage * kSamplerKinds + kind];
}

// Differs from GetSamplerState while a change waits for a flush: this gives the old value, the
// other the new one.
uint32_t RenderStateManager::GetAppliedSamplerState(int stage, int kind) {
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind >= kSamplerKinds) return 0;
    return g_rs.appliedSampler[stage * kSamplerKinds + kind];
}

void RenderStateManager::Flush() {
    SendDirty();
}

void RenderStateManager::ApplyAll() {
    // Setting the bits directly resends values that equal the applied copy, which the setters
    // would leave out.
    g_rs.renderDirty = ~uint64_t{0};
    g_rs.samplerDirty[0] = ~uint64_t{0};
    g_rs.samplerDirty[1] = ~uint64_t{0};
    // Only the bits of real states are walked; the spare bits are cleared with the rest.
    g_rs.renderDirty &= (uint64_t{1} << kRenderStateCount) - 1;
    // 80 sampler states less the 64 in the first word leave the low 16 bits.
    g_rs.samplerDirty[1] &= (uint64_t{1} << (kSamplerStateCount - 64)) - 1;
    SendDirty();
}

void RenderStateManager::SetDefaults() {
    // The masks are set by hand because both copies receive the same defaults below, so comparing
    // them would find nothing to send. The sending itself waits for the next flush.
    g_rs.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    g_rs.samplerDirty[0] = ~uint64_t{0};
    g_rs.samplerDirty[1] = (uint64_t{1} << (kSamplerStateCount - 64)) - 1;
    g_rs.currentRender[0] = g_rs.appliedRender[0];
    for (int i = 1; i < kRenderStateCount; ++i) {
        g_rs.appliedRender[i] = kRenderDefaults[i];
        g_rs.currentRender[i] = kRenderDefaults[i];
    }
    for (int i = 0; i < kSamplerStateCount; ++i) {
        g_rs.appliedSampler[i] = kSamplerDefaults[i % kSamplerKinds];
        g_rs.currentSampler[i] = kSamplerDefaults[i % kSamplerKinds];
    }
    UpdateAnyDirty();
}

void RenderStateManager::PushState() {
    // An entry is 116 words: the 36 render states first, then the 80 sampler states. PopState and
    // PeekPrevState rely on this order.
    uint32_t* entry = g_rs.stack[g_rs.stackDepth];
    std::memcpy(entry, g_rs.currentRender, sizeof g_rs.currentRender);
    std::memcpy(entry + kRenderStateCount, g_rs.currentSampler, sizeof g_rs.currentSampler);
    // The depth stops at 31, so it remains a valid index into the 32 entries.
    if (g_rs.stackDepth < kRenderStateStackSize - 1) {
        ++g_rs.stackDepth;
    } else {
        OutputConsole().Output("GPU state stack has run out of space\n");
    }
}

void RenderStateManager::PopState() {
    if (g_rs.stackDepth < 1) {
        OutputConsole().Output("Attempting to drop below bottom of GPU state stack\n");
        g_rs.stackDepth = 0;
    } else {
        --g_rs.stackDepth;
    }
    const uint32_t* entry = g_rs.stack[g_rs.stackDepth];
    // Restoring through the setters marks only the values that differ from the applied ones, and
    // they reach the device at the next flush.
    for (int i = 0; i < kRenderStateCount; ++i) SetState(i, entry[i]);
    for (int i = 0; i < kSamplerStateCount; ++i) {
        SetSamplerState(i / kSamplerKinds, i % kSamplerKinds, entry[kRenderStateCount + i]);
    }
}

uint32_t RenderStateManager::PeekPrevState(int index) {
    if (g_rs.stackDepth < 1) {
        OutputConsole().Output(
            "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (index < 0 || index >= kRenderStateCount) return 0;
    // Reads the newest saved entry without popping it. The index check limits this to render
    // states; the saved sampler words cannot be reached here.
    return g_rs.stack[g_rs.stackDepth - 1][index];
}

int RenderStateManager::WriteStates(uint8_t* out) {
    for (int i = 1; i < kRenderStateCount; ++i) {
        const uint32_t v = g_rs.currentRender[i];
        // State 0 is left out, so state 6 lands at bytes 20 to 23. Shifting the bytes out makes
        // the output little-endian on any host.
        uint8_t* p = out + (i - 1) * 4;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
    return kRenderStateCount - 1;
}

void GR_D3D_SetTextureFilterAll(bool linear) {
    for (int stage = 0; stage < kSamplerStages; ++stage) {
        RenderStateManager::SetSamplerState(stage, kSsMagFilter, linear ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, kSsMinFilter, linear ? 1 : 0);
    }
}

bool GR_D3D_IsLinearFiltering() {
    // Stage 0 speaks for all stages, which holds as long as filters are changed through
    // GR_D3D_SetTextureFilterAll. A change not yet flushed already counts.
    return RenderStateManager::GetSamplerState(0, kSsMagFilter) == 1;
}

bool GR_D3D_GetTextureFilter() {
    return GR_D3D_IsLinearFiltering();
}

void GR_SaveRenderState() {
    RenderStateManager::PushState();
}

void GR_FreeRenderState() {
    // Nothing saved outlives the game: the stack is emptied and the states are the defaults again.
    g_rs = RenderStateData{};
    // Must follow the reset of the record: SetDefaults takes state 0 from the applied copy, which
    // is zero by now.
    RenderStateManager::SetDefaults();
}

namespace {
// Source and destination factors of the blend kinds 0 (normal: source alpha, inverse source alpha),
// 1 (add: source alpha, one), 2 (source alpha, inverse source colour) and 3 (subtract: zero, inverse
// source colour).
constexpr uint32_t kBlendKindFactors[4][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}};
}  // namespace

void GR_D3D_SetBlendModeKind(int kind) {
    const uint32_t* f = kBlendKindFactors[kind >= 1 && kind <= 3 ? kind : 0];
    RenderStateManager::SetState(kRsSrcBlend, f[0]);
    RenderStateManager::SetState(kRsDestBlend, f[1]);
    // The alpha factors get the same pair, since GR_D3D_GetBlendModeKind recognises a kind only
    // when colour and alpha agree.
    RenderStateManager::SetState(kRsSrcBlendAlpha, f[0]);
    RenderStateManager::SetState(kRsDestBlendAlpha, f[1]);
}

int GR_D3D_GetBlendModeKind() {
    const uint32_t src = RenderStateManager::GetState(kRsSrcBlend);
    const uint32_t dest = RenderStateManager::GetState(kRsDestBlend);
    if (src != RenderStateManager::GetState(kRsSrcBlendAlpha) ||
        dest != RenderStateManager::GetState(kRsDestBlendAlpha))
        return -1;
    // The four pairs differ from each other, so at most one matches: factors 5 and 4 give kind 2,
    // while 5 and 5 give -1.
    for (int kind = 0; kind < 4; ++kind)
        if (kBlendKindFactors[kind][0] == src && kBlendKindFactors[kind][1] == dest) return kind;
    return -1;
}

void GR_D3D_SetLighting(bool on) {
    RenderStateManager::SetState(kRsLighting, on ? 1 : 0);
}

void GR_D3D_ResetDeviceState() {
    if (!Display_State().device) return;
    StateManager_ResetPending();
    RenderStateManager::SetState(kRsBlendEnable, 1);
    GR_Texture_SetStage(0, nullptr);
    GR_D3D_SetTextureFilterAll((Display_State().initFlags & kDisplayLinearFiltering) != 0);
    VertexBatch_Flush();
    // Comes last so that the blend and filter values set above go out together with the states
    // that did not change.
    RenderStateManager::ApplyAll();
}
