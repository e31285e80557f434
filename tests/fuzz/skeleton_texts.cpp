// Fuzzes the skeleton runtime's readers: the input is an atlas text, a zero byte and a skeleton JSON
// text (without the zero byte, the test arm's atlas and the input as JSON). Whatever reads is then
// posed: every skin, every animation applied at several times with events and mixes, world
// transforms and bounds, so an index the readers let through cannot reach past its table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skeleton_records.h"
#include "sprites/skeleton/skeleton_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    static const std::string armAtlas = gamedata::ArmSkeleton().atlas;
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    std::string atlasText = armAtlas, json(text, size);
    if (zero != nullptr) {
        const size_t at = size_t(static_cast<const uint8_t*>(zero) - data);
        atlasText.assign(text, at);
        json.assign(text + at + 1, size - at - 1);
    }
    std::string error;
    std::unique_ptr<skel::Atlas> atlas = skel::Atlas::Create(atlasText.data(), atlasText.size(), "", &error);
    if (atlas == nullptr) return 0;
    for (const auto& region : atlas->regions) {
        if (!std::isfinite(region->u) || !std::isfinite(region->v2)) {
            std::fprintf(stderr, "fuzz_skeleton_texts: a region's coordinates are not finite\n");
            std::abort();
        }
    }
    skel::SkeletonJson reader(atlas.get());
    std::unique_ptr<skel::SkeletonData> skeletonData = reader.ReadSkeletonData(json.data(), json.size());
    if (skeletonData == nullptr) return 0;
    skel::Skeleton skeleton(skeletonData.get());
    skel::AnimationStateData mixes(skeletonData.get());
    skel::AnimationState state(&mixes);
    state.listener = [](skel::AnimationState*, int, int, const skel::Event*) {};
    skel::SkeletonBounds bounds;
    skel::Bone::SetYDown(true);
    for (const auto& skin : skeletonData->skins) {
        skeleton.SetSkin(skin.get());
        skeleton.SetSlotsToSetupPose();
        for (const auto& animation : skeletonData->animations) {
            if (!skeletonData->animations.empty()) mixes.SetMix(skeletonData->animations.front().get(), animation.get(), 0.25f);
            state.SetAnimation(0, animation.get(), true);
            for (float step : {0.0f, 0.1f, 0.7f, -0.3f, 2.5f}) {
                state.Update(step);
                state.Apply(skeleton);
                state.DispatchEvents();
                skeleton.UpdateWorldTransform();
                bounds.Update(skeleton, true);
                bounds.ContainsPoint(1, 2);
            }
        }
    }
    return 0;
}
