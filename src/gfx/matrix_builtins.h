// The matrix, matrix-stack and light built-ins, and the script-side matrix stack and light state.
#pragma once

#include <cstdint>

#include "gfx/matrix.h"

// Registers the built-ins; the matrix stack and light built-ins only for version-2 game data. Sets
// the stack's base to the identity.
void MatrixBuiltins_Register(bool version2Data);

struct ScriptLight {
    float enabled = 0;
    int32_t type = 0;
    float direction[4] = {};
    float positionRange[4] = {};
    float colour[4] = {};
};
struct ScriptLightState {
    ScriptLight lights[8];
    bool lightingEnabled = false;
    uint32_t ambient = 0xFFFFFFFFu;
};
ScriptLightState& MatrixBuiltins_Lights();
// The matrix stack: entries 0..50 and the depth.
int MatrixStack_Depth();
const Matrix44& MatrixStack_Top();
