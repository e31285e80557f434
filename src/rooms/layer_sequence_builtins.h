// The sequence element built-ins of the layer group (layer_sequence_* and sequence_instance_exists):
// creating, finding and destroying sequence elements, their position, angle and scale, and the
// playback head of their sequence instances. Registered by the layer list in its fixed order.
#pragma once

class CInstance;
struct RValue;

#define QP_LAYER_SEQUENCE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceCreate);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceDestroy);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceExists);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceX);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceY);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceAngle);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceXScale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceYScale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceHeadpos);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceHeaddir);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequencePause);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequencePlay);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceSpeedscale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetX);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetY);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetAngle);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetXScale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetYScale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetHeadpos);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetHeaddir);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetSequence);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetInstance);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceIsPaused);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceIsFinished);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetSpeedscale);
QP_LAYER_SEQUENCE_BUILTIN(F_LayerSequenceGetLength);
QP_LAYER_SEQUENCE_BUILTIN(F_SequenceInstanceExists);
#undef QP_LAYER_SEQUENCE_BUILTIN
