// Particles and particle groups of a physics world: slots, settings and their limits, data into
// buffers, the built-ins' checks, and the motion of the particle layer.
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "collections/ds_list.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "physics/physics_internal.h"
#include "physics_test_support.h"

namespace {

// Helpers shared by the particle tests. They take and give pixels, while the world keeps metres,
// and world->scale (metres a pixel) converts between the two.
class ParticleTest : public PhysicsScene {
protected:
    // A box group (pixels) as a script makes one; its slot.
    struct Box {
        // Half extents, measured from the centre (x, y): the default 15 by 15 is a box 30 pixels
        // on a side.
        float x = 0, y = 0, halfWidth = 15, halfHeight = 15;
        uint32_t flags = 0, groupFlags = 0;
        float xSpeed = 0, strength = 1;
        int32_t colour = 0xFFFFFF;
    };
    int32_t MakeGroup(const Box& b) {
        // The argument order is flags, group flags, x, y, angle, x speed, y speed, angular speed,
        // colour, alpha, strength, category. Begin, shape and end must come in this order, since
        // end builds the group from what the first two left in the world.
        Call("physics_particle_group_begin", {double(b.flags), double(b.groupFlags), b.x, b.y, 0, b.xSpeed, 0, 0,
                                              double(b.colour), 1, b.strength, 0});
        Call("physics_particle_group_box", {b.halfWidth, b.halfHeight, 0});
        return int32_t(Call("physics_particle_group_end", {}));
    }
    // Ends a group of the current definition with a box of half extents in pixels; its slot.
    int32_t BoxGroup(float x, float y, float halfWidth, float halfHeight, uint32_t groupFlags = 0) {
        // The fields are filled by position: the 0 before groupFlags is the particle flags. Speed,
        // strength and colour keep their defaults.
        return MakeGroup({x, y, halfWidth, halfHeight, 0, groupFlags});
    }
    // A fresh world of particles of radius 2 pixels and a static floor whose top is at y = 190.
    void FreshWorldWithFloor(float gravity = 10) {
        // The new world is in place before the old one is deleted, so world never points at a
        // deleted object. Bodies and particles of the old world go with it.
        CPhysicsWorld* fresh = new CPhysicsWorld(0.1f, 60);
        std::swap(fresh, world);
        delete fresh;
        world->SetGravity(0, gravity);
        // Set before any group is made, because the radius decides how far apart a fill puts its
        // particles.
        Call("physics_particle_set_radius", {2});
        BindBox(Spawn(1, 100, 200), 400, 10, 0);
    }
    // The extent in pixels of a group's particles (every particle for slot -1): width, height.
    b2Vec2 Extent(int32_t slot = -1) const {
        // Any slot without a group, a freed one included, falls back to all particles, not only
        // -1. A caller that means one group must know that it still exists.
        int32_t first = 0, end = world->ParticleCount();
        if (const PhysicsParticleGroup* group = world->ParticleGroup(slot)) {
            first = group->First();
            end = first + group->Count();
        }
        // Low starts high and high starts low so that the first particle sets both. With no
        // particles the result is -2e9 on both axes.
        b2Vec2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
        for (int32_t i = first; i < end; ++i) {
            low = b2Min(low, Pixels(i));
            high = b2Max(high, Pixels(i));
        }
        return high - low;
    }
    void Steps(int n) {
        // One step is a sixtieth of a second, so Steps(60) runs one second.
        for (int i = 0; i < n; ++i) world->Step(60, false);
    }
    b2Vec2 Pixels(int32_t i) const {
        const b2Vec2 p = world->Particles().Position(i);
        return b2Vec2(p.x / world->scale, p.y / world->scale);
    }
};

// Follows the slot array through making, deleting and joining groups. A slot is free again as soon
// as its group is deleted or joined away, without waiting for a step.
TEST_F(ParticleTest, GroupSlotsReuseTheLowestFreeOneAndGrowByHalf) {
    Call("physics_particle_set_radius", {2});
    // A zero half extent becomes 1 pixel.
    Call("physics_particle_group_box", {0, 5, 0});
    std::vector<float> points;
    float radius = 0;
    ASSERT_EQ(world->ParticleGroupShape(&points, &radius), 2);
    float maxX = 0, maxY = 0;
    // The outline comes as flat x, y pairs in pixels around the box's centre, so the largest
    // absolute value on an axis is the half extent.
    for (size_t i = 0; i < points.size(); i += 2) {
        maxX = std::max(maxX, std::fabs(points[i]));
        maxY = std::max(maxY, std::fabs(points[i + 1]));
    }
    EXPECT_NEAR(maxX, 1.0f, 1e-5);
    EXPECT_NEAR(maxY, 5.0f, 1e-5);

    EXPECT_EQ(BoxGroup(0, 0, 8, 8), 0);
    EXPECT_EQ(world->ParticleGroupSlots(), 1);
    EXPECT_EQ(BoxGroup(100, 0, 8, 8), 1);
    // The lengths seen in this test fit (length + 1) * 3 / 2 cut to a whole number: 1 gives 3, 3
    // gives 6, 6 gives 10 and 10 gives 16.
    EXPECT_EQ(world->ParticleGroupSlots(), 3);
    EXPECT_EQ(BoxGroup(200, 0, 8, 8), 2);
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 0);
    EXPECT_EQ(BoxGroup(300, 0, 8, 8), 1);

    // Joining keeps A's slot, frees B's and puts B's particles right after A's.
    const double count0 = Call("physics_particle_group_count", {0});
    // Both counts are read before the join, as slot 2 reads 0 after it.
    const double count2 = Call("physics_particle_group_count", {2});
    ASSERT_GT(count0, 0);
    Call("physics_particle_group_join", {0, 2});
    EXPECT_EQ(Call("physics_particle_group_count", {2}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), count0 + count2);
    const PhysicsParticleGroup* joined = world->ParticleGroup(0);
    // A group is one unbroken run of indices. The particles of slot 1's old group were made
    // between these two groups, so joining has to move particles to keep the run whole.
    for (int32_t i = joined->First(); i < joined->First() + joined->Count(); ++i) {
        EXPECT_EQ(world->Particles().GroupOf(i), joined);
    }
    EXPECT_EQ(BoxGroup(0, 100, 4, 4), 2);

    // The array grows 1, 3, 6, 10, 16.
    std::vector<int32_t> lengths;
    // Slots 0 to 2 are taken, so these twelve groups fill slots 3 to 14. Slot 3 brings the length
    // to 6, slot 6 to 10 and slot 10 to 16.
    for (int i = 0; i < 12; ++i) {
        BoxGroup(float(i * 20), 300, 2, 2);
        if (lengths.empty() || lengths.back() != world->ParticleGroupSlots()) lengths.push_back(world->ParticleGroupSlots());
    }
    EXPECT_EQ(lengths, (std::vector<int32_t>{6, 10, 16}));
    // Outside the array or in a free slot every read is 0.
    for (const char* name : {"physics_particle_group_count", "physics_particle_group_get_mass",
                             "physics_particle_group_get_angle", "physics_particle_get_group_flags"}) {
        // 99 lies past the 16 slots and -1 before them, so both ends of the range check are tried.
        EXPECT_EQ(Call(name, {99}), 0) << name;
        EXPECT_EQ(Call(name, {-1}), 0) << name;
    }
}

// The position and angle of a still group come from its definition, while the centre, velocity and
// mass are worked out from its particles. The tolerances follow that split.
TEST_F(ParticleTest, GroupReadsComeFromTheDefinitionAndTheParticles) {
    Call("physics_particle_set_radius", {2});
    Call("physics_particle_group_begin", {0, 0, 100, 50, 90, 30, -15, 0, 0x0000FF, 0.5, 1, 7});
    Call("physics_particle_group_box", {6, 3, 0});
    const double slot = Call("physics_particle_group_end", {});
    ASSERT_EQ(slot, 0);
    // Begin takes 90 and the read gives -90: the sign turns on the way in and not on the way out.
    // The world holds the same turn as -pi / 2.
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {slot}), -90.0, 1e-4);
    EXPECT_NEAR(world->ParticleGroup(0)->Angle(), -M_PI / 2, 1e-6);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {slot}), 100.0, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {slot}), 50.0, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {slot}), 30.0, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", {slot}), -15.0, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {slot}), 0.0, 1e-3);
    // The centre is the mean of the particles, and the rows of a fill need not lie evenly about
    // the box's middle, hence the 1.5 pixels of slack.
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {slot}), 100.0, 1.5);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {slot}), 50.0, 1.5);
    // Turned by -90 degrees the 12 x 6 box stands 6 wide and 12 high.
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int32_t i = 0; i < world->ParticleCount(); ++i) {
        minX = std::min(minX, Pixels(i).x), maxX = std::max(maxX, Pixels(i).x);
        minY = std::min(minY, Pixels(i).y), maxY = std::max(maxY, Pixels(i).y);
        EXPECT_EQ(world->Particles().Category(i), 7);
        // Half of 255 is 127.5, cut to 127 or 0x7F, and stands in the top byte above the script's
        // colour.
        EXPECT_EQ(world->Particles().Colour(i), 0x7F0000FFu);  // alpha 127, red 255
    }
    // Particles stand 3 pixels apart, so the outermost ones can stop short of the box's edge. The
    // limits leave room for that and still tell 6 x 12 from 12 x 6.
    EXPECT_LT(maxX - minX, 6.5f);
    EXPECT_GT(maxY - minY, 9.0f);
    const double count = Call("physics_particle_group_count", {slot});
    // Three quarters of the diameter: 0.75 * 2 * 0.2 = 0.3. At density 1 each particle weighs the
    // square of that, 0.09.
    const float stride = 0.75f * 2.0f * 0.2f;  // metres
    EXPECT_NEAR(Call("physics_particle_group_get_mass", {slot}), count * stride * stride, 1e-4);
    EXPECT_GT(Call("physics_particle_group_get_inertia", {slot}), 0.0);
    Call("physics_particle_set_group_flags", {slot, 3});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {slot}), 3);
}

// Each setting is read back in the script's unit, then given values it must refuse. A refused
// value leaves the old one standing, so every refusal is followed by a read.
TEST_F(ParticleTest, SettingsKeepTheirUnitsAndRefuseWhatCannotBeHeld) {
    Physics_SetAssertHandler();
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 1.0 / world->scale, 1e-4);  // 1 metre
    EXPECT_EQ(Call("physics_particle_get_density", {}), 1.0);
    EXPECT_EQ(Call("physics_particle_get_damping", {}), 1.0);
    EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), 1.0);
    // 0 is the starting maximum and means no limit: three particles are made under it below.
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 0.0);
    Call("physics_particle_set_radius", {4});
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 4.0, 1e-5);
    // 4 pixels at 0.1 metres a pixel are 0.4 metres in the particle system.
    EXPECT_NEAR(world->Particles().Radius(), 0.4f, 1e-6);

    RaisedErrors errors;
    // NaN needs a case of its own because every ordered comparison with it is false, so a plain
    // test for zero or less would let it through.
    for (double bad : {0.0, -3.0, double(NAN), double(INFINITY)}) Call("physics_particle_set_radius", {bad});
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 4.0, 1e-5);
    EXPECT_EQ(errors.texts().size(), 4u);

    for (int i = 0; i < 3; ++i) Call("physics_particle_create", {0, double(i * 10), 0, 0, 0, 0, 1, 0});
    Call("physics_particle_set_max_count", {-1});
    // Three particles exist already, so a maximum of 2 cannot be kept and is refused like the -1
    // before it.
    Call("physics_particle_set_max_count", {2});
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 0.0);
    Call("physics_particle_set_max_count", {4});
    // The fourth particle gets index 3 and fills the maximum of 4; the next one is answered with
    // -1.
    EXPECT_EQ(Call("physics_particle_create", {0, 50, 0, 0, 0, 0, 1, 0}), 3);
    EXPECT_EQ(Call("physics_particle_create", {0, 60, 0, 0, 0, 0, 1, 0}), -1);
    EXPECT_EQ(Call("physics_particle_count", {}), 4);
    // A group that does not fit is refused whole.
    EXPECT_EQ(BoxGroup(0, 0, 20, 20), -1);
    EXPECT_EQ(Call("physics_particle_count", {}), 4);

    // Ending without a usable shape makes nothing.
    CPhysicsWorld* fresh = new CPhysicsWorld(0.1f, 60);
    // After the swap fresh holds the test's own world, which waits there with its four particles.
    // The new world has no maximum, so the refusals below have other causes.
    std::swap(fresh, world);
    // The texts so far are counted here so that only those of the three failed ends below are
    // compared.
    const size_t before = errors.texts().size();
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1);
    Call("physics_particle_group_polygon", {0});
    Call("physics_particle_group_add_point", {0, 0, 0});
    Call("physics_particle_group_add_point", {50, 0, 0});
    // Two points enclose no area, so the polygon is refused just as no shape at all was.
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1);
    // A fill past 100,000 particles (a tiny radius) is refused before it is made.
    Call("physics_particle_set_radius", {0.01});
    // At three quarters of the diameter the spacing would be 0.015 pixels, and a circle of radius
    // 500 would take about 3.5 billion particles.
    Call("physics_particle_group_circle", {500, 0});
    EXPECT_EQ(Call("physics_particle_group_end", {}), -1);
    EXPECT_EQ(world->ParticleCount(), 0);
    // Refused groups take no slot: the array has not even been started.
    EXPECT_EQ(world->ParticleGroupSlots(), 0);
    EXPECT_EQ(errors.texts().size(), before + 3);
    // The first world goes back into place before the temporary one is deleted.
    std::swap(fresh, world);
    delete fresh;
}

// Reads the bytes back by hand to pin the layout: where writing starts, the order of the fields
// and the size of a record. The cursor stays put, so the second call writes over the first one's
// data.
TEST_F(ParticleTest, DataGoesIntoTheBufferAheadOfItsCursor) {
    // A power of two, so turning pixels into metres and back is exact and the floats below can be
    // compared with EXPECT_EQ.
    world->scale = 0.5f;
    Call("physics_particle_create", {5, 10, 20, 2, 4, 0x30201, 1, -3});  // colour r 1, g 2, b 3
    Call("physics_particle_create", {0, 30, 40, 0, 0, 0x0000FF, 0, 9});
    const int32_t index = Buffer_Create(64, 1, 1);
    IBuffer* buffer = Buffer_Get(index);
    RValue byte;
    RValue_FromReal(byte, 7);
    buffer->Write(buffer_u8, byte);  // the cursor at 1
    // The bits choose the fields: 2 the position and 8 the colour. Each particle then takes 8 + 4
    // = 12 bytes.
    EXPECT_EQ(Call("physics_particle_get_data", {double(index), 2 | 8}), -1);
    EXPECT_EQ(Buffer_Tell(buffer), 1);
    const uint8_t* data = Buffer_Data(buffer);
    float xy[2];
    uint32_t colour = 0;
    // Writing starts at byte 1, which is no aligned address for a float, so the values are copied
    // out and not read through a cast pointer.
    std::memcpy(xy, data + 1, 8);
    std::memcpy(&colour, data + 9, 4);
    EXPECT_EQ(xy[0], 10.0f);
    EXPECT_EQ(xy[1], 20.0f);
    // The script's 0x030201 has red lowest; in the buffer red and blue have changed places and the
    // alpha of 1 stands on top as 0xFF.
    EXPECT_EQ(colour, 0xFF010203u);
    // The second record starts at 1 + 12 = 13, its colour at 21, and it ends at 25, the least used
    // size accepted below.
    std::memcpy(xy, data + 13, 8);
    std::memcpy(&colour, data + 21, 4);
    EXPECT_EQ(xy[0], 30.0f);
    EXPECT_EQ(colour, 0x00FF0000u);
    // The used size counts the written bytes although the cursor is still at 1.
    EXPECT_EQ(Buffer_UsedSize(buffer) >= 25, true);

    // One particle, every field: flags, position, velocity, colour, category.
    EXPECT_EQ(Call("physics_particle_get_data_particle", {0, double(index), 31}), -1);
    // All five fields make seven words of four bytes: flags in 0, position in 1 and 2, velocity in
    // 3 and 4, colour in 5, category in 6.
    int32_t words[7];
    std::memcpy(words, data + 1, sizeof words);
    float velocity[2];
    std::memcpy(velocity, &words[3], 8);
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(velocity[0], 2.0f);
    EXPECT_EQ(velocity[1], 4.0f);
    // The category is signed and keeps its -3.
    EXPECT_EQ(words[6], -3);
    // A particle outside the range writes nothing; a missing buffer says so.
    const int32_t used = Buffer_UsedSize(buffer);
    // Index 2 is one past the last of the two particles.
    Call("physics_particle_get_data_particle", {2, double(index), 31});
    EXPECT_EQ(Buffer_UsedSize(buffer), used);
    RaisedErrors errors;
    EXPECT_EQ(Call("physics_particle_get_data", {99, 1}), -1);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Illegal Buffer Index"});
    Buffer_Delete(index);
}

TEST_F(ParticleTest, WithoutAWorldEachParticleBuiltinRaisesItsOwnPrefix) {
    delete world;
    world = nullptr;
    // Begins with a space because the row's prefix is put straight in front of it.
    const std::string noWorld = " The current room does not have a physics world representation";
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* prefix;
        double result;
    };
    // The prefix is a column of its own since it is not always the name called: both draw rows
    // expect physics_particles_draw() and the data row physics_particle_data().
    const std::vector<Case> cases = {
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}, "physics_particle_create()", -1},
        {"physics_particle_delete", {0}, "physics_particle_delete()", -999},
        {"physics_particle_delete_region_circle", {0, 0, 1}, "physics_particle_delete_region_circle()", -999},
        {"physics_particle_delete_region_box", {0, 0, 1, 1}, "physics_particle_delete_region_box()", -999},
        {"physics_particle_delete_region_poly", {0}, "physics_particle_delete_region_poly()", -999},
        {"physics_particle_set_flags", {0, 1}, "physics_particle_set_flags()", -999},
        {"physics_particle_set_category_flags", {0, 1}, "physics_particle_set_category_flags()", -999},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw()", -999},
        {"physics_particle_draw_ext", {0, 0, 0, 0, 1, 1, 0, 0, 1}, "physics_particles_draw()", -999},
        {"physics_particle_count", {}, "physics_particle_count()", -1},
        {"physics_particle_get_data", {0, 1}, "physics_particle_data()", -1},
        {"physics_particle_get_data_particle", {0, 0, 1}, "physics_particle_get_data_particle()", -1},
        {"physics_particle_group_begin", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}, "physics_particle_group_begin()", -999},
        {"physics_particle_group_circle", {1, 0}, "physics_particle_group_circle()", -999},
        {"physics_particle_group_box", {1, 1, 0}, "physics_particle_group_box()", -999},
        {"physics_particle_group_polygon", {0}, "physics_particle_group_polygon()", -999},
        {"physics_particle_group_add_point", {0, 0, 0}, "physics_particle_group_add_point()", -999},
        {"physics_particle_group_end", {}, "physics_particle_group_end()", -1},
        {"physics_particle_group_join", {0, 1}, "physics_particle_group_join()", -999},
        {"physics_particle_group_delete", {0}, "physics_particle_group_delete()", -999},
        {"physics_particle_group_count", {0}, "physics_particle_group_count()", -1},
        {"physics_particle_group_get_data", {0, 0, 1}, "physics_particle_group_get_data()", -1},
        {"physics_particle_group_get_mass", {0}, "physics_particle_group_get_mass()", -1},
        {"physics_particle_group_get_inertia", {0}, "physics_particle_group_get_inertia()", -1},
        {"physics_particle_group_get_centre_x", {0}, "physics_particle_group_get_centre_x()", -1},
        {"physics_particle_group_get_centre_y", {0}, "physics_particle_group_get_centre_y()", -1},
        {"physics_particle_group_get_vel_x", {0}, "physics_particle_group_get_vel_x()", -1},
        {"physics_particle_group_get_vel_y", {0}, "physics_particle_group_get_vel_y()", -1},
        {"physics_particle_group_get_ang_vel", {0}, "physics_particle_group_get_ang_vel()", -1},
        {"physics_particle_group_get_x", {0}, "physics_particle_group_get_x()", -1},
        {"physics_particle_group_get_y", {0}, "physics_particle_group_get_y()", -1},
        {"physics_particle_group_get_angle", {0}, "physics_particle_group_get_angle()", -1},
        {"physics_particle_set_group_flags", {0, 1}, "physics_particle_set_group_flags()", -999},
        {"physics_particle_get_group_flags", {0}, "physics_particle_get_group_flags()", -1},
        {"physics_particle_get_max_count", {}, "physics_particle_max_count()", -1},
        {"physics_particle_get_radius", {}, "physics_particle_radius()", -1},
        {"physics_particle_get_density", {}, "physics_particle_density()", -1},
        {"physics_particle_get_damping", {}, "physics_particle_damping()", -1},
        {"physics_particle_get_gravity_scale", {}, "physics_particle_gravity_scale()", -1},
        {"physics_particle_set_max_count", {1}, "physics_particle_set_max_count()", -999},
        {"physics_particle_set_radius", {1}, "physics_particle_set_radius()", -999},
        {"physics_particle_set_density", {1}, "physics_particle_set_density()", -999},
        {"physics_particle_set_damping", {1}, "physics_particle_set_damping()", -999},
        {"physics_particle_set_gravity_scale", {1}, "physics_particle_set_gravity_scale()", -999},
    };
    // The same 44 as the registration list has from index 54 on. A particle built-in added there
    // needs a row here and a new number.
    EXPECT_EQ(cases.size(), 44u);
    for (const Case& c : cases) {
        RaisedErrors errors;
        EXPECT_EQ(Call(c.name, c.args), c.result) << c.name;
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.prefix + noWorld}) << c.name;
    }
}

// Deletion has two stages: the region call sets flag 2 on the particles inside, and the next step
// takes them out. Both are checked against a plain formula for the region.
TEST_F(ParticleTest, RegionsDeleteExactlyTheParticlesInsideAtTheNextStep) {
    // A 9 x 9 grid of particles 10 pixels apart around (0, 0), held in place as walls.
    const auto fill = [this] {
        // The radius is left at its starting metre, 10 pixels at this scale, so neighbours
        // overlap. Flag 4 makes them walls, which keeps them from pushing each other off the grid.
        for (int y = -4; y <= 4; ++y)
            for (int x = -4; x <= 4; ++x) Call("physics_particle_create", {4, x * 10.0, y * 10.0, 0, 0, 0, 1, 0});
    };
    // The call under test and its own yes-or-no formula, so that neither borrows from the other.
    struct Case {
        const char* what;
        std::function<void()> remove;
        std::function<bool(float, float)> inside;
    };
    // Corners (-25, -25), (30, -25) and (-25, 30); the long side is the line x + y = 5. Like the
    // circle of 21 and the box of 15 by 25, it passes between grid points, so no particle lies on
    // an edge where rounding would decide.
    std::vector<double> triangle = {-25, -25, 30, -25, -25, 30};
    const std::vector<Case> cases = {
        {"circle", [this] { Call("physics_particle_delete_region_circle", {10, 0, 21}); },
         [](float x, float y) { return (x - 10) * (x - 10) + y * y <= 21 * 21; }},
        {"box", [this] { Call("physics_particle_delete_region_box", {0, 10, 15, 25}); },
         [](float x, float y) { return std::fabs(x) <= 15 && std::fabs(y - 10) <= 25; }},
        {"polygon",
         [&] {
             const int32_t list = DsList_Create();
             for (double v : triangle) {
                 RValue value;
                 RValue_FromReal(value, v);
                 // The corners go into the list as flat x, y numbers, six for the triangle.
                 DsList_Find(list)->Add(value);
             }
             Call("physics_particle_delete_region_poly", {double(list)});
         },
         [](float x, float y) { return x >= -25 && y >= -25 && x + y <= 5; }},
    };
    for (const Case& c : cases) {
        CPhysicsWorld* fresh = new CPhysicsWorld(0.1f, 60);
        std::swap(fresh, world);
        delete fresh;
        fill();
        c.remove();
        std::vector<b2Vec2> kept;
        for (int32_t i = 0; i < world->ParticleCount(); ++i) {
            const b2Vec2 p = Pixels(i);
            const bool marked = (world->Particles().Flags(i) & 2) != 0;
            // Rounding takes off the small error of the way through metres and back before the
            // exact formula is asked.
            EXPECT_EQ(marked, c.inside(std::round(p.x), std::round(p.y))) << c.what << " at " << p.x << ", " << p.y;
            if (!marked) kept.push_back(p);
        }
        EXPECT_EQ(world->ParticleCount(), 81) << c.what;  // marked ones are counted until the step
        Steps(1);
        // The counts must match before the loop below may use the indices of the kept particles.
        ASSERT_EQ(world->ParticleCount(), int32_t(kept.size())) << c.what;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_NEAR(Pixels(int32_t(i)).x, kept[i].x, 1e-3) << c.what;  // later indices moved down in order
            EXPECT_NEAR(Pixels(int32_t(i)).y, kept[i].y, 1e-3) << c.what;
        }
    }
    // A list with too few points refuses; a missing list says so.
    Physics_SetAssertHandler();
    RaisedErrors errors;
    Call("physics_particle_delete_region_poly", {12345});
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Data structure with index does not exist."});
}

// Four particles take different ways: one falls on the ground, one is held as a wall, one is
// deleted and one falls past the ground. The category, given last, tells them apart after their
// indices change.
TEST_F(ParticleTest, ParticlesFallRestOnFixturesAndObeyTheirFlags) {
    Call("physics_particle_set_radius", {2});
    CInstance* ground = Spawn(1, 100, 200);
    BindBox(ground, 100, 10, 0);  // static, its top at y = 190
    const double falling = Call("physics_particle_create", {0, 100, 150, 0, 0, 0, 1, 1});
    EXPECT_EQ(Call("physics_particle_create", {4, 20, 50, 0, 0, 0, 1, 2}), 1);  // a wall particle
    const double doomed = Call("physics_particle_create", {0, 300, 0, 0, 0, 0, 1, 2});
    const double last = Call("physics_particle_create", {0, 400, 0, 0, 0, 0, 1, 3});
    EXPECT_EQ(falling, 0);
    EXPECT_EQ(last, 3);
    Call("physics_particle_delete", {doomed});
    Steps(1);
    EXPECT_EQ(world->ParticleCount(), 3);
    EXPECT_EQ(world->Particles().Category(2), 3);  // the last one moved down to index 2
    // 180 steps in all with the one above, three seconds.
    Steps(179);
    EXPECT_NEAR(Pixels(0).x, 100.0f, 0.01f);
    // The ground's top at 190 less the radius of 2 is 188.
    EXPECT_NEAR(Pixels(0).y, 188.0f, 2.0f);  // on the top, within one radius
    EXPECT_NEAR(world->Particles().Velocity(0).y, 0.0f, 0.05f);
    // Exact comparison is meant: a wall particle is not moved at all, so no rounding can creep in.
    EXPECT_EQ(Pixels(1).x, 20.0f);  // the wall particle stays
    EXPECT_EQ(Pixels(1).y, 50.0f);
    // This one started at y = 0 and x = 400, while the ground ends at x = 200.
    EXPECT_GT(Pixels(2).y, 300.0f);  // nothing under it

    // Category flags change only their category's particles; category 0 changes all.
    Call("physics_particle_set_category_flags", {3, 8});
    EXPECT_EQ(world->Particles().Flags(0), 0u);
    EXPECT_EQ(world->Particles().Flags(1), 4u);
    EXPECT_EQ(world->Particles().Flags(2), 8u);
    Call("physics_particle_set_category_flags", {0, 16});
    // Setting replaces the flags and does not add to them: the wall's 4 and the 8 from before are
    // gone.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(world->Particles().Flags(i), 16u);
    Call("physics_particle_set_flags", {1, 4});
    Call("physics_particle_set_flags", {7, 4});  // out of range: ignored
    EXPECT_EQ(world->Particles().Flags(1), 4u);
}

TEST_F(ParticleTest, AFloorOfManyBodiesHoldsParticlesAsOneBodyDoes) {
    // 40 static boxes 5 pixels wide: past the few fixtures tested against every particle.
    Call("physics_particle_set_radius", {2});
    // The centres run 2.5, 7.5 and on to 197.5, so the boxes join without a gap from x = 0 to 200.
    for (int i = 0; i < 40; ++i) BindBox(Spawn(1, 2.5f + 5.0f * float(i), 200), 2.5f, 10, 0);
    // The drops at x = 20, 60, 100, 140 and 180 are all multiples of 5, so each lands on a seam
    // between two boxes. A seam that pushed sideways would show in the x check.
    for (int i = 0; i < 5; ++i) Call("physics_particle_create", {0, 20.0 + 40.0 * i, 150, 0, 0, 0, 1, 0});
    Steps(120);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(Pixels(i).y, 188.0f, 2.0f) << i;
        EXPECT_NEAR(Pixels(i).x, 20.0f + 40.0f * float(i), 0.5f) << i;
    }
}

// A rigid body can only shift and turn, which leaves the distances between its particles
// unchanged. That is what is measured before and after the fall.
TEST_F(ParticleTest, RigidGroupFallsAndLandsWithoutChangingShape) {
    Call("physics_particle_set_radius", {2});
    CInstance* ground = Spawn(1, 100, 200);
    BindBox(ground, 100, 10, 0);
    const int32_t slot = BoxGroup(100, 120, 12, 6, kParticleGroupRigid);
    ASSERT_EQ(slot, 0);
    const PhysicsParticleGroup* group = world->ParticleGroup(slot);
    const int32_t n = group->Count();
    ASSERT_GT(n, 10);
    // Distances from particle 0 to each other one. Indices 0 to n - 1 are the group's because it
    // is the only one in the world.
    const auto distances = [&] {
        std::vector<float> out;
        for (int32_t i = 1; i < n; ++i) out.push_back(b2Distance(Pixels(0), Pixels(i)));
        return out;
    };
    const std::vector<float> before = distances();
    Steps(120);
    const std::vector<float> after = distances();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-2);
    float lowest = -1e9;
    // With y down the lowest particle has the greatest y, hence max.
    for (int32_t i = 0; i < n; ++i) lowest = std::max(lowest, Pixels(i).y);
    EXPECT_NEAR(lowest, 188.0f, 2.0f);  // resting on the ground
    EXPECT_GT(Call("physics_particle_group_get_y", {double(slot)}), 150.0);  // the position follows the motion
}

TEST_F(ParticleTest, SpinningRigidGroupTurnsAsOneBody) {
    world->SetGravity(0, 0);
    Call("physics_particle_set_radius", {2});
    // Rigid, starting at angle 0, moving right at 30 pixels a second and turning at 90 degrees a
    // second.
    Call("physics_particle_group_begin", {0, double(kParticleGroupRigid), 100, 100, 0, 30, 0, 90, 0, 1, 1, 0});
    Call("physics_particle_group_box", {12, 6, 0});
    ASSERT_EQ(Call("physics_particle_group_end", {}), 0);
    // The start is read and not taken as 100, because the fill's centre can differ a little from
    // the box's.
    const double x0 = Call("physics_particle_group_get_centre_x", {0});
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {0}), 90.0, 1.0);
    Steps(60);  // one second
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {0}), 90.0, 2.0);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {0}), 90.0, 1.0);
    // 30 pixels a second for one second; the spin must not bend the path of the centre.
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {0}), x0 + 30.0, 1.0);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {0}), 100.0, 1.0);
    // Turned a quarter: the 24 x 12 box now stands 12 wide and 24 high.
    float minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int32_t i = 0; i < world->ParticleCount(); ++i) {
        minX = std::min(minX, Pixels(i).x), maxX = std::max(maxX, Pixels(i).x);
        minY = std::min(minY, Pixels(i).y), maxY = std::max(maxY, Pixels(i).y);
    }
    EXPECT_LT(maxX - minX, maxY - minY);
}

// Pours a block of 60 by 40 pixels into an open tank and waits five seconds. The count shows that
// no particle is lost, and the bounds that none gets through a wall or the floor.
TEST_F(ParticleTest, PouredLiquidSettlesInABoxAndKeepsItsCount) {
    Call("physics_particle_set_radius", {2});
    CInstance* floor = Spawn(1, 100, 200);
    BindBox(floor, 100, 10, 0);
    CInstance* left = Spawn(1, 0, 150);
    BindBox(left, 10, 60, 0);
    CInstance* right = Spawn(1, 200, 150);
    BindBox(right, 10, 60, 0);
    const int32_t slot = BoxGroup(100, 120, 30, 20);
    const int32_t n = world->ParticleCount();
    ASSERT_EQ(Call("physics_particle_group_count", {double(slot)}), double(n));
    Steps(300);
    EXPECT_EQ(world->ParticleCount(), n);
    float fastest = 0, mean = 0;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = Pixels(i);
        // The walls' inner faces are at 10 and 190 and the floor's top at 190. The limits let a
        // particle sink in by about its radius at the sides and by half a pixel below.
        EXPECT_TRUE(p.x > 8 && p.x < 192 && p.y < 190.5f) << i << ": " << p.x << ", " << p.y;
        // Velocities are in metres a second; dividing by the scale gives pixels a second.
        const float speed = world->Particles().Velocity(i).Length() / world->scale;
        fastest = std::max(fastest, speed);
        mean += speed / float(n);
    }
    // Pixels per second: poured at 100 and more, the liquid has settled to a slow slosh.
    EXPECT_LT(mean, 10.0f);
    EXPECT_LT(fastest, 60.0f);
}

// The clearing is called by itself, with the world still alive, so that its effect on slots and
// particles can be read. Slot 0 is free by then, so it has to cope with a gap in the array.
TEST_F(ParticleTest, DestroyingTheWorldDestroysItsGroups) {
    BoxGroup(0, 0, 30, 30);
    BoxGroup(100, 0, 30, 30);
    Call("physics_particle_group_delete", {0});
    world->ClearParticleGroups();
    EXPECT_EQ(world->ParticleGroup(1), nullptr);
    // The slots are empty at once, but the particles stay marked for deletion until the next step.
    for (int32_t i = 0; i < world->ParticleCount(); ++i) EXPECT_NE(world->Particles().Flags(i) & 2, 0u);
    Steps(1);
    EXPECT_EQ(world->ParticleCount(), 0);
}

// Covers the life of a group's record from both sides: what frees it, and the can-be-empty flag
// that keeps it without particles.
TEST_F(ParticleTest, EmptiedAndDeletedGroupsAreFreedUnlessTheyMayBeEmpty) {
    Call("physics_particle_set_radius", {2});
    // Groups made and deleted for ever: records, slots and connections stay flat.
    int32_t mostRecords = 0;
    for (int i = 0; i < 10000; ++i) {
        // Elastic and spring together, so that each round makes both triads and springs and a leak
        // of either would show after the loop.
        const int32_t slot = MakeGroup({float(i % 50), 0, 4, 4, kParticleElastic | kParticleSpring});
        // Slot 0 comes back every time because the group before it has already given it up.
        ASSERT_EQ(slot, 0);
        Call("physics_particle_group_delete", {double(slot)});
        world->Step(60, false);
        mostRecords = std::max(mostRecords, world->Particles().GroupCount());
    }
    EXPECT_LE(mostRecords, 1);
    EXPECT_EQ(world->Particles().GroupCount(), 0);
    EXPECT_EQ(world->Particles().SpringCount(), 0);
    EXPECT_EQ(world->Particles().TriadCount(), 0);
    EXPECT_EQ(world->ParticleGroupSlots(), 1);

    // Emptied by a region: a group goes with its last particle unless it can be empty.
    const int32_t plain = BoxGroup(0, 0, 8, 8);
    const int32_t keeper = BoxGroup(100, 0, 8, 8, kParticleGroupCanBeEmpty);
    const int32_t untouched = BoxGroup(300, 0, 8, 8);
    // The box reaches from -20 to 120 across and from -20 to 20 down. It covers the groups at 0
    // and 100 whole and leaves the one at 300 alone.
    Call("physics_particle_delete_region_box", {50, 0, 70, 20});
    Steps(1);
    EXPECT_EQ(world->ParticleGroup(plain), nullptr);
    ASSERT_NE(world->ParticleGroup(keeper), nullptr);
    EXPECT_EQ(Call("physics_particle_group_count", {double(keeper)}), 0);
    EXPECT_GT(Call("physics_particle_group_count", {double(untouched)}), 0);
    // The empty keeper still counts, together with the untouched group.
    EXPECT_EQ(world->Particles().GroupCount(), 2);
    EXPECT_EQ(BoxGroup(0, 50, 8, 8), plain);  // the freed slot is reused
    // Clearing can-be-empty lets the empty group go; a deleted one goes whatever its flags.
    Call("physics_particle_set_group_flags", {double(keeper), 0});
    Call("physics_particle_group_delete", {double(untouched)});
    Steps(1);
    EXPECT_EQ(world->ParticleGroup(keeper), nullptr);
    // What remains is the group that was made in the freed slot.
    EXPECT_EQ(world->Particles().GroupCount(), 1);
}

// Checks that the force works in both directions: the water carries or slows a body, and bodies of
// different density end at different heights. The densities are 0.5 and 2 against the particles'
// 1.
TEST_F(ParticleTest, ParticlesPushBodiesBothWays) {
    pairs.push_back({1, 2});  // bodies land on the tank
    Call("physics_particle_set_radius", {2});
    BindBox(Spawn(1, 100, 200), 100, 10, 0);
    BindBox(Spawn(1, 0, 150), 10, 60, 0);
    BindBox(Spawn(1, 200, 150), 10, 60, 0);
    // The box fills the space between the walls, from x = 10 to 190 and y = 140 to 190, and then
    // sinks as it settles.
    BoxGroup(100, 165, 90, 25);  // a pool about 35 pixels deep
    Steps(180);
    float surface = 1e9;
    for (int32_t i = 0; i < world->ParticleCount(); ++i) surface = std::min(surface, Pixels(i).y);
    // The bodies start with their undersides at 110 + 10 = 120. A surface below 145 leaves them a
    // free fall to be slowed from.
    ASSERT_GT(surface, 145.0f);
    CInstance* light = Spawn(2, 50, 110);
    BindBox(light, 10, 10, 0.5f);
    CInstance* heavy = Spawn(2, 150, 110);
    BindBox(heavy, 10, 10, 2.0f);
    const b2Body* lightBody = light->physicsObject->body;
    const b2Body* heavyBody = heavy->physicsObject->body;
    // Both fall the same way in the air; the water slows them as they enter it.
    float lightFastest = 0;
    for (int i = 0; i < 90; ++i) {
        Steps(1);
        // Steps are taken singly so that the top speed of the fall is caught, whenever the body
        // meets the water.
        lightFastest = std::max(lightFastest, lightBody->GetLinearVelocity().y);
    }
    EXPECT_LT(lightBody->GetLinearVelocity().y, 0.5f * lightFastest);
    Steps(210);
    // Half as dense as the water: it floats half under; twice as dense: it rests on the floor.
    const float lightY = lightBody->GetPosition().y / world->scale;
    // Half under means the centre lies at the surface; the 10 pixels allowed are half the body's
    // height.
    EXPECT_GT(lightY, surface - 10.0f);
    EXPECT_LT(lightY, surface + 10.0f);
    EXPECT_LT(std::fabs(lightBody->GetLinearVelocity().y), 1.0f);
    // The floor's top at 190 less the half height of 10.
    EXPECT_NEAR(heavyBody->GetPosition().y / world->scale, 180.0f, 1.0f);
}

// Drops the same box with different flags and strengths and compares its settled outline with the
// 30 x 30 it was made as. Results are kept by name, since the last checks compare one case with
// another.
TEST_F(ParticleTest, SoftBodiesKeepTheirOutlineAsStiffAsTheirStrength) {
    struct Case {
        const char* what;
        uint32_t flags;
        float strength;
        float tolerance;  // pixels off the 30 x 30 outline after settling
    };
    // A tolerance of 1e9 turns the outline check off: the soft spring and the water are meant to
    // lose their shape and are judged against other cases after the loop.
    const Case cases[] = {
        {"elastic", kParticleElastic, 1, 3},  {"spring", kParticleSpring, 1, 4},
        {"both", kParticleElastic | kParticleSpring, 1, 3}, {"stiffest", kParticleElastic, 100, 3},
        {"soft spring", kParticleSpring, 0.1f, 1e9f}, {"water", 0, 1, 1e9f},
    };
    std::map<std::string, b2Vec2> settled;
    for (const Case& c : cases) {
        FreshWorldWithFloor();
        // A group made and deleted before: compaction moves the soft body's particles down.
        const int32_t before = BoxGroup(300, 0, 10, 10);
        // Its lower edge is at 150 + 15 = 165, 25 pixels above the floor, so the body lands with
        // some speed.
        const int32_t slot = MakeGroup({100, 150, 15, 15, c.flags, 0, 0, c.strength});
        // Deleted after the soft body was made, so the first step closes the gap beneath it.
        // Springs and triads must follow their particles to the new indices, or the body would
        // come apart.
        Call("physics_particle_group_delete", {double(before)});
        Steps(300);
        // The mean outline over the next second: a soft body may still wobble a little.
        b2Vec2 mean(0, 0);
        for (int i = 0; i < 60; ++i) {
            Steps(1);
            // Sixty samples of a sixtieth each add up to the mean.
            mean += (1.0f / 60.0f) * Extent(slot);
        }
        settled[c.what] = mean;
        EXPECT_NEAR(mean.x, 30.0f, c.tolerance) << c.what;
        EXPECT_NEAR(mean.y, 30.0f, c.tolerance) << c.what;
    }
    // A tenth of the strength must sag by at least 2 pixels more, yet the next check asks that it
    // spreads less than half as wide as water, so it still holds together.
    EXPECT_LT(settled["soft spring"].y, settled["spring"].y - 2.0f);
    EXPECT_LT(settled["soft spring"].x, 0.5f * settled["water"].x);
}

TEST_F(ParticleTest, ParticleFlagsChangeHowAPourSpreads) {
    // A 30 x 30 pour dropped on an open floor: its extent a second after it was made.
    const auto pour = [this](uint32_t flags, float gravity, int frames) {
        // Every pour gets a world of its own, so none is affected by the one before.
        FreshWorldWithFloor(gravity);
        MakeGroup({100, 150, 15, 15, flags});
        Steps(frames);
        // Called without a slot, this measures all particles in the world, here just the pour.
        return Extent();
    };
    const b2Vec2 water = pour(0, 10, 60), viscous = pour(kParticleViscous, 10, 60);
    EXPECT_LT(viscous.x, 0.75f * water.x);
    // Powder comes to rest as a heap; water runs on.
    const b2Vec2 water3 = pour(0, 10, 180), powder = pour(kParticlePowder, 10, 180);
    // Height over width describes a heap whatever its size: powder must stand over four times as
    // steep as water.
    EXPECT_GT(powder.y / powder.x, 4.0f * water3.y / water3.x);
    EXPECT_LT(powder.x, 0.5f * water3.x);
    // Without gravity water drifts apart; a tensile drop holds together.
    const b2Vec2 drifting = pour(0, 0, 300), drop = pour(kParticleTensile, 0, 300);
    // From 30 pixels the water has to double its width in five seconds, while the drop may grow by
    // no more than 6.
    EXPECT_GT(drifting.x, 60.0f);
    EXPECT_LT(drop.x, 36.0f);
    EXPECT_LT(drop.y, 36.0f);
}

// Both halves set two groups against each other, first as a count of particles gone astray, then
// by colour. Each runs with and without the flag, as the plain run shows that mixing would
// otherwise happen or colours otherwise stay.
TEST_F(ParticleTest, SolidGroupsStayApartAndMixingColoursBlendWhereTheyTouch) {
    // A box of one group dropped into a tank holding a pool of another.
    const auto pour = [this](uint32_t groupFlags, uint32_t flags, int frames) {
        FreshWorldWithFloor();
        // The inner faces of the walls are at 60 and 140, just wide enough for the pool of 78
        // pixels.
        BindBox(Spawn(1, 50, 150), 10, 60, 0);
        BindBox(Spawn(1, 150, 150), 10, 60, 0);
        MakeGroup({100, 175, 39, 14, flags, groupFlags, 0, 1, 0x0000FF});
        // The falling box ends at y = 140, 21 pixels above the pool's top at 161, so the two
        // groups start well apart.
        MakeGroup({100, 120, 20, 20, flags, groupFlags, 0, 1, 0xFF0000});
        Steps(frames);
        // Particles with more of the other group's particles than their own within a diameter.
        int32_t mixedIn = 0;
        const PhysicsParticleSystem& particles = world->Particles();
        for (int32_t i = 0; i < particles.Count(); ++i) {
            int32_t own = 0, other = 0;
            for (int32_t j = 0; j < particles.Count(); ++j) {
                // A particle is no neighbour of itself, and 4 pixels is the diameter at radius 2.
                if (j == i || b2Distance(Pixels(i), Pixels(j)) >= 4.0f) continue;
                // The choice yields the counter itself, so the increment goes to own or to other.
                ++(particles.GroupOf(j) == particles.GroupOf(i) ? own : other);
            }
            if (other > own) ++mixedIn;
        }
        return mixedIn;
    };
    // In this lambda the group flags come first and the particle flags second.
    EXPECT_GT(pour(0, 0, 240), 20);
    EXPECT_LE(pour(kParticleGroupSolid, 0, 240), 5);

    // Red and blue groups side by side, a fill spacing apart: where mixing ones touch they turn
    // purple; the far sides keep their colours a while.
    const auto touching = [this](uint32_t flags) {
        FreshWorldWithFloor(0);
        // The boxes end at 95 and begin at 98. The 3 pixels between are the fill spacing, less
        // than a diameter, so the edge particles touch across the middle at 96.5.
        MakeGroup({80, 100, 15, 15, flags, 0, 0, 1, 0x0000FF});
        MakeGroup({113, 100, 15, 15, flags, 0, 0, 1, 0xFF0000});
        Steps(20);
    };
    touching(kParticleColourMixing);
    for (int32_t i = 0; i < world->ParticleCount(); ++i) {
        const uint32_t c = world->Particles().Colour(i);
        const uint32_t red = c & 0xFF, blue = (c >> 16) & 0xFF;
        EXPECT_EQ(c >> 24, 0xFFu);
        const float x = Pixels(i).x;
        // Within 2 pixels of the middle both colours must have come across; 20 steps are too few
        // for an even mix, so 60 of 255 is enough.
        if (std::fabs(x - 96.5f) < 2.0f) EXPECT_TRUE(red > 60 && blue > 60) << x << ": " << std::hex << c;
        // The outer edges are at 65 and 128. In the last 3 pixels on each side the other colour
        // has not arrived yet, so one part is still exactly 0.
        if (x < 68 || x > 125) EXPECT_TRUE(red == 0 || blue == 0) << x << ": " << std::hex << c;
    }
    touching(0);
    for (int32_t i = 0; i < world->ParticleCount(); ++i) {
        // Alpha is masked off, so only the colour given is compared; without the flag, contact
        // must not change it at all.
        const uint32_t c = world->Particles().Colour(i) & 0xFFFFFF;
        EXPECT_TRUE(c == 0x0000FF || c == 0xFF0000) << i;
    }
}

}  // namespace
