// A recording fake of the graphics device layer, for tests of the code above it without OpenGL.
//
// Install it with Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice). Every device call that changes
// something is written to Gpu_Recording().calls as one line ("Draw 6 0", "OMSetBlendState #4", ...;
// objects are named by "#" and a serial number, null as "-"; a range map is "Map #n 0 offset+size
// mode"), the context's bindings can be read back
// (Gpu_RecordingBindings), buffers and textures keep their bytes in memory (mapping, updates, copies and
// clears of 8-bit RGBA/BGRA targets act on them), and creation, present and full-screen answers can
// be scripted.
#pragma once

#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"

struct GpuRecording {
    std::vector<std::string> calls;
    int devicesMade = 0;
    int devicesAlive = 0;
    // Device creation answers by driver type; a failing answer makes no device.
    GpuResult hardwareResult = GPU_OK;
    GpuResult warpResult = GPU_OK;
    // A runtime that does not know level 11_1: a list holding it is refused with GPU_E_INVALIDARG.
    bool rejectLevel11_1 = false;
    GpuFeatureLevel topLevel = GpuFeatureLevel::Level11_0;
    // Answers of the next presents, in order (GPU_OK once used up).
    std::vector<GpuResult> presentResults;
    // Answers of the next swap-chain resizes, in order (GPU_OK once used up).
    std::vector<GpuResult> resizeResults;
    // Answer of SetFullscreenState(true) and of creating a full-screen swap chain.
    GpuResult fullscreenResult = GPU_OK;
    // Outputs' desktop rectangles.
    std::vector<GpuOutputDesc> outputs = {GpuOutputDesc{"Display 1", 0, 0, 1920, 1080}};
    // Quality levels answered for more than one sample (0: multisampling unsupported).
    uint32_t multisampleQuality = 0;
    // The guard band the context answers for triangle draws (x, y).
    float guardBand[2] = {1.0f, 1.0f};
    // The most indices a range draw should hold, as the context answers it (0: no limit).
    uint32_t rangeDrawIndexLimit = 0;

    // Calls that begin with `prefix`.
    int Count(const std::string& prefix) const;
    void ClearCalls() { calls.clear(); }
};

// The fake's record; Gpu_ResetRecording empties it and restores every scripted answer.
GpuRecording& Gpu_Recording();
void Gpu_ResetRecording();

// A device factory for Gpu_SetDeviceFactory.
GpuResult Gpu_CreateRecordingDevice(GpuDriverType driver, uint32_t flags, const GpuFeatureLevel* levels,
                                    uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                                    GpuDeviceContext** context);

// The serial number the call lines use for an object (0 for null).
uint32_t Gpu_RecordingId(const GpuObject* object);

// What the fake's immediate context has bound.
struct RecordingBindings {
    GpuInputLayout* inputLayout = nullptr;
    GpuTopology topology = GpuTopology::Undefined;
    GpuBuffer* vertexBuffers[kGpuVertexSlots] = {};
    uint32_t strides[kGpuVertexSlots] = {};
    uint32_t offsets[kGpuVertexSlots] = {};
    GpuBuffer* indexBuffer = nullptr;
    GpuFormat indexFormat = GpuFormat::Unknown;
    uint32_t indexOffset = 0;
    GpuVertexShader* vertexShader = nullptr;
    GpuPixelShader* pixelShader = nullptr;
    GpuBuffer* vsConstants[kGpuSlots] = {};
    GpuBuffer* psConstants[kGpuSlots] = {};
    GpuShaderResourceView* textures[kGpuTextureSlots] = {};
    GpuSamplerState* samplers[kGpuSamplerSlots] = {};
    GpuRenderTargetView* targets[kGpuRenderTargets] = {};
    GpuDepthStencilView* depth = nullptr;
    GpuBlendState* blend = nullptr;
    GpuDepthStencilState* depthStencil = nullptr;
    GpuRasterizerState* rasterizer = nullptr;
    GpuViewport viewport;
    GpuRect scissor;
};
// The bindings of a fake context (null for any other context).
const RecordingBindings* Gpu_RecordingBindings(GpuDeviceContext* context);
// The bytes of a fake buffer, or of level 0 of a fake texture (tight rows), as they are at the call
// (a texture's clears are written out when its bytes are asked for); null for other objects.
const std::vector<uint8_t>* Gpu_RecordingBytes(GpuResource* resource);
