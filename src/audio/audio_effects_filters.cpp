// The high-pass and low-pass filters, the reverb and the tremolo. Their processing is not built
// yet: each instance keeps its bypass and passes the block on unchanged.
#include "audio/audio_effects.h"

HPF2Effect::HPF2Effect(const float* params) {
    SetBypass(params[0]);
}
void HPF2Effect::Process(float*, int32_t, int32_t) {}
void HPF2Effect::SetParam(int32_t index, float value) {
    if (index == 0) SetBypass(value);
}

LPF2Effect::LPF2Effect(const float* params) {
    SetBypass(params[0]);
}
void LPF2Effect::Process(float*, int32_t, int32_t) {}
void LPF2Effect::SetParam(int32_t index, float value) {
    if (index == 0) SetBypass(value);
}

Reverb1Effect::Reverb1Effect(const float* params) {
    SetBypass(params[0]);
}
void Reverb1Effect::Process(float*, int32_t, int32_t) {}
void Reverb1Effect::SetParam(int32_t index, float value) {
    if (index == 0) SetBypass(value);
}

TremoloEffect::TremoloEffect(const float* params) {
    SetBypass(params[0]);
}
void TremoloEffect::Process(float*, int32_t, int32_t) {}
void TremoloEffect::SetParam(int32_t index, float value) {
    if (index == 0) SetBypass(value);
}
