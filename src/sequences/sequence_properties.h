// The property tables of the script classes of sequence objects (sequence_properties.cpp), which the
// class installers of sequence_objects.cpp put on each class's prototype.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"

class CSequenceInstance;

struct SequencePropertyTable {
    const QPObjectBase::NativeProperty* items;
    int count;
};

SequencePropertyTable SequenceProperties_Sequence();
SequencePropertyTable SequenceProperties_Track();
SequencePropertyTable SequenceProperties_ParameterTrack();
SequencePropertyTable SequenceProperties_ClipMaskTrack();
SequencePropertyTable SequenceProperties_Keyframe();
SequencePropertyTable SequenceProperties_KeyData();
SequencePropertyTable SequenceProperties_AudioKey();
SequencePropertyTable SequenceProperties_BoolKey();
SequencePropertyTable SequenceProperties_ColourKey();
SequencePropertyTable SequenceProperties_GraphicKey();
SequencePropertyTable SequenceProperties_InstanceKey();
SequencePropertyTable SequenceProperties_MessageKey();
SequencePropertyTable SequenceProperties_ParticleKey();
SequencePropertyTable SequenceProperties_RealKey();
SequencePropertyTable SequenceProperties_SequenceKey();
SequencePropertyTable SequenceProperties_SpriteFramesKey();
SequencePropertyTable SequenceProperties_StringKey();
SequencePropertyTable SequenceProperties_TextKey();
SequencePropertyTable SequenceProperties_Instance();
SequencePropertyTable SequenceProperties_EvalNode();

// Every keyframe store carries its "keyframes" accessor as an own property.
void SequenceKeyframeStore_AddKeyframesProperty(QPObjectBase* store);
// The id of the current room's sequence element that shows the instance (-1 none), cached.
int32_t SequenceInstance_ElementId(CSequenceInstance* instance);
