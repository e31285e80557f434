/*
 * Serializes particle emitters and particle systems into two chunks. Both writers hand WriteTable
 * a tag and a lambda that writes one record, and WriteTable adds the version, the count and the
 * offset table. Systems point at emitters by position alone, so reordering the emitter vector
 * changes what the system records mean.
 */
#include "particle_records.h"

namespace gamedata {

namespace {

// Takes two passes because the offsets come before the records: the first makes a label per record
// and refers to it, the second places each label. Align4 has to come before Place, or the offset
// would lead to the padding.
template <typename Record, typename Write>
void WriteTable(GameDataBuilder& builder, const char* tag, const std::vector<Record>& records, Write write) {
    ChunkWriter& w = builder.Chunk(tag);
    w.U32(1);
    w.U32(static_cast<uint32_t>(records.size()));
    std::vector<Label> labels;
    for (size_t i = 0; i < records.size(); ++i) {
        labels.push_back(w.NewLabel());
        w.Ref(labels.back());
    }
    for (size_t i = 0; i < records.size(); ++i) {
        w.Align4();
        w.Place(labels[i]);
        write(w, records[i]);
    }
}

}  // namespace

void WriteParticleEmitters(GameDataBuilder& builder, const std::vector<ParticleEmitterRecord>& emitters) {
    WriteTable(builder, "PSEM", emitters, [](ChunkWriter& w, const ParticleEmitterRecord& e) {
        w.U32(0);  // not read
        w.I32(e.mode);
        w.I32(e.number);
        w.I32(e.distribution);
        w.I32(e.regionShape);
        for (float v : {e.centreX, e.centreY, e.width, e.height}) w.F32(v);
        w.U32(0);  // 36: not read
        w.I32(e.sprite);
        w.I32(e.shape);
        w.F32(e.startFrame);
        for (uint32_t c : e.colours) w.U32(c);
        w.U32(e.additive ? 1 : 0);
        // These 22 floats start at 68, which puts the next field at 156 and the end of the record
        // at 176.
        for (float v : {e.lifeMin, e.lifeMax, e.xScale, e.yScale, e.sizeMin, e.sizeMax, e.sizeIncrement,
                        e.sizeWiggle, e.speedMin, e.speedMax, e.speedIncrement, e.speedWiggle, e.gravityAmount,
                        e.gravityDirection, e.directionMin, e.directionMax, e.directionIncrement, e.directionWiggle,
                        e.orientationMin, e.orientationMax, e.orientationIncrement, e.orientationWiggle}) {
            w.F32(v);
        }
        w.U32(e.orientationRelative ? 1 : 0);
        for (int32_t v : {e.deathType, e.deathNumber, e.stepType, e.stepNumber}) w.I32(v);
    });
}

void WriteParticleSystems(GameDataBuilder& builder, const std::vector<ParticleSystemRecord>& systems) {
    WriteTable(builder, "PSYS", systems, [](ChunkWriter& w, const ParticleSystemRecord& s) {
        if (s.name.empty()) {
            w.NoString();
        } else {
            w.String(s.name);
        }
        for (uint32_t v : s.kept) w.U32(v);
        w.U32(static_cast<uint32_t>(s.emitters.size()));
        for (int32_t index : s.emitters) w.I32(index);
    });
}

}  // namespace gamedata
