// Particles in a running game: a builder-made data file with emitter and system assets, a room layer
// holding a system asset, and an embedded image replacing the disk shape. The driver's handlers call
// the particle built-ins by name: systems on a named layer (persistent and not), an effect, then a
// room change; in the second room they check what survived and draw normal, additive and replaced
// particles, read back after the draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_string.h"
#include "draw/particles.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "gfx/gfx_services.h"
#include "particle_records.h"
#include "runner/test_entry.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// Handlers of a driver object run inside the game, call the built-ins and store each answer in the
// shared g, and the test compares those answers once the runner has returned. The driver is placed
// in both rooms, so a step counter in g, which survives the room change, tells each handler how
// far the run has got. Stage 1 sets up systems in the first room and asks for the second; stage 2
// queries what is left and creates three particles, and the post event of that stage copies the
// finished picture into g.
constexpr int kSize = 32;
// Packed with red in the lowest byte and alpha in the highest, the order DriverPost builds, so
// 0xFFFF0000 is opaque blue.
constexpr uint32_t kGrey = 0xFF808080u, kBlue = 0xFFFF0000u;

// Runs a built-in without a calling instance and releases its result. A result of any kind but
// real becomes -999, which none of the expectations accept.
double Call(const char* name, std::vector<RValue> args = {}) {
    RValue result = CallBuiltin(nullptr, name, std::move(args));
    const double number = RValue_Kind(result) == VALUE_REAL ? result.real : -999;
    RValue_Release(result);
    return number;
}
RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Str(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

// Every default differs from what the test expects, so a handler that never ran shows up as a
// failure; missing starts at 0 because its expected answer is -1.
struct Seen {
    int stage = 0;
    std::vector<double> typesAtStart;
    double assetSystem = -1, assetParticles = -1;
    double keep = -1, drop = -1, missing = 0, effectParticles = -1;
    double keepAfter = -1, dropAfter = -1, assetAfter = -1, keepLayer = -1, effectAfter = -1;
    std::vector<uint32_t> pixels;
    int arrowWidth = 0, arrowHeight = 0;
};
Seen g;

void DriverStep(CInstance*, CInstance*) {
    ++g.stage;
    if (g.stage == 1) {
        if (GRTexture* arrow = Particle_ArrowTexture()) {
            g.arrowWidth = arrow->width;
            g.arrowHeight = arrow->height;
        }
        // Id 3 is one past the types made from the three emitters, so it has to be absent.
        for (int t = 0; t < 4; ++t) g.typesAtStart.push_back(Call("part_type_exists", {Real(t)}));
        g.assetSystem = Call("part_system_exists", {Real(0)});
        g.assetParticles = Call("part_particles_count", {Real(0)});
        g.keep = Call("part_system_create_layer", {Str("Effects"), Real(1)});
        // The lower-case name has to find the "Effects" layer too. The last argument is 0 here and
        // 1 for keep, which decides which of the two survives the room change.
        g.drop = Call("part_system_create_layer", {Str("effects"), Real(0)});
        g.missing = Call("part_system_create_layer", {Str("Nope"), Real(0)});
        Call("part_particles_create", {Real(g.keep), Real(5), Real(5), Real(0), Real(3)});
        Call("effect_create_above", {Real(0), Real(10), Real(10), Real(0), Real(0xFFFFFF)});
        g.effectParticles = Call("part_particles_count", {Real(Effect_SystemAbove())});
        // An index into the rooms in the order WriteGame adds them: 1 is rm_second. The next step
        // event then runs there as stage 2.
        Run_RoomRequest() = 1;
    } else if (g.stage == 2) {
        g.keepAfter = Call("part_system_exists", {Real(g.keep)});
        g.dropAfter = Call("part_system_exists", {Real(g.drop)});
        // assetSystem holds the answer of part_system_exists, not an id. If the system was there,
        // the question is about id 0 again.
        g.assetAfter = Call("part_system_exists", {Real(g.assetSystem > 0 ? 0 : -1)});
        g.keepLayer = Call("part_system_get_layer", {Real(g.keep)});
        g.effectAfter = Call("part_particles_count", {Real(Effect_SystemAbove())});
        // The three particles made in the first room came along with the persistent system; left
        // in place they could be drawn over the sampled pixels.
        Call("part_particles_clear", {Real(g.keep)});
        const double normal = Call("part_type_create"), additive = Call("part_type_create");
        const double disk = Call("part_type_create");
        for (double t : {normal, additive, disk}) {
            Call("part_type_shape", {Real(t), Real(t == disk ? 1 : 2)});
            // A quarter of the 64-pixel replacement image is 16 pixels, half the room's side, so
            // particles centred at 8 and 24 each keep to their own quarter and do not blend with
            // each other.
            Call("part_type_size", {Real(t), Real(0.25), Real(0.25), Real(0), Real(0)});
        }
        // Script colours carry red in the low byte: 0x0000FF is red. The disk type gets no colour,
        // so its image has to show its own blue.
        Call("part_type_colour1", {Real(normal), Real(0x0000FF)});
        Call("part_type_alpha1", {Real(normal), Real(0.5)});
        Call("part_type_colour1", {Real(additive), Real(0x00FF00)});
        Call("part_type_blend", {Real(additive), Real(1)});
        Call("part_particles_create", {Real(g.keep), Real(8), Real(8), Real(normal), Real(1)});
        Call("part_particles_create", {Real(g.keep), Real(24), Real(8), Real(additive), Real(1)});
        Call("part_particles_create", {Real(g.keep), Real(8), Real(24), Real(disk), Real(1)});
    } else {
        Run_RoomRequest() = -100;
    }
}

void DriverPost(CInstance*, CInstance*) {
    // Reads only the first picture of the second room. If the read-back yields null, pixels stays
    // empty and the size check in the test reports it.
    if (g.stage != 2 || !g.pixels.empty()) return;
    // The room was drawn into the application surface, which reaches the window after this event.
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, kSize, kSize);
    if (bytes == nullptr) return;
    const size_t count = size_t(kSize) * size_t(kSize) * 4;
    for (size_t i = 0; i + 3 < count; i += 4) {
        g.pixels.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (uint32_t(bytes[i + 3]) << 24));
    }
    // The buffer from ReadPixels belongs to the caller and goes back through the memory manager.
    MemoryManager_Deallocate(bytes);
}

// Both rooms have an "Effects" layer but under different ids, 3 and 20, so the test can tell that
// the kept system was attached again by name and did not just keep its old layer id.
RoomSourceRecord Room(int32_t firstLayerId, int32_t effectsDepth, bool withAsset) {
    RoomSourceRecord room;
    room.width = room.height = kSize;
    // With the room's own colour off, the grey under the particles comes from the Back layer,
    // whose depth of 1000 puts it behind the others.
    room.showColour = false;
    room.instances = {Place("obj_driver", 0, 0, "Effects")};
    RoomLayerRecord effects;
    effects.name = "Effects";
    effects.id = firstLayerId;
    effects.depth = effectsDepth;
    RoomLayerRecord back;
    back.name = "Back";
    back.id = firstLayerId + 1;
    back.kind = 1;
    back.depth = 1000;
    back.background.colour = kGrey;
    room.layers = {effects, back};
    if (withAsset) {
        RoomLayerRecord assets;
        assets.name = "Assets";
        assets.id = firstLayerId + 2;
        assets.kind = 3;
        assets.depth = 50;
        RoomLayerAsset system;
        system.index = 0;
        assets.particles = {system};
        room.layers.push_back(assets);
    }
    return room;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord driver;
    // The strings are matched with the functions registered in the test's CompiledTestModule, so
    // both places must use the same names.
    driver.events = {Event(3, 0, "driver_step"), Event(8, 77, "driver_post")};
    EXPECT_TRUE(objects.Add("obj_driver", driver, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_first", Room(3, 0, true), std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("rm_second", Room(20, 10, false), std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "particles";
    header.projectName = "particles-test";
    header.displayName = "Particles";
    header.windowWidth = header.windowHeight = kSize;
    header.roomOrder = {0, 1};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        // All three emitters yield a particle type, but the system below lists only emitter 0, so
        // its burst of 4 is the whole count expected in system 0.
        std::vector<ParticleEmitterRecord> emitters(3);
        emitters[0].mode = 1;
        emitters[0].number = 4;
        emitters[0].shape = 1;
        WriteParticleEmitters(builder, emitters);
        ParticleSystemRecord system;
        system.name = "ps_room";
        system.emitters = {0};
        WriteParticleSystems(builder, {system});
        // A solid blue image replaces the disk shape.
        const PackedTextures packed = PackFrames({Image::Filled(64, 64, kBlue)}, 64);
        TexturePageRecord page;
        page.blob = EncodeTexture(packed.pages[0], TextureEncoding::Raw);
        WriteTexturePages(builder, {page});
        // The labels say where the packed entries were written; the embedded image refers to its
        // pixels through one, so the entries have to be written first.
        const std::vector<Label> labels = WriteTexturePageEntries(builder, packed.entries);
        WriteEmbeddedImages(builder, {{"pt_shape_disk_blue", labels[0]}});
    });
}

class ParticlesGame : public GameRunTest {};

TEST_F(ParticlesGame, SystemsFollowLayersAcrossRoomsAndDrawBlended) {
    const std::string dir = (std::filesystem::temp_directory_path() / "particles-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"driver_step", DriverStep}, {"driver_post", DriverPost}});
    const std::string path = WriteGame(dir, module.CodeNames());
    // g is global and the handlers add to it, so it must be cleared before the run, or an earlier
    // run's stage and pixels would carry over.
    g = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // The emitter assets made types 0 to 2 before any script; the room layer's asset made system 0,
    // which burst at once.
    EXPECT_EQ(g.typesAtStart, (std::vector<double>{1, 1, 1, 0}));
    EXPECT_EQ(g.assetSystem, 1);
    EXPECT_EQ(g.assetParticles, 4);
    EXPECT_GE(g.keep, 0);
    EXPECT_GE(g.drop, 0);
    EXPECT_EQ(g.missing, -1);
    EXPECT_EQ(g.effectParticles, 21);
    // Start-up decoded the arrow pointer (a PNG) beside the particle shapes.
    EXPECT_EQ(g.arrowWidth, 64);
    EXPECT_EQ(g.arrowHeight, 64);

    // After the room change: the persistent system sits on the new room's "Effects" layer, the
    // others are gone, and the effect particles were cleared.
    EXPECT_EQ(g.keepAfter, 1);
    EXPECT_EQ(g.dropAfter, 0);
    EXPECT_EQ(g.assetAfter, 0);
    EXPECT_EQ(g.keepLayer, 20);
    EXPECT_EQ(g.effectAfter, 0);

    // Must stop the test here, since at() indexes pixels without a bounds check.
    ASSERT_EQ(g.pixels.size(), size_t(kSize * kSize)) << run.Text();
    // Rows follow one another, so (24, 8) is element 8 * 32 + 24 = 280. Alpha is forced to full so
    // that only colour is compared.
    auto at = [](int x, int y) { return g.pixels[size_t(y * kSize + x)] | 0xFF000000u; };
    // Compares the three colour bytes and ignores alpha; a difference of up to 3 allows for
    // rounding in the blend.
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
        }
        return true;
    };
    // Red is 0.5 * 255 + 0.5 * 128, about 0xC0; green and blue keep half the grey, 0x40.
    EXPECT_TRUE(near(at(8, 8), 0xFF4040C0u)) << std::hex << at(8, 8);    // normal: half red over grey
    // Green is 128 + 255, capped at 0xFF, while red and blue stay at the grey's 0x80.
    EXPECT_TRUE(near(at(24, 8), 0xFF80FF80u)) << std::hex << at(24, 8);  // additive: green added
    EXPECT_EQ(at(8, 24), kBlue);                                         // the replaced disk
    // No particle was put in this quarter, so plain grey also shows that nothing from the first
    // room is still drawn here.
    EXPECT_EQ(at(24, 24), kGrey);
}

}  // namespace
