// The skeletal-animation runtime on its own: atlas and skeleton texts (and their refusals), world
// transforms against hand-worked values, stepped and linear keys, cross-fades, and events across
// wraps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skeleton_records.h"
#include "sprites/skeleton/skeleton_runtime.h"

using namespace skel;

namespace {

// The reader is given only a raw pointer to the atlas, so the atlas travels with the data read
// against it. Members are destroyed in reverse order, so the data goes before the atlas.
struct Loaded {
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
    std::string error;
};

// Null data is the one failure signal: a refused atlas returns before any JSON is read, and a
// refused skeleton leaves the atlas set. In both cases error says why.
Loaded Load(const std::string& json, const std::string& atlasText) {
    Loaded out;
    out.atlas = Atlas::Create(atlasText.data(), atlasText.size(), "", &out.error);
    if (out.atlas == nullptr) return out;
    SkeletonJson reader(out.atlas.get());
    out.data = reader.ReadSkeletonData(json.data(), json.size());
    // The reader is local to this call, so its error text has to be copied out before it goes.
    if (out.data == nullptr) out.error = reader.error;
    return out;
}

// Reads the sample skeleton afresh on each call, so no test sees data that another test has
// touched.
Loaded Arm() {
    const gamedata::SkeletonSource s = gamedata::ArmSkeleton();
    return Load(s.json, s.atlas);
}

// Leaves room for float rounding in sines, cosines and divisions. Counts, indices and strings are
// compared exactly instead.
constexpr float kNear = 1e-3f;

}  // namespace

TEST(SkeletonRuntime, ArmReadsWithEveryPart) {
    Loaded arm = Arm();
    ASSERT_NE(arm.data, nullptr) << arm.error;
    const SkeletonData& d = *arm.data;
    ASSERT_EQ(d.bones.size(), 3u);
    // Parents are kept as indices into the bone list, and a parent has to come before its
    // children.
    EXPECT_EQ(d.bones[2].parent, 1);
    ASSERT_EQ(d.slots.size(), 4u);
    EXPECT_TRUE(d.slots[1].hasDark);
    // Two hex digits make one channel: 0x30 is 48, and 48 / 255 is about 0.188.
    EXPECT_NEAR(d.slots[1].dark.b, 0x30 / 255.0f, kNear);
    EXPECT_EQ(d.slots[1].blendMode, kBlendAdditive);
    ASSERT_NE(d.defaultSkin, nullptr);
    // A skin finds an attachment by slot index and name together; the type then tells which class
    // the pointer may be cast to.
    EXPECT_EQ(d.defaultSkin->GetAttachment(1, "lower")->type, AttachmentType::Mesh);
    EXPECT_EQ(d.defaultSkin->GetAttachment(2, "box")->type, AttachmentType::BoundingBox);
    const auto* clip = static_cast<const ClippingAttachment*>(d.defaultSkin->GetAttachment(3, "clip"));
    ASSERT_NE(clip, nullptr);
    // The JSON names the end slot, but the reader stores its index. Slot 1 is where ClipEndSlot
    // must later stop the clipping.
    EXPECT_EQ(clip->endSlot, 1);
    ASSERT_EQ(d.animations.size(), 2u);
    EXPECT_FLOAT_EQ(d.animations[0]->duration, 1.0f);  // the last key
    // The region's uvs come from its page: upper_red lies at y 12..22 of 32.
    const auto* red = static_cast<const RegionAttachment*>(d.FindSkin("red")->GetAttachment(0, "upper"));
    // Page pixels are divided by the page height: 12 / 32 = 0.375 and 22 / 32 = 0.6875.
    EXPECT_NEAR(red->region->v, 12.0f / 32, kNear);
    EXPECT_NEAR(red->region->v2, 22.0f / 32, kNear);
}

// Each row pairs a text with a piece of the message it must give. Apart from the fault it names, a
// row is kept valid, so that an earlier check does not answer for the one under test.
TEST(SkeletonRuntime, BadTextsAreRefusedWithTheirPlace) {
    // The atlas itself is good and has a region "r", so the mesh row gets past the region lookup
    // and fails on its triangle index.
    const std::string atlas = "page p.png 16 16\nregion r 0 0 8 8\n";
    const struct {
        const char* json;
        const char* fault;
    } cases[] = {
        {"{", "skeleton JSON"},
        {R"({"bones":[]})", "root bone"},
        {R"({"bones":[{"name":"a"},{"name":"b","parent":"c"}]})", "bones[1].parent: no earlier bone 'c'"},
        {R"({"bones":[{"name":"a"},{"name":"b","parent":"b"}]})", "bones[1].parent"},
        {R"({"bones":[{"name":"a","transform":2}]})", "only mode 0"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"x"}]})", "slots[0].bone"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","blend":4}]})", "slots[0].blend"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a","color":"zz"}]})", "slots[0].color"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":[
            {"slot":"s","name":"m","type":"mesh","path":"r","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],
             "triangles":[0,1,3]}]}]})",
         "triangles[2]: no such vertex"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":[
            {"slot":"s","name":"gone"}]}]})",
         "no atlas region 'gone'"},
        {R"({"bones":[{"name":"a"}],"animations":[{"name":"x","bones":[{"bone":"a","rotate":[
            {"time":1,"value":0},{"time":0.5,"value":1}]}]}]})",
         "go back"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":[
            {"slot":"s","name":"c","type":"clipping","vertices":[0,0,10,0,5,2,10,10,0,10]}]}]})",
         "clipping polygon is not convex"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":[
            {"slot":"s","name":"c","type":"clipping","vertices":[0,-10,6,8,-9,-3,9,-3,-6,8]}]}]})",
         "clipping polygon is not convex"},
        {R"({"bones":[{"name":"a","x":1e999}]})", "bones[0]"},
        {R"({"bones":[{"name":"a"}],"animations":[{"name":"x","events":[{"time":0,"name":"nope"}]}]})",
         "no event 'nope'"},
    };
    // The mesh row has three vertices, indices 0 to 2, so index 3 is refused. Of the two clipping
    // rows, the first has a dent at (5, 2). The second is a five-pointed star whose corners all
    // turn the same way while its edges cross, so a check of turn directions alone would accept
    // it.
    for (const auto& c : cases) {
        Loaded l = Load(c.json, atlas);
        EXPECT_EQ(l.data, nullptr) << c.json;
        // Only a part of the message is matched, so the wording around the place and the reason
        // may change freely.
        EXPECT_NE(l.error.find(c.fault), std::string::npos) << c.json << " gave: " << l.error;
    }
    const struct {
        const char* atlas;
        const char* fault;
    } atlases[] = {
        {"region r 0 0 1 1\n", "region before any page"},
        {"page p.png 0 16\n", "bad page size"},
        {"page p.png 16 16\nregion r 10 0 8 8\n", "outside its page"},
        {"page p.png 16 16\nregion r -1 0 8 8\n", "bad region"},
        {"page p.png 16 16 extra\n", "page NAME"},
        {"pages p.png\n", "unknown record"},
    };
    for (const auto& c : atlases) {
        // A new string for each row keeps the message of one row from satisfying the next.
        std::string error;
        // Atlas::Create reports a refusal by returning null and filling error. The "outside its
        // page" row starts at x 10 and is 8 wide, so it ends at 18 on a 16-pixel page.
        EXPECT_EQ(Atlas::Create(c.atlas, std::strlen(c.atlas), "", &error), nullptr) << c.atlas;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.atlas << " gave: " << error;
    }
}

TEST(SkeletonRuntime, WorldTransformsMatchHandValues) {
    const std::string atlas = "page p.png 16 16\n";
    Loaded l = Load(R"({"bones":[
        {"name":"root"},
        {"name":"upper","parent":"root","x":10,"rotation":90},
        {"name":"lower","parent":"upper","x":20,"scaleX":2},
        {"name":"sheared","parent":"root","shearX":30}]})",
                    atlas);
    ASSERT_NE(l.data, nullptr) << l.error;
    Skeleton skeleton(l.data.get());
    skeleton.x = 100;
    skeleton.y = 100;
    // The y direction is set on the class, not on a skeleton, so it outlasts this test. Tests
    // whose expected values depend on it set it themselves, before UpdateWorldTransform.
    Bone::SetYDown(true);
    skeleton.UpdateWorldTransform();
    // These references stay bound to the skeleton's own bones, so after the second update below
    // they show the new values.
    const Bone& upper = skeleton.bones[1];
    const Bone& lower = skeleton.bones[2];
    // y down: the upper arm turned 90 degrees points up the screen.
    EXPECT_NEAR(upper.worldX, 110, kNear);
    // The upper bone's own rotation does not move its origin: it sits 10 along the root's x axis,
    // at (100 + 10, 100).
    EXPECT_NEAR(upper.worldY, 100, kNear);
    EXPECT_NEAR(lower.worldX, 110, kNear);
    // The forearm starts 20 along the upper arm's x axis, which points up the screen: 100 - 20 =
    // 80.
    EXPECT_NEAR(lower.worldY, 80, kNear);
    // The forearm's world x axis is (0, -2): its length gives the scale of 2 and its direction the
    // angle of -90.
    EXPECT_NEAR(lower.WorldScaleX(), 2, kNear);
    EXPECT_NEAR(lower.WorldRotationX(), -90, kNear);
    // A point 5 along the forearm's x axis is 10 further up (its scale is 2).
    float lx, ly;
    lower.WorldToLocal(110, 70, &lx, &ly);
    EXPECT_NEAR(lx, 5, kNear);
    EXPECT_NEAR(ly, 0, kNear);
    // Shear turns the x axis only.
    const Bone& sheared = skeleton.bones[3];
    // a and c hold the world x axis, b and d the world y axis. At 30 degrees x becomes (0.866,
    // -0.5), and y stays at (0, -1); the minus signs come from y down.
    EXPECT_NEAR(sheared.a, std::cos(30 * 3.14159265f / 180), kNear);
    EXPECT_NEAR(sheared.c, -std::sin(30 * 3.14159265f / 180), kNear);
    EXPECT_NEAR(sheared.b, 0, kNear);
    EXPECT_NEAR(sheared.d, -1, kNear);
    // y up, skeleton scaled by 3: the same arm points down the page's y.
    Bone::SetYDown(false);
    skeleton.scaleX = skeleton.scaleY = 3;
    skeleton.UpdateWorldTransform();
    // The skeleton's scale stretches the offsets but not its own position: 100 + 3 * 10 = 130
    // across and 100 + 3 * 20 = 160 along y.
    EXPECT_NEAR(lower.worldX, 130, kNear);
    EXPECT_NEAR(lower.worldY, 160, kNear);
}

TEST(SkeletonRuntime, SteppedAndLinearKeys) {
    Loaded arm = Arm();
    ASSERT_NE(arm.data, nullptr) << arm.error;
    Skeleton skeleton(arm.data.get());
    const Animation& raise = *arm.data->FindAnimation("raise");
    const Animation& wave = *arm.data->FindAnimation("wave");
    // Apply at full weight writes the bones' local values, so they can be read without a world
    // transform update.
    Animation_Apply(raise, skeleton, 0.25f, 1);
    EXPECT_NEAR(skeleton.bones[1].rotation, 22.5f, kNear);  // linear
    Animation_Apply(wave, skeleton, 0.49f, 1);
    // 0.49 falls just short of the key at 0.5. The next call lands exactly on it and already gets
    // the new value, so a key counts from its own time on.
    EXPECT_NEAR(skeleton.bones[2].rotation, 0, kNear);  // stepped: held until the next key
    Animation_Apply(wave, skeleton, 0.5f, 1);
    EXPECT_NEAR(skeleton.bones[2].rotation, 45, kNear);
    Animation_Apply(wave, skeleton, 0.75f, 1);
    EXPECT_NEAR(skeleton.bones[2].rotation, 45, kNear);
    EXPECT_NEAR(skeleton.slots[1].color.a, 0.25f, kNear);  // colour keys are linear
}

TEST(SkeletonRuntime, HalfDoneMixGivesTheMeanPose) {
    Loaded l = Load(R"({"bones":[{"name":"root"},{"name":"b","parent":"root"}],"animations":[
        {"name":"left","bones":[{"bone":"b","rotate":[{"time":0,"value":10}],"translate":[{"time":0,"x":4,"y":0}]}]},
        {"name":"right","bones":[{"bone":"b","rotate":[{"time":0,"value":50}],"translate":[{"time":0,"x":8,"y":6}]}]}]})",
                    "page p.png 4 4\n");
    ASSERT_NE(l.data, nullptr) << l.error;
    Skeleton skeleton(l.data.get());
    AnimationStateData mixes(l.data.get());
    // A mix belongs to an ordered pair of names. Only "left" to "right" is given a fade, and a
    // name with no animation makes SetMix return false.
    ASSERT_TRUE(mixes.SetMix("left", "right", 0.4f));
    EXPECT_FALSE(mixes.SetMix("left", "nothing", 1));
    AnimationState state(&mixes);
    state.SetAnimation(0, l.data->FindAnimation("left"), true);
    state.Update(0.1f);
    const TrackEntry* entry = state.SetAnimation(0, l.data->FindAnimation("right"), true);
    // The outgoing entry is kept as mixingFrom for as long as the fade runs, because its pose is
    // still needed.
    ASSERT_NE(entry->mixingFrom, nullptr);
    EXPECT_FLOAT_EQ(entry->mixDuration, 0.4f);
    state.Update(0.2f);
    state.Apply(skeleton);
    // 0.2 of the 0.4 seconds have passed, a weight of one half: (10 + 50) / 2 = 30, (4 + 8) / 2 =
    // 6 and (0 + 6) / 2 = 3.
    EXPECT_NEAR(skeleton.bones[1].rotation, 30, kNear);
    EXPECT_NEAR(skeleton.bones[1].x, 6, kNear);
    EXPECT_NEAR(skeleton.bones[1].y, 3, kNear);
    state.Update(0.3f);  // the fade is over
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);
    // Update only moves the times on; the bones keep the blended pose until Apply runs again.
    state.Apply(skeleton);
    EXPECT_NEAR(skeleton.bones[1].rotation, 50, kNear);
    // Without a mix the new animation takes over at once.
    state.SetAnimation(0, l.data->FindAnimation("left"), true);
    // This goes from "right" to "left", the direction for which no mix was set.
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);
    // Track index 256 is refused with a null entry, so a caller with an unchecked index must test
    // the result.
    EXPECT_EQ(state.SetAnimation(256, l.data->FindAnimation("left"), true), nullptr);
}

TEST(SkeletonRuntime, EventsFireOncePerPassForwardOnly) {
    Loaded arm = Arm();
    ASSERT_NE(arm.data, nullptr) << arm.error;
    AnimationStateData mixes(arm.data.get());
    AnimationState state(&mixes);
    // Being static, the list can be used by the listener without a capture. It also outlives the
    // test body, hence the clear before use.
    static std::vector<std::pair<int, std::string>> seen;
    seen.clear();
    state.listener = [](AnimationState*, int type, int track, const Event* e) {
        EXPECT_EQ(type, kEventFired);
        // Records the track and "name:int:string". The string comes from the key if it carries its
        // own, otherwise from the event's definition.
        seen.emplace_back(track, e->data->name + ":" + std::to_string(e->intValue) + ":" +
                                     (e->hasString ? e->stringValue : e->data->stringValue));
    };
    state.SetAnimation(0, arm.data->FindAnimation("raise"), true);
    state.Update(0.4f);
    state.DispatchEvents();
    EXPECT_TRUE(seen.empty());
    state.Update(0.2f);  // passes 0.5
    EXPECT_TRUE(seen.empty());  // queued until dispatched
    state.DispatchEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, "hit:7:bang");
    state.Update(-0.3f);  // back over 0.5: nothing
    state.Update(0.1f);   // 0.4: nothing
    state.DispatchEvents();
    EXPECT_EQ(seen.size(), 1u);
    // 0.4 -> 1.3: across the wrap, 0.5 of the first pass only.
    state.Update(0.9f);
    // An event is not used up by firing: 0.5 was passed once before, and passing it forward again
    // after the step back counts anew.
    state.DispatchEvents();
    EXPECT_EQ(seen.size(), 2u);
    // 1.3 -> 2.25: 0.5 of the next pass once.
    state.Update(0.95f);
    state.DispatchEvents();
    EXPECT_EQ(seen.size(), 3u);
    // A step over three whole passes fires once in each.
    state.Update(3.0f);
    // 2.25 -> 5.25 passes 2.5, 3.5 and 4.5, taking the count from 3 to 6.
    state.DispatchEvents();
    EXPECT_EQ(seen.size(), 6u);
    // A non-looping track fires once and then stays at its end.
    state.ClearTrack(0);
    state.SetAnimation(1, arm.data->FindAnimation("raise"), false);
    state.Update(5.0f);
    state.Update(1.0f);
    state.DispatchEvents();
    ASSERT_EQ(seen.size(), 7u);
    // The listener receives the number of the track that fired, here 1 and no longer 0.
    EXPECT_EQ(seen.back().first, 1);
}

TEST(SkeletonRuntime, BoundsAndAttachmentVertices) {
    Loaded arm = Arm();
    ASSERT_NE(arm.data, nullptr) << arm.error;
    Skeleton skeleton(arm.data.get());
    skeleton.SetSkin(arm.data->defaultSkin);
    skeleton.SetSlotsToSetupPose();
    skeleton.x = 10;
    skeleton.y = 20;
    Bone::SetYDown(true);
    // World transforms must be current before vertices or bounds are computed, since both are
    // placed through the bones.
    skeleton.UpdateWorldTransform();
    // The upper arm's region, 40 x 10 centred at x 20 of its bone.
    float v[8];
    const auto* region = static_cast<const RegionAttachment*>(skeleton.slots[0].attachment);
    // Writes four corners as x, y pairs from index 0 with a stride of 2, filling all eight floats.
    // v[4] and v[5] are the corner diagonally opposite the first.
    region->ComputeWorldVertices(*skeleton.slots[0].bone, v, 0, 2);
    EXPECT_NEAR(v[0], 10, kNear);  // bone space's bottom-left corner: y down puts it below

    EXPECT_NEAR(v[1], 25, kNear);
    // The region reaches 20 to either side of its centre and 5 above and below: x 10 + 20 + 20 =
    // 50, y 20 - 5 = 15.
    EXPECT_NEAR(v[4], 50, kNear);
    EXPECT_NEAR(v[5], 15, kNear);
    SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    ASSERT_EQ(bounds.polygons.size(), 1u);
    EXPECT_NEAR(bounds.minX, 5, kNear);
    EXPECT_NEAR(bounds.maxX, 85, kNear);
    EXPECT_NEAR(bounds.minY, 15, kNear);
    EXPECT_NEAR(bounds.maxY, 25, kNear);
    EXPECT_TRUE(bounds.ContainsPoint(40, 20));
    EXPECT_FALSE(bounds.ContainsPoint(40, 30));
    // Both ends lie outside the box, yet the segment passes through y 15..25 at x 40. The next one
    // runs along y 0 and stays clear of it.
    EXPECT_TRUE(bounds.IntersectsSegment(40, 0, 40, 40));
    EXPECT_FALSE(bounds.IntersectsSegment(0, 0, 100, 0));
    // Along the left outline (x 5, y 15..25): apart misses, overlapping meets.
    EXPECT_FALSE(bounds.IntersectsSegment(5, 40, 5, 60));
    EXPECT_TRUE(bounds.IntersectsSegment(5, 20, 5, 60));
}

TEST(SkeletonRuntime, ClippingCutsTrianglesToThePolygon) {
    Loaded arm = Arm();
    ASSERT_NE(arm.data, nullptr) << arm.error;
    Skeleton skeleton(arm.data.get());
    Bone::SetYDown(false);
    // The clipping polygon is placed through its slot's bone, so the transforms have to be ready
    // before ClipStart.
    skeleton.UpdateWorldTransform();
    SkeletonClipping clipper;
    const Slot& clipSlot = skeleton.slots[3];
    ASSERT_TRUE(clipper.ClipStart(clipSlot, *static_cast<const ClippingAttachment*>(clipSlot.attachment)));
    // One clipping runs at a time: a second start is refused and the first polygon stays in force.
    EXPECT_FALSE(clipper.ClipStart(clipSlot, *static_cast<const ClippingAttachment*>(clipSlot.attachment)));
    // The polygon spans x -10..80: the triangle's right end is cut off, uvs following.
    const float vertices[] = {0, 0, 100, 0, 0, 5};
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    const uint16_t triangles[] = {0, 1, 2};
    // The 3 counts indices, not triangles. The slanted side from (100, 0) to (0, 5) meets x 80 at
    // y 1, four fifths of the way to the right corner, so its uv is 0.8 * (1, 0) + 0.2 * (0, 1) =
    // (0.8, 0.2).
    clipper.ClipTriangles(vertices, triangles, 3, uvs);
    const std::vector<float> expectedVertices = {0, 0, 80, 0, 80, 1, 0, 5};
    const std::vector<float> expectedUVs = {0, 0, 0.8f, 0, 0.8f, 0.2f, 0, 1};
    // Sizes must agree before the loop, which indexes both outputs by the expected length.
    ASSERT_EQ(clipper.clippedVertices.size(), expectedVertices.size());
    for (size_t i = 0; i < expectedVertices.size(); ++i) {
        EXPECT_NEAR(clipper.clippedVertices[i], expectedVertices[i], kNear) << i;
        EXPECT_NEAR(clipper.clippedUVs[i], expectedUVs[i], kNear) << i;
    }
    // The cut leaves four corners, split as a fan from the first one into two triangles.
    EXPECT_EQ(clipper.clippedTriangles, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // A triangle wholly outside leaves nothing; the end slot ends the clipping.
    const float outside[] = {90, 0, 100, 0, 95, 5};
    // Each call replaces the earlier output, so the two triangles from before must be gone as
    // well.
    clipper.ClipTriangles(outside, triangles, 3, uvs);
    EXPECT_TRUE(clipper.clippedTriangles.empty());
    // Slot 0 is not the end slot, so the clipping carries on past it. Only the slot whose index
    // equals endSlot, 1 here, stops it.
    clipper.ClipEndSlot(skeleton.slots[0]);
    EXPECT_TRUE(clipper.IsClipping());
    clipper.ClipEndSlot(skeleton.slots[1]);  // "lower", the clip's end
    EXPECT_FALSE(clipper.IsClipping());
}
