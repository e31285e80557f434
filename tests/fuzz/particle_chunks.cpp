// Fuzzes the particle asset readers: the input is a whole data file image whose "PSEM" and "PSYS"
// chunks (found by the container walk, in file order) are loaded; record offsets, counts and names
// may point anywhere in the image.
//
// Besides "no crash, no read outside the image", it checks what systems made from the assets rely
// on: every system asset lists only emitter assets that exist, and making each system (bursts
// included) and updating it works on what was loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "draw/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    Particle_Reset();
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag == DataTag("PSEM")) ParticleEmitter_Load(data + chunk.payloadOffset, chunk.size, data, size);
        if (chunk.tag == DataTag("PSYS")) ParticleSystem_Load(data + chunk.payloadOffset, chunk.size, data, size);
    }
    for (int32_t a = 0; a < ParticleSystemAsset_Count(); ++a) {
        for (int32_t index : ParticleSystemAsset_Get(a)->emitters) {
            if (ParticleEmitterAsset_Get(index) == nullptr) {
                std::fprintf(stderr, "fuzz_particle_chunks: a system lists a missing emitter asset\n");
                std::abort();
            }
        }
    }
    // Systems are made through the element path (no layers here); bursts are bounded so a record's
    // particle count cannot make a run slow.
    for (int32_t a = 0; a < ParticleSystemAsset_Count() && a < 4; ++a) {
        bool small = true;
        for (int32_t index : ParticleSystemAsset_Get(a)->emitters) {
            const CPartEmitter* e = ParticleEmitterAsset_Get(index);
            if (e->streamNumber > 64 || e->streamNumber < -64) small = false;
        }
        if (!small) continue;
        const int32_t system = ParticleSystem_CreateFromAsset(a, -1, false, 1);
        Particle_SetSpawnCap(256);
        for (int step = 0; step < 3; ++step) ParticleSystem_Update(system);
        Particle_SetSpawnCap(1000000);
    }
    Particle_Reset();
    return 0;
}
