// The state-object manager: turns render and sampler state values (render_state.h) into the device
// layer's state objects and, for the built-in shaders, into the fixed constant buffers they read.
// One pending description of every block (blend, depth-stencil, rasterizer, 8 samplers, 4 constant
// buffers) with a dirty bit per block; at every draw the dirty blocks' old objects are released and
// new ones made from the pending description and bound. One live object per block, no cache keyed by
// description. Main thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

// Dirty bits.
constexpr uint32_t kSmMatrices = 0x1;
constexpr uint32_t kSmBlend = 0x2;
constexpr uint32_t kSmDepthStencil = 0x4;
constexpr uint32_t kSmRasterizer = 0x8;
constexpr uint32_t kSmSampler0 = 0x10;  // << stage
constexpr uint32_t kSmSamplers = 0xff0;
constexpr uint32_t kSmPixelConstants = 0x1000;
constexpr uint32_t kSmVertexFog = 0x2000;
constexpr uint32_t kSmLights = 0x4000;
constexpr uint32_t kSmAll = 0x7fff;

struct StatePending {
    uint32_t srcBlend = 2, destBlend = 1, srcBlendAlpha = 2, destBlendAlpha = 1;
    uint32_t colourWriteMask = 15;
    uint8_t blendEnable = 0;
    uint8_t depthEnable = 1;
    uint32_t depthFunc = 4;
    uint8_t depthWrite = 1;
    uint8_t lighting = 1;
    uint32_t cullMode = 0;
    uint32_t fillMode = 3;
    uint32_t magFilter[8] = {}, minFilter[8] = {}, mipFilter[8] = {}, addressU[8] = {}, addressV[8] = {};
    float minMip[8] = {}, maxMip[8] = {}, mipBias[8] = {};
    uint32_t maxAniso[8] = {};
    uint8_t alphaTestEnable = 0;
    uint32_t alphaRef = 0;
    uint8_t fogEnable = 0;
    uint32_t fogColour = 0;
    float fogStart = 0, fogEnd = 1;
    uint8_t stencilEnable = 0;
    uint32_t stencilRef = 0, stencilReadMask = 0xffffffffu, stencilWriteMask = 0xffffffffu;
    uint32_t stencilFunc = 8, stencilFail = 1, stencilDepthFail = 1, stencilPass = 1;
};

class StateManager {
public:
    // Creates and binds the objects of the dirty blocks; `builtinShaders` says whether the draw uses
    // the built-in shaders (which read the fixed constant buffers).
    static void Apply(bool builtinShaders);
    // Rebuilds the dirty sampler objects; the number of stages to bind.
    static int ApplySamplers();
    // Releases every state object and constant buffer.
    static void ReleaseAll();
};

void StateManager_SetRenderState(int index, uint32_t value);
void StateManager_SetSamplerState(int stage, int kind, uint32_t value);
void StateManager_ResetPending();
void StateManager_SavePending();
void StateManager_RestorePending();
// Marks every block dirty (device start-up and reset).
void StateManager_MarkAllDirty();
// Sets dirty bits directly (matrices, lights, a texture bound to an empty stage, user shaders).
void StateManager_MarkDirty(uint32_t bits);
uint32_t StateManager_DirtyFlags();
const StatePending& StateManager_Pending();
// The lighting copy the vertex builder picks lit or unlit built-in shaders by.
bool StateManager_LightingEnabled();
// The game header's version field: at most 1 makes the depth test switch depth writes too.
void StateManager_SetHeaderVersion(uint32_t version);

// Value maps from state numbering to the device layer's.
uint32_t StateManager_MapBlend(uint32_t value);
uint32_t StateManager_MapAlphaBlend(uint32_t value);
uint32_t StateManager_MapComparison(uint32_t value);
uint32_t StateManager_MapStencil(uint32_t value);

// Counts of state objects made since start (statistics; tests check one object per dirty block).
struct StateManagerStats {
    int blendMade = 0, depthStencilMade = 0, rasterizerMade = 0, samplersMade = 0;
    uint64_t constantUploads = 0;  // constant-buffer fills (a block whose bytes stand is not filled)
};
StateManagerStats& StateManager_Stats();
