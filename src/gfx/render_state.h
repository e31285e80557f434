// The engine's render state: 36 render states and 10 sampler states for each of 8 texture stages,
// all plain 32-bit values (floats as their bit patterns). Setters only record the value and whether
// it differs from what was last sent; the vertex batch flushes before it takes new vertices while
// anything is dirty, and every batch flush ends with RenderStateManager::Flush, which sends the dirty
// values to the state-object manager (state_manager.h). A stack of saved states lets drawing code
// and scripts change state for a while and go back. One manager per process, main thread only.
#pragma once

#include <cstdint>

constexpr int kRenderStateCount = 36;
constexpr int kSamplerStages = 8;
constexpr int kSamplerKinds = 10;
constexpr int kSamplerStateCount = kSamplerStages * kSamplerKinds;
constexpr int kRenderStateStackSize = 32;

// Render state indices.
enum RenderStateIndex : int {
    kRsZTestEnable = 1,
    kRsFillMode = 2,
    kRsZWriteEnable = 4,
    kRsAlphaTestEnable = 5,
    kRsSrcBlend = 6,
    kRsDestBlend = 7,
    kRsCullMode = 8,
    kRsZFunc = 9,
    kRsAlphaRef = 10,
    kRsAlphaFunc = 11,
    kRsBlendEnable = 12,
    kRsFogEnable = 13,
    kRsFogColor = 15,
    kRsFogStart = 17,
    kRsFogEnd = 18,
    kRsLighting = 21,
    kRsColorWriteEnable = 24,
    kRsStencilEnable = 25,
    kRsStencilFail = 26,
    kRsStencilZFail = 27,
    kRsStencilPass = 28,
    kRsStencilFunc = 29,
    kRsStencilRef = 30,
    kRsStencilMask = 31,
    kRsStencilWriteMask = 32,
    kRsSepAlphaEnable = 33,
    kRsSrcBlendAlpha = 34,
    kRsDestBlendAlpha = 35,
};
// Sampler state kinds.
enum SamplerStateKind : int {
    kSsMagFilter = 0,
    kSsMinFilter = 1,
    kSsAddressU = 2,
    kSsAddressV = 3,
    kSsMipFilter = 4,
    kSsMinMip = 5,
    kSsMaxMip = 6,
    kSsMipBias = 7,
    kSsMaxAniso = 8,
    kSsMipEnable = 9,
};

uint32_t RenderState_FloatBits(float value);
float RenderState_BitsFloat(uint32_t bits);

struct RenderStateData {
    uint64_t renderDirty = 0;
    uint64_t samplerDirty[2] = {0, 0};
    uint32_t appliedRender[kRenderStateCount] = {};
    uint32_t appliedSampler[kSamplerStateCount] = {};
    uint32_t currentRender[kRenderStateCount] = {};
    uint32_t currentSampler[kSamplerStateCount] = {};
    uint64_t anyDirty = 0;
    uint32_t stack[kRenderStateStackSize][kRenderStateCount + kSamplerStateCount] = {};
    int32_t stackDepth = 0;
};

class RenderStateManager {
public:
    // The process's one manager record (tests read the masks).
    static RenderStateData& Data();

    static void SetState(int index, uint32_t value);
    static void SetSamplerState(int stage, int kind, uint32_t value);
    static uint32_t GetState(int index);
    static uint32_t GetSamplerState(int stage, int kind);
    static uint32_t GetAppliedSamplerState(int stage, int kind);
    // Non-zero while something must be sent.
    static uint64_t AnyDirty() { return Data().anyDirty; }
    // Sends the dirty states to the state-object manager.
    static void Flush();
    // Sets everything dirty and sends all.
    static void ApplyAll();
    // The default render and sampler states, everything dirty.
    static void SetDefaults();
    static void PushState();
    static void PopState();
    static uint32_t PeekPrevState(int index);
    // Current render states 1 to 35 as 35 four-byte values into `out` (140 bytes); returns 35.
    static int WriteStates(uint8_t* out);
};

void GR_D3D_SetTextureFilterAll(bool linear);
bool GR_D3D_IsLinearFiltering();
// True for linear filtering (stage 0's magnification filter), as GR_D3D_IsLinearFiltering.
bool GR_D3D_GetTextureFilter();
// Game preparation saves the render state on the state stack; shutdown empties the stack and puts
// the default states back.
void GR_SaveRenderState();
void GR_FreeRenderState();
// Blend factors of a blend kind (the particle drawing's and the scripts' blend kinds: 0 normal, 1 add,
// 2, 3 subtract; any other is 0); state 33 is left alone.
void GR_D3D_SetBlendModeKind(int kind);
// The blend kind the factors in force make: 0 to 3 when the colour and alpha factors are equal and
// one kind's pair, else -1.
int GR_D3D_GetBlendModeKind();
void GR_D3D_SetLighting(bool on);
// Resets the device side of the render state (with a device only).
void GR_D3D_ResetDeviceState();
