// Drawing through the engine's own path on the OpenGL device: the display state holds the test's
// device, the frame targets exist and the frame target is bound, the view maps room pixels 1:1 onto
// a 32x32 frame, and read-backs come from the frame target as a game's do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu_fixture.h"

constexpr int kFrameSize = 32;

class EngineGl : public GpuTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Clears colour and depth of the frame target (colour as 0xAABBGGRR).
    void Clear(uint32_t colour);
    // Flushes and reads the frame target.
    std::vector<uint32_t> Frame();
    uint32_t Pixel(int x, int y);
    // The console lines written since SetUp.
    std::string log;
};

// Each channel within the tolerance.
bool NearColour(uint32_t a, uint32_t b, int tolerance);
