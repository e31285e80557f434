// The particle assets of the data file: emitter records (PSEM), each making a particle type and an
// emitter template, and system records (PSYS) listing emitter assets; and systems made from them.
#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "core/base/real_convert.h"
#include "draw/particles.h"

namespace {

// Parses emitter and system records out of the data file image into two shared lists addressed by
// index, and builds live particle systems from them. Both loaders check the chunk's offset list,
// read the records into local storage, and add to the shared lists only when the whole chunk was
// good. Emitters have to be loaded before systems, because the indices a system lists are checked
// against the emitters present at that moment. Creating a system copies the emitter settings, so
// the assets themselves stay unchanged.
constexpr uint32_t kEmitterRecordSize = 176;
// Five 32-bit words: the name offset, three kept values and the emitter count at 16. The emitter
// indices follow from byte 20.
constexpr uint32_t kSystemRecordHead = 20;

struct Assets {
    std::vector<CPartEmitter> emitters;
    std::vector<ParticleSystemAsset> systems;
};

Assets& A() {
    static Assets assets;
    return assets;
}

// What one emitter record fills in.
struct EmitterRecord {
    CPartType type;
    CPartEmitter templ;
};

// Reads the chunk's header: the count at 4 and the offsets from 8, which must lie in the chunk.
bool ReadOffsets(DataImageReader& in, const uint8_t* payload, uint32_t size, std::vector<uint32_t>* offsets) {
    // The payload lies inside the image, so the header is read at image offsets. The record
    // offsets it lists also count from the image's start, not from the chunk's.
    const uint64_t base = in.OffsetOf(payload);
    uint32_t count = 0;
    // Tested first because size - 8 below is unsigned and would wrap for a smaller chunk.
    if (size < 8) return in.Fail("count", base + 4, "lies outside the chunk");
    if (!in.U32(base + 4, &count, "count")) return false;
    // The product is taken in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass.
    // A chunk of 20 bytes has room for (20 - 8) / 4 = 3 offsets.
    if (uint64_t(count) * 4 > uint64_t(size) - 8) return in.Fail("offset list", base + 8, "runs past the chunk's end");
    offsets->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!in.U32(base + 8 + 4 * uint64_t(i), &(*offsets)[i], "record offset")) return false;
    }
    return true;
}

bool ReadEmitter(DataImageReader& in, uint32_t at, EmitterRecord* out) {
    // This one check covers all the reads below: the last field starts at 172 and ends at 176, the
    // record size. Offset 0 counts as no record.
    if (at == 0 || !in.Contains(at, kEmitterRecordSize)) return in.Fail("emitter record", at);
    const uint8_t* r = in.Image() + at;
    // Copied byte by byte, since nothing here guarantees that the record is aligned for a direct
    // read.
    auto i32 = [&](uint32_t o) {
        int32_t v;
        std::memcpy(&v, r + o, 4);
        return v;
    };
    auto u32 = [&](uint32_t o) { return static_cast<uint32_t>(i32(o)); };
    auto f32 = [&](uint32_t o) {
        float v;
        std::memcpy(&v, r + o, 4);
        return v;
    };
    CPartEmitter& e = out->templ;
    e.mode = i32(4);
    e.streamNumber = i32(8);
    e.distribution = i32(12);
    e.shape = i32(16);
    const float cx = f32(20), cy = f32(24), w = f32(28), h = f32(32);
    // The record holds a centre and a size, the emitter holds edges: centre 100 with width 40
    // gives 80 to 120.
    e.xMin = cx - w / 2.0f;
    e.xMax = cx + w / 2.0f;
    e.yMin = cy - h / 2.0f;
    e.yMax = cy + h / 2.0f;

    CPartType& t = out->type;
    t.sprite = i32(40);
    t.shape = i32(44);
    t.startFrame = Real_ToInt32Trunc(f32(48));
    t.animate = t.stretch = t.randomFrame = false;
    t.colourKind = 2;
    float* alphas[3] = {&t.alphaStart, &t.alphaMiddle, &t.alphaEnd};
    for (int k = 0; k < 3; ++k) {
        // One word carries colour and alpha. The top byte becomes the alpha, so 0x80FF0000 gives
        // 128 / 255, about 0.5; the colour keeps the whole word, top byte included.
        const uint32_t word = u32(52 + 4 * uint32_t(k));
        t.colours[k] = static_cast<int32_t>(word);
        *alphas[k] = float(word >> 24) / 255.0f;
    }
    t.additive = r[64] != 0;
    t.lifeMin = Real_ToInt32Trunc(f32(68));
    t.lifeMax = Real_ToInt32Trunc(f32(72));
    t.xScale = f32(76);
    t.yScale = f32(80);
    t.sizeMin = f32(84);
    t.sizeMax = f32(88);
    t.sizeIncrement = f32(92);
    t.sizeWiggle = f32(96);
    t.speedMin = f32(100);
    t.speedMax = f32(104);
    t.speedIncrement = f32(108);
    t.speedWiggle = f32(112);
    t.gravityAmount = f32(116);
    t.gravityDirection = f32(120);
    t.directionMin = f32(124);
    t.directionMax = f32(128);
    t.directionIncrement = f32(132);
    t.directionWiggle = f32(136);
    t.orientationMin = f32(140);
    t.orientationMax = f32(144);
    t.orientationIncrement = f32(148);
    t.orientationWiggle = f32(152);
    t.orientationRelative = r[156] != 0;
    t.deathType = i32(160);
    t.deathNumber = i32(164);
    t.stepType = i32(168);
    t.stepNumber = i32(172);
    return true;
}

bool ReadSystem(DataImageReader& in, uint32_t at, int32_t emitterAssets, ParticleSystemAsset* out) {
    if (at == 0 || !in.Contains(at, kSystemRecordHead)) return in.Fail("system record", at);
    uint32_t nameOffset = 0, count = 0;
    // The results of these reads can be ignored because the check above already covers all 20
    // bytes of the head.
    in.U32(at, &nameOffset, "name");
    for (int k = 0; k < 3; ++k) in.U32(at + 4 + 4 * uint64_t(k), &out->kept[k], "kept value");
    in.U32(at + 16, &count, "emitter count");
    const char* name = nullptr;
    if (!in.TextOrNull(nameOffset, &name, "name")) return false;
    out->name = name != nullptr ? name : "";
    // Has to come before the resize: a corrupt count is then refused instead of asking for a huge
    // allocation.
    if (!in.Contains(uint64_t(at) + kSystemRecordHead, uint64_t(count) * 4)) {
        return in.Fail("emitter list", uint64_t(at) + kSystemRecordHead, "runs past the file's end");
    }
    out->emitters.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        int32_t index = 0;
        const uint64_t where = uint64_t(at) + kSystemRecordHead + 4 * uint64_t(k);
        in.I32(where, &index, "emitter index");
        // ParticleSystem_CreateFromAsset looks emitters up by this index, so a bad one fails the
        // whole chunk here.
        if (index < 0 || index >= emitterAssets) {
            return in.Fail("emitter index", where, "names no emitter asset");
        }
        out->emitters[k] = index;
    }
    return in.Ok();
}

}  // namespace

bool ParticleEmitter_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "PSEM");
    std::vector<uint32_t> offsets;
    std::vector<EmitterRecord> records;
    bool ok = ReadOffsets(in, payload, size, &offsets);
    for (size_t k = 0; ok && k < offsets.size(); ++k) {
        records.emplace_back();
        ok = ReadEmitter(in, offsets[k], &records.back());
    }
    if (!ok) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    // Reached only when every record was read, so a failed chunk leaves no particle types behind.
    for (EmitterRecord& record : records) {
        const int32_t type = ParticleType_Create();
        *ParticleType_Get(type) = record.type;
        // The type's id is known only after its creation, so the template is tied to it here and
        // not while reading.
        record.templ.streamType = type;
        A().emitters.push_back(std::move(record.templ));
    }
    return true;
}

bool ParticleSystem_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "PSYS");
    std::vector<uint32_t> offsets;
    std::vector<ParticleSystemAsset> systems;
    bool ok = ReadOffsets(in, payload, size, &offsets);
    for (size_t k = 0; ok && k < offsets.size(); ++k) {
        systems.emplace_back();
        ok = ReadSystem(in, offsets[k], ParticleEmitterAsset_Count(), &systems.back());
    }
    if (!ok) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    for (ParticleSystemAsset& system : systems) A().systems.push_back(std::move(system));
    return true;
}

// System assets refer to emitter assets by index, so the two lists are emptied together.
void ParticleAssets_FreeAll() {
    A().emitters.clear();
    A().systems.clear();
}

int32_t ParticleEmitterAsset_Count() {
    return static_cast<int32_t>(A().emitters.size());
}

// The pointer goes into a vector: loading more emitters or freeing the assets can leave it
// dangling, so keep the index instead.
const CPartEmitter* ParticleEmitterAsset_Get(int32_t index) {
    if (index < 0 || index >= ParticleEmitterAsset_Count()) return nullptr;
    return &A().emitters[size_t(index)];
}

int32_t ParticleSystemAsset_Count() {
    return static_cast<int32_t>(A().systems.size());
}

const ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index) {
    if (index < 0 || index >= ParticleSystemAsset_Count()) return nullptr;
    return &A().systems[size_t(index)];
}

// A linear search; with duplicate names the one loaded first wins.
int32_t ParticleSystemAsset_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < A().systems.size(); ++i) {
        if (A().systems[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layer, bool persistent, int32_t element) {
    const ParticleSystemAsset* source = ParticleSystemAsset_Get(asset);
    if (source == nullptr) return -1;
    // A given element already fixes where the system sits, so the layer argument is dropped.
    if (element >= 0) {
        layer = -1;
    } else {
        const ParticleWorldServices& world = Particle_WorldServices();
        if (world.layerFormat == nullptr || !world.layerFormat()) return -1;
        // With neither layer nor element, a new element is made at depth 0. If the needed service
        // is not installed, element stays negative and the call fails below, before any system
        // exists.
        if (layer == -1) {
            element = world.addAtDepth != nullptr ? world.addAtDepth(0) : -1;
        } else if (world.addToLayer != nullptr) {
            element = world.addToLayer(layer, true, nullptr);
        }
        if (element < 0) return -1;
    }
    const int32_t system = ParticleSystem_Create(layer, persistent, element);
    // Walked backwards: the asset's last emitter becomes emitter 0 and draws first.
    for (size_t k = source->emitters.size(); k-- > 0;) {
        const CPartEmitter* templ = ParticleEmitterAsset_Get(source->emitters[k]);
        const int32_t index = ParticleEmitter_Create(system);
        // The new index is a position in this system's own emitter list.
        CPartEmitter* e = ParticleSystem_Get(system)->emitters[size_t(index)].get();
        // A missing template leaves the emitter as created, which keeps the numbering of the
        // others intact.
        if (templ == nullptr) continue;
        e->mode = templ->mode;
        e->streamNumber = templ->streamNumber;
        e->xMin = templ->xMin;
        e->xMax = templ->xMax;
        e->yMin = templ->yMin;
        e->yMax = templ->yMax;
        e->distribution = templ->distribution;
        e->shape = templ->shape;
        e->streamType = templ->streamType;
        // Done last, so that the emitter already has its region, shape and distribution when the
        // burst runs.
        if (templ->mode != 0) ParticleEmitter_Burst(system, index, templ->streamType, templ->streamNumber);
    }
    return system;
}
