// seed_particle_chunks DIR: writes small data files holding "PSEM" and "PSYS" chunks for
// fuzz_particle_chunks, made with the builder: a stream and a burst emitter with spawns, a system
// asset naming both, and one naming none.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "particle_records.h"
#include "seed_files.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_particle_chunks DIR\n");
        return 2;
    }
    std::vector<ParticleEmitterRecord> emitters(2);
    emitters[0].number = 3;
    emitters[0].regionShape = 1;
    emitters[0].width = emitters[0].height = 20;
    emitters[0].lifeMin = emitters[0].lifeMax = 2;
    emitters[0].deathType = 1;
    emitters[0].deathNumber = 2;
    emitters[1].mode = 1;
    emitters[1].number = 5;
    emitters[1].distribution = 2;
    emitters[1].stepType = 0;
    emitters[1].stepNumber = -2;
    emitters[1].gravityAmount = 0.5f;
    ParticleSystemRecord both;
    both.name = "ps_both";
    both.emitters = {0, 1};
    ParticleSystemRecord none;
    GameDataBuilder builder;
    WriteParticleEmitters(builder, emitters);
    WriteParticleSystems(builder, {both, none});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_particle_chunks: %s\n", error.c_str());
        return 1;
    }
    Seed_Save("seed_particle_chunks", argv[1], "assets.win", bytes);
    return Seed_Failed() ? 1 : 0;
}
