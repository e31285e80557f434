// Particle assets the builder writes: emitter records (PSEM), each of which the runner turns into a
// particle type and an emitter template, and system records (PSYS) listing emitter assets by their
// position in the emitter chunk. Shapes the data file replaces are embedded images (EMBI) whose names
// contain the shape's name ("pt_shape_disk", ...), written with WriteEmbeddedImages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

struct ParticleEmitterRecord {
    int32_t mode = 0;  // 0 stream, 1 burst
    int32_t number = 1;
    int32_t distribution = 0;  // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t regionShape = 0;   // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    float centreX = 0, centreY = 0, width = 0, height = 0;
    int32_t sprite = -1;
    int32_t shape = 0;
    float startFrame = 0;
    uint32_t colours[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};  // alpha in the top byte
    bool additive = false;
    float lifeMin = 100, lifeMax = 100;
    float xScale = 1, yScale = 1;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
};

struct ParticleSystemRecord {
    std::string name;  // empty: written as no name
    uint32_t kept[3] = {0, 0, 0};
    std::vector<int32_t> emitters;  // positions in the emitter chunk
};

// PSEM: {u32 version 1, u32 count, count x record offset}; 176-byte records.
void WriteParticleEmitters(GameDataBuilder& builder, const std::vector<ParticleEmitterRecord>& emitters);
// PSYS: {u32 version 1, u32 count, count x record offset}; records {name, three kept words, u32 M,
// M emitter indices}.
void WriteParticleSystems(GameDataBuilder& builder, const std::vector<ParticleSystemRecord>& systems);

}  // namespace gamedata
