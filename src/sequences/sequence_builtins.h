// The sequence built-ins of the "Resource.." group (only in game data of major version 2 and later):
// sequences made, destroyed, found and edited by script, their tracks and keyframes read, new
// tracks, keyframes and key data made as script structs, and the object an instance track makes in
// a playing sequence instance overridden. A sequence argument is a name, a sequence struct or an
// index; a track argument a track struct or a track id.
#pragma once

class CInstance;
struct RValue;

#define QP_SEQUENCE_NATIVE(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
QP_SEQUENCE_NATIVE(F_SequenceCreate);
QP_SEQUENCE_NATIVE(F_SequenceDestroy);
QP_SEQUENCE_NATIVE(F_SequenceExists);
QP_SEQUENCE_NATIVE(F_SequenceGet);
QP_SEQUENCE_NATIVE(F_SequenceGetName);
QP_SEQUENCE_NATIVE(F_SequenceName);
QP_SEQUENCE_NATIVE(F_SequenceGetLength);
QP_SEQUENCE_NATIVE(F_SequenceLength);
QP_SEQUENCE_NATIVE(F_SequenceGetFps);
QP_SEQUENCE_NATIVE(F_SequenceFps);
QP_SEQUENCE_NATIVE(F_SequenceGetLoopmode);
QP_SEQUENCE_NATIVE(F_SequenceLoopmode);
QP_SEQUENCE_NATIVE(F_SequenceGetTracks);
QP_SEQUENCE_NATIVE(F_SequenceGetObjects);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetName);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetType);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetNumkeyframes);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetTracks);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetAnimcurves);
QP_SEQUENCE_NATIVE(F_SequenceTrackGetKeyframe);
QP_SEQUENCE_NATIVE(F_SequenceTrackNew);
QP_SEQUENCE_NATIVE(F_SequenceKeyframeNew);
QP_SEQUENCE_NATIVE(F_SequenceKeyframedataNew);
QP_SEQUENCE_NATIVE(F_SequenceInstanceOverrideObject);
#undef QP_SEQUENCE_NATIVE
