// Skeleton data from its JSON text (docs/sprites.md gives the form). Every name that refers to
// another part (parent, bone, slot, event, region) must name one defined before; every index and
// count is checked; a fault stops the read with its place ("slots[2].bone: no bone 'arm'").
#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "sprites/skeleton/skeleton_runtime.h"

namespace skel {

namespace {

// Parses the JSON text with json-c and builds a SkeletonData from it, checking each value on the
// way. ReadSkeletonData owns the parsed tree and runs a Reader over it; the Reader fills the data
// in the order bones, slots, skins, events, animations, and resolves names through the Find
// methods at the end of the file. The small helpers fetch one typed value each and throw a Fault
// that carries the path of the bad value. ReadSkeletonData catches it, stores the text in error
// and gives back no data.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string At(const std::string& where, const char* key) {
    return where + "." + key;
}
std::string At(const std::string& where, size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// The value is borrowed from its parent, so callers must not release it. json-c holds a JSON null
// as a null pointer, so a key set to null counts as missing throughout the reader.
json_object* Member(json_object* object, const char* key) {
    json_object* value = nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

// Returns null only for an optional array that is missing, which callers treat as length 0. A
// value of another type is a fault even when the array is optional.
json_object* ArrayOf(json_object* object, const char* key, const std::string& where, bool required = false) {
    json_object* value = Member(object, key);
    if (value == nullptr) {
        if (required) throw Fault(At(where, key) + ": missing");
        return nullptr;
    }
    if (!json_object_is_type(value, json_type_array)) throw Fault(At(where, key) + ": not an array");
    return value;
}

// Whether the polygon (x, y pairs) turns one way only: every non-zero turn at a vertex has the same
// sign and the outline goes round once. The clipper cuts by each edge in turn, which only works for
// convex polygons.
bool IsConvex(const std::vector<float>& v) {
    const size_t n = v.size() / 2;
    int sign = 0;
    double turned = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n, k = (i + 2) % n;
        // Edge vectors into and out of vertex j, in double so that the differences of the floats
        // and their products lose less to rounding.
        const double ax = double(v[2 * j]) - v[2 * i], ay = double(v[2 * j + 1]) - v[2 * i + 1];
        const double bx = double(v[2 * k]) - v[2 * j], by = double(v[2 * k + 1]) - v[2 * j + 1];
        const double cross = ax * by - ay * bx;
        // Zero means the outline runs straight on, doubles back, or has a repeated point; none of
        // these sets or breaks the direction.
        if (cross != 0) {
            const int s = cross > 0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        }
        // An edge of no length has no direction, so no angle is taken from it.
        if ((ax != 0 || ay != 0) && (bx != 0 || by != 0)) turned += std::atan2(cross, ax * bx + ay * by);
    }
    // A star turns the same way at every vertex but goes round more than once.
    return std::fabs(turned) < 2 * M_PI + 1e-3;
}

// A null entry in the array fails the type test too, so callers get a real object.
json_object* ObjectAt(json_object* array, size_t i, const std::string& where) {
    json_object* value = json_object_array_get_idx(array, i);
    if (!json_object_is_type(value, json_type_object)) throw Fault(At(where, i) + ": not an object");
    return value;
}

float Number(json_object* object, const char* key, float fallback, const std::string& where) {
    json_object* value = Member(object, key);
    if (value == nullptr) return fallback;
    if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int)) {
        throw Fault(At(where, key) + ": not a number");
    }
    const double d = json_object_get_double(value);
    // The 1e30 limit lies well below the largest float, so the cast that follows cannot turn a
    // large double into infinity.
    if (!std::isfinite(d) || std::fabs(d) > 1e30) throw Fault(At(where, key) + ": not a finite number");
    return static_cast<float>(d);
}

int Integer(json_object* object, const char* key, int fallback, const std::string& where) {
    // Read through Number, so a whole value written as 3.0 is accepted while 2.5 is refused.
    const float f = Number(object, key, float(fallback), where);
    if (f != std::floor(f) || f < float(INT_MIN) || f > float(INT_MAX)) throw Fault(At(where, key) + ": not an integer");
    return static_cast<int>(f);
}

// The fallback stands in only for a missing key. A key that is present with an empty string yields
// the empty string and also satisfies `required`.
std::string Text(json_object* object, const char* key, const std::string& where, bool required, const char* fallback = "") {
    json_object* value = Member(object, key);
    if (value == nullptr) {
        if (required) throw Fault(At(where, key) + ": missing");
        return fallback;
    }
    if (!json_object_is_type(value, json_type_string)) throw Fault(At(where, key) + ": not a string");
    // Built from the stored length, so a zero character inside the JSON string does not cut the
    // text short.
    return std::string(json_object_get_string(value), size_t(json_object_get_string_len(value)));
}

// "rrggbbaa" (or "rrggbb" with alpha 1) in hexadecimal.
Color ColourOf(json_object* object, const char* key, Color fallback, const std::string& where) {
    json_object* value = Member(object, key);
    if (value == nullptr) return fallback;
    const std::string text = Text(object, key, where, true);
    if (text.size() != 8 && text.size() != 6) throw Fault(At(where, key) + ": not a colour \"rrggbbaa\"");
    // Alpha starts at 1 because the six-digit form fills only three channels.
    float channels[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < text.size() / 2; ++i) {
        int byte = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char ch = text[2 * i + k];
            const int digit = ch >= '0' && ch <= '9' ? ch - '0'
                              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
            if (digit < 0) throw Fault(At(where, key) + ": not a colour \"rrggbbaa\"");
            byte = byte * 16 + digit;
        }
        // For "ff8000" the byte values are 255, 128 and 0, so the channels become 1, about 0.502
        // and 0, with alpha left at 1.
        channels[i] = float(byte) / 255.0f;
    }
    Color c;
    c.Set(channels[0], channels[1], channels[2], channels[3]);
    return c;
}

// The key must be present, but an empty array is accepted and gives an empty vector; callers check
// the count they need.
std::vector<float> Numbers(json_object* object, const char* key, const std::string& where) {
    json_object* array = ArrayOf(object, key, where, true);
    std::vector<float> out;
    const size_t n = json_object_array_length(array);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        json_object* value = json_object_array_get_idx(array, i);
        if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int)) {
            throw Fault(At(At(where, key), i) + ": not a number");
        }
        const double d = json_object_get_double(value);
        if (!std::isfinite(d) || std::fabs(d) > 1e30) throw Fault(At(At(where, key), i) + ": not a finite number");
        out.push_back(static_cast<float>(d));
    }
    return out;
}

// Vertices: x, y pairs, at least `least` points.
std::vector<float> Vertices(json_object* object, const std::string& where, size_t least) {
    std::vector<float> v = Numbers(object, "vertices", where);
    if (v.size() % 2 != 0 || v.size() / 2 < least) {
        throw Fault(At(where, "vertices") + ": needs x, y pairs, at least " + std::to_string(least));
    }
    return v;
}

// Fills the SkeletonData it was given in place. A fault leaves that object half filled, so the
// caller has to throw it away.
class Reader {
public:
    Reader(const Atlas* atlas, SkeletonData& data) : m_atlas(atlas), m_data(data) {}

    // The order of the calls matters, since names are looked up among what has been read so far:
    // slots name bones, attachments name slots, and animations name bones, slots and events.
    void Read(json_object* root) {
        if (!json_object_is_type(root, json_type_object)) throw Fault("the skeleton is not a JSON object");
        ReadBones(root);
        ReadSlots(root);
        ReadSkins(root);
        ReadEvents(root);
        ReadAnimations(root);
    }

private:
    void ReadBones(json_object* root) {
        json_object* bones = ArrayOf(root, "bones", "skeleton", true);
        const size_t n = json_object_array_length(bones);
        if (n == 0) throw Fault("skeleton.bones: a skeleton needs a root bone");
        for (size_t i = 0; i < n; ++i) {
            const std::string where = At("bones", i);
            json_object* b = ObjectAt(bones, i, "bones");
            BoneData bone;
            // Index and position in the vector must stay equal, because FindBone uses the index as
            // a subscript. Each pass adds exactly one bone or throws, which keeps them in step.
            bone.index = static_cast<int>(i);
            bone.name = Text(b, "name", where, true);
            if (m_data.FindBoneIndex(bone.name) >= 0) throw Fault(At(where, "name") + ": bone '" + bone.name + "' twice");
            const std::string parent = Text(b, "parent", where, false);
            if (i == 0 && !parent.empty()) throw Fault(At(where, "parent") + ": the first bone is the root");
            if (i > 0) {
                if (parent.empty()) throw Fault(At(where, "parent") + ": missing (only the first bone is a root)");
                // The bone itself has not been added yet, so it cannot be its own parent. The
                // parent's index is therefore always lower than the child's, which rules out
                // cycles: bones[2] can only have parent 0 or 1.
                bone.parent = m_data.FindBoneIndex(parent);
                if (bone.parent < 0) throw Fault(At(where, "parent") + ": no earlier bone '" + parent + "'");
            }
            bone.length = Number(b, "length", 0, where);
            bone.x = Number(b, "x", 0, where);
            bone.y = Number(b, "y", 0, where);
            bone.rotation = Number(b, "rotation", 0, where);
            // Scales default to 1 and the other numbers to 0, so a bone with only a name and a
            // parent gets no offset, turn or change of size.
            bone.scaleX = Number(b, "scaleX", 1, where);
            bone.scaleY = Number(b, "scaleY", 1, where);
            bone.shearX = Number(b, "shearX", 0, where);
            bone.shearY = Number(b, "shearY", 0, where);
            bone.transformMode = Integer(b, "transform", 0, where);
            if (bone.transformMode != 0) throw Fault(At(where, "transform") + ": only mode 0 is supported");
            m_data.bones.push_back(std::move(bone));
        }
    }

    void ReadSlots(json_object* root) {
        json_object* slots = ArrayOf(root, "slots", "skeleton");
        const size_t n = slots != nullptr ? json_object_array_length(slots) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string where = At("slots", i);
            json_object* s = ObjectAt(slots, i, "slots");
            SlotData slot;
            slot.index = static_cast<int>(i);
            slot.name = Text(s, "name", where, true);
            // Names must be unique because other parts refer to slots by name and FindSlotIndex
            // returns the first match.
            if (m_data.FindSlotIndex(slot.name) >= 0) throw Fault(At(where, "name") + ": slot '" + slot.name + "' twice");
            const std::string bone = Text(s, "bone", where, true);
            slot.bone = m_data.FindBoneIndex(bone);
            if (slot.bone < 0) throw Fault(At(where, "bone") + ": no bone '" + bone + "'");
            slot.color = ColourOf(s, "color", Color{}, where);
            // Records whether the key was given at all; the fallback black below could not be told
            // from a black written in the text.
            slot.hasDark = Member(s, "dark") != nullptr;
            slot.dark = ColourOf(s, "dark", Color{0, 0, 0, 1}, where);
            // Kept as plain text and not checked here, as the skins that hold the attachments are
            // read later.
            slot.attachmentName = Text(s, "attachment", where, false);
            slot.blendMode = Integer(s, "blend", 0, where);
            if (slot.blendMode < 0 || slot.blendMode > 3) throw Fault(At(where, "blend") + ": not 0 to 3");
            m_data.slots.push_back(std::move(slot));
        }
    }

    // Without an atlas every lookup fails, so a skeleton with region or mesh attachments needs
    // one, while bounding boxes and clipping polygons do not. The pointer returned refers into the
    // atlas, which must outlive the skeleton data.
    const AtlasRegion* Region(const std::string& path, const std::string& where) {
        const AtlasRegion* region = m_atlas != nullptr ? m_atlas->FindRegion(path) : nullptr;
        if (region == nullptr) throw Fault(At(where, "path") + ": no atlas region '" + path + "'");
        return region;
    }

    // Builds one attachment according to its type, "region" when none is given. Each branch
    // returns a finished object or throws, so a skin never receives a partly read attachment.
    std::shared_ptr<Attachment> ReadAttachment(json_object* a, const std::string& name, const std::string& where) {
        const std::string type = Text(a, "type", where, false, "region");
        if (type == "region") {
            auto region = std::make_shared<RegionAttachment>(name);
            // The path defaults to the attachment's own name, so it need only be written when the
            // atlas uses another name.
            region->path = Text(a, "path", where, false, name.c_str());
            region->region = Region(region->path, where);
            region->x = Number(a, "x", 0, where);
            region->y = Number(a, "y", 0, where);
            region->rotation = Number(a, "rotation", 0, where);
            region->scaleX = Number(a, "scaleX", 1, where);
            region->scaleY = Number(a, "scaleY", 1, where);
            // The region must be resolved before this point, since its pixel size is the default:
            // a 64 by 32 region without sizes in the JSON gives width 64 and height 32.
            region->width = Number(a, "width", float(region->region->width), where);
            region->height = Number(a, "height", float(region->region->height), where);
            region->color = ColourOf(a, "color", Color{}, where);
            // Called last, after position, rotation, scale and size have been set.
            region->UpdateOffset();
            return region;
        }
        if (type == "mesh") {
            auto mesh = std::make_shared<MeshAttachment>(name);
            mesh->path = Text(a, "path", where, false, name.c_str());
            mesh->region = Region(mesh->path, where);
            mesh->vertices = Vertices(a, where, 3);
            mesh->regionUVs = Numbers(a, "uvs", where);
            // Both lists hold two numbers per vertex, so equal lengths mean that each vertex has
            // its texture pair.
            if (mesh->regionUVs.size() != mesh->vertices.size()) throw Fault(At(where, "uvs") + ": one pair per vertex");
            // Triangle indices are stored in 16 bits. With 65535 vertices the highest index is
            // 65534, which fits.
            if (mesh->vertices.size() / 2 > 65535) throw Fault(At(where, "vertices") + ": more than 65535");
            const std::vector<float> triangles = Numbers(a, "triangles", where);
            if (triangles.empty() || triangles.size() % 3 != 0) throw Fault(At(where, "triangles") + ": needs index triples");
            for (size_t k = 0; k < triangles.size(); ++k) {
                const float t = triangles[k];
                // Numbers returns floats, so each index must be shown to be whole and in range
                // before the cast. With four vertices, 3 is accepted and 4 is refused. Indices
                // this small are exact in a float.
                if (t < 0 || t != std::floor(t) || t >= float(mesh->vertices.size() / 2)) {
                    throw Fault(At(At(where, "triangles"), k) + ": no such vertex");
                }
                mesh->triangles.push_back(static_cast<uint16_t>(t));
            }
            mesh->color = ColourOf(a, "color", Color{}, where);
            mesh->UpdateUVs();
            return mesh;
        }
        if (type == "boundingbox") {
            auto box = std::make_shared<BoundingBoxAttachment>(name);
            box->vertices = Vertices(a, where, 3);
            return box;
        }
        if (type == "clipping") {
            auto clip = std::make_shared<ClippingAttachment>(name);
            clip->vertices = Vertices(a, where, 3);
            // Checked while loading because ClipTriangles does no such test of its own. Either
            // winding passes, as ClipStart reverses the polygon where needed.
            if (!IsConvex(clip->vertices)) throw Fault(At(where, "vertices") + ": the clipping polygon is not convex");
            const std::string end = Text(a, "end", where, false);
            // Without an end name, endSlot keeps the value it was constructed with.
            if (!end.empty()) {
                clip->endSlot = m_data.FindSlotIndex(end);
                if (clip->endSlot < 0) throw Fault(At(where, "end") + ": no slot '" + end + "'");
            }
            return clip;
        }
        throw Fault(At(where, "type") + ": unknown attachment type '" + type + "'");
    }

    void ReadSkins(json_object* root) {
        json_object* skins = ArrayOf(root, "skins", "skeleton");
        const size_t n = skins != nullptr ? json_object_array_length(skins) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string where = At("skins", i);
            json_object* s = ObjectAt(skins, i, "skins");
            auto skin = std::make_unique<Skin>(Text(s, "name", where, true));
            if (m_data.FindSkin(skin->name) != nullptr) throw Fault(At(where, "name") + ": skin '" + skin->name + "' twice");
            json_object* attachments = ArrayOf(s, "attachments", where);
            const size_t count = attachments != nullptr ? json_object_array_length(attachments) : 0;
            for (size_t k = 0; k < count; ++k) {
                const std::string at = At(At(where, "attachments"), k);
                json_object* a = ObjectAt(attachments, k, At(where, "attachments"));
                const std::string slotName = Text(a, "slot", at, true);
                const int slot = m_data.FindSlotIndex(slotName);
                if (slot < 0) throw Fault(At(at, "slot") + ": no slot '" + slotName + "'");
                const std::string name = Text(a, "name", at, true);
                // The slot is resolved first, so the skin files the attachment under the slot's
                // index and the attachment's name.
                skin->SetAttachment(slot, name, ReadAttachment(a, name, at));
            }
            // Taken before the move on the next line. Moving the unique_ptr does not move the
            // Skin, so the pointer stays good for as long as the skins vector holds it. If no skin
            // is called "default", defaultSkin is not set here.
            if (skin->name == "default") m_data.defaultSkin = skin.get();
            m_data.skins.push_back(std::move(skin));
        }
    }

    void ReadEvents(json_object* root) {
        json_object* events = ArrayOf(root, "events", "skeleton");
        const size_t n = events != nullptr ? json_object_array_length(events) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string where = At("events", i);
            json_object* e = ObjectAt(events, i, "events");
            // Each event is allocated on its own, so the pointers that animation keys keep to it
            // stay valid as the vector grows.
            auto event = std::make_unique<EventData>();
            event->name = Text(e, "name", where, true);
            if (m_data.FindEvent(event->name) != nullptr) throw Fault(At(where, "name") + ": event '" + event->name + "' twice");
            // These values also serve as defaults: a key in an event timeline that leaves out int
            // or float takes them from here.
            event->intValue = Integer(e, "int", 0, where);
            event->floatValue = Number(e, "float", 0, where);
            event->stringValue = Text(e, "string", where, false);
            m_data.events.push_back(std::move(event));
        }
    }

    // Keys of one timeline: ascending finite times from 0 on; `fill` reads one key's values.
    template <typename Fill>
    Timeline Keys(json_object* owner, const char* key, TimelineType type, int target, const std::string& where,
                  Fill fill) {
        Timeline timeline;
        timeline.type = type;
        timeline.target = target;
        json_object* keys = ArrayOf(owner, key, where, true);
        const size_t n = json_object_array_length(keys);
        // A timeline has at least one key, which ReadAnimations relies on when it takes the last
        // time of each one.
        if (n == 0) throw Fault(At(where, key) + ": no keys");
        for (size_t i = 0; i < n; ++i) {
            const std::string at = At(At(where, key), i);
            json_object* k = ObjectAt(keys, i, At(where, key));
            const float time = Number(k, "time", 0, at);
            // Equal times are allowed: 0, 0.5, 0.5 passes and 0.5, 0.4 does not. A key without a
            // time counts as 0, so it only fits while the earlier keys are at 0 as well.
            if (time < 0 || (!timeline.times.empty() && time < timeline.times.back())) {
                throw Fault(At(at, "time") + ": times must not be negative or go back");
            }
            timeline.times.push_back(time);
            json_object* stepped = Member(k, "stepped");
            // One flag per key, so times and stepped have the same length. json-c converts other
            // types to a boolean here, so the number 1 counts as true.
            timeline.stepped.push_back(stepped != nullptr && json_object_get_boolean(stepped) ? 1 : 0);
            // Runs after the time and the flag have been added, because some fills read
            // times.back() or overwrite stepped.back() for the current key.
            fill(timeline, k, at);
        }
        return timeline;
    }

    void ReadAnimations(json_object* root) {
        json_object* animations = ArrayOf(root, "animations", "skeleton");
        const size_t n = animations != nullptr ? json_object_array_length(animations) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string where = At("animations", i);
            json_object* a = ObjectAt(animations, i, "animations");
            auto animation = std::make_unique<Animation>();
            animation->name = Text(a, "name", where, true);
            if (m_data.FindAnimation(animation->name) != nullptr) {
                throw Fault(At(where, "name") + ": animation '" + animation->name + "' twice");
            }
            ReadBoneTimelines(a, where, *animation);
            ReadSlotTimelines(a, where, *animation);
            ReadEventTimeline(a, where, *animation);
            // Times never go back, so the last one is a timeline's latest. Timelines ending at 0.8
            // and 1.2 make the duration at least 1.2. This must follow the three readers above,
            // which add the timelines.
            for (const Timeline& t : animation->timelines) animation->duration = std::max(animation->duration, t.times.back());
            m_data.animations.push_back(std::move(animation));
        }
    }

    void ReadBoneTimelines(json_object* a, const std::string& where, Animation& animation) {
        json_object* bones = ArrayOf(a, "bones", where);
        const size_t n = bones != nullptr ? json_object_array_length(bones) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string at = At(At(where, "bones"), i);
            json_object* b = ObjectAt(bones, i, At(where, "bones"));
            const std::string name = Text(b, "bone", at, true);
            const int bone = m_data.FindBoneIndex(name);
            if (bone < 0) throw Fault(At(at, "bone") + ": no bone '" + name + "'");
            // Tested first because Keys treats its array as required; here a bone may have just
            // some of the three timelines.
            if (Member(b, "rotate") != nullptr) {
                animation.timelines.push_back(Keys(b, "rotate", TimelineType::Rotate, bone, at,
                                                   [](Timeline& t, json_object* k, const std::string& w) {
                                                       // One number per key, so key i has its value at
                                                       // values[i].
                                                       t.values.push_back(Number(k, "value", 0, w));
                                                   }));
            }
            if (Member(b, "translate") != nullptr) {
                animation.timelines.push_back(Keys(b, "translate", TimelineType::Translate, bone, at,
                                                   [](Timeline& t, json_object* k, const std::string& w) {
                                                       // Two numbers per key: key i has its x at values[2 *
                                                       // i] and its y right after it.
                                                       t.values.push_back(Number(k, "x", 0, w));
                                                       t.values.push_back(Number(k, "y", 0, w));
                                                   }));
            }
            if (Member(b, "scale") != nullptr) {
                animation.timelines.push_back(Keys(b, "scale", TimelineType::Scale, bone, at,
                                                   [](Timeline& t, json_object* k, const std::string& w) {
                                                       // A missing axis means 1, no change of size, where a
                                                       // missing translation axis means 0.
                                                       t.values.push_back(Number(k, "x", 1, w));
                                                       t.values.push_back(Number(k, "y", 1, w));
                                                   }));
            }
        }
    }

    void ReadSlotTimelines(json_object* a, const std::string& where, Animation& animation) {
        json_object* slots = ArrayOf(a, "slots", where);
        const size_t n = slots != nullptr ? json_object_array_length(slots) : 0;
        for (size_t i = 0; i < n; ++i) {
            const std::string at = At(At(where, "slots"), i);
            json_object* s = ObjectAt(slots, i, At(where, "slots"));
            const std::string name = Text(s, "slot", at, true);
            const int slot = m_data.FindSlotIndex(name);
            if (slot < 0) throw Fault(At(at, "slot") + ": no slot '" + name + "'");
            if (Member(s, "attachment") != nullptr) {
                animation.timelines.push_back(Keys(s, "attachment", TimelineType::Attachment, slot, at,
                                                   [](Timeline& t, json_object* k, const std::string& w) {
                                                       // The names go in their own list, one per key, and
                                                       // values stays empty. A key without a name stores an
                                                       // empty string, which keeps the list in step with
                                                       // times.
                                                       t.names.push_back(Text(k, "name", w, false));
                                                       // There is nothing between two names to blend, so
                                                       // the key is stepped whatever the JSON says.
                                                       t.stepped.back() = 1;
                                                   }));
            }
            if (Member(s, "color") != nullptr) {
                animation.timelines.push_back(Keys(s, "color", TimelineType::Color, slot, at,
                                                   [](Timeline& t, json_object* k, const std::string& w) {
                                                       const Color c = ColourOf(k, "color", Color{}, w);
                                                       // Four numbers per key, so the colour of key i
                                                       // starts at values[4 * i].
                                                       t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
                                                   }));
            }
        }
    }

    void ReadEventTimeline(json_object* a, const std::string& where, Animation& animation) {
        // Returns early because Keys would report a missing array as a fault, and an animation
        // need not have events.
        if (Member(a, "events") == nullptr) return;
        animation.timelines.push_back(
            Keys(a, "events", TimelineType::Event, 0, where, [this](Timeline& t, json_object* k, const std::string& w) {
                const std::string name = Text(k, "name", w, true);
                const EventData* data = m_data.FindEvent(name);
                if (data == nullptr) throw Fault(At(w, "name") + ": no event '" + name + "'");
                Event event;
                event.data = data;
                // Keys has just added this key's time, so the last entry is the event's own time.
                event.time = t.times.back();
                event.intValue = Integer(k, "int", data->intValue, w);
                event.floatValue = Number(k, "float", data->floatValue, w);
                // Tells a key that gives an empty string from one that gives none. Unlike int and
                // float, the string is not filled in from the event's data, so hasString must be
                // consulted before stringValue is used.
                event.hasString = Member(k, "string") != nullptr;
                event.stringValue = Text(k, "string", w, false);
                t.events.push_back(std::move(event));
                t.stepped.back() = 1;
            }));
    }

    // May be null; Region then reports each path as not found.
    const Atlas* m_atlas;
    SkeletonData& m_data;
};

}  // namespace

// Returns the finished data, or null with the reason in error. The member error is cleared at the
// start, so it is empty after a successful read.
std::unique_ptr<SkeletonData> SkeletonJson::ReadSkeletonData(const char* text, size_t length) {
    error.clear();
    // The length is checked against INT_MAX because json-c takes it as an int in the cast below.
    if (text == nullptr || length == 0 || length > size_t(INT_MAX)) {
        error = "no skeleton text";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    const json_tokener_error status = json_tokener_get_error(tokener);
    // Text that breaks off in the middle is caught here too: the parser then reports that it wants
    // more input, which is not success.
    if (root == nullptr || status != json_tokener_success) {
        // The message is put together before the tokener is freed, since the byte position is read
        // from it.
        error = std::string("skeleton JSON: ") + json_tokener_error_desc(status) + " at byte " +
                std::to_string(json_tokener_get_parse_end(tokener));
        if (root != nullptr) json_object_put(root);
        json_tokener_free(tokener);
        return nullptr;
    }
    // The tree has its own reference and does not need the tokener any more.
    json_tokener_free(tokener);
    auto data = std::make_unique<SkeletonData>();
    try {
        Reader(m_atlas, *data).Read(root);
    } catch (const Fault& fault) {
        error = fault.what();
        // Discards whatever the Reader had filled in before the fault, so a caller never sees half
        // a skeleton.
        data.reset();
    }
    // Reached both after a good read and after a fault. The data keeps std::string copies and
    // numbers rather than pointers into the tree, so the tree can go.
    json_object_put(root);
    return data;
}

// ---------------------------------------------------------------- lookups

const BoneData* SkeletonData::FindBone(const std::string& name) const {
    const int index = FindBoneIndex(name);
    return index >= 0 ? &bones[size_t(index)] : nullptr;
}

// Compares names in order and returns -1 when none fits. The Reader calls this while the vector is
// still growing, so it finds only the bones read so far; both the check for repeated names and the
// demand for an earlier parent rest on that.
int SkeletonData::FindBoneIndex(const std::string& name) const {
    for (const BoneData& bone : bones) {
        if (bone.name == name) return bone.index;
    }
    return -1;
}

// Gives the slot's stored index, which the Reader sets to its position in the list, or -1 for an
// unknown name.
int SkeletonData::FindSlotIndex(const std::string& name) const {
    for (const SlotData& slot : slots) {
        if (slot.name == name) return slot.index;
    }
    return -1;
}

// Null when no skin has the name. The Skin is owned by this object, so the pointer must not be
// used after it is destroyed.
const Skin* SkeletonData::FindSkin(const std::string& name) const {
    for (const auto& skin : skins) {
        if (skin->name == name) return skin.get();
    }
    return nullptr;
}

// The Reader also calls this before it adds an animation, and takes any result but null as a
// repeated name.
const Animation* SkeletonData::FindAnimation(const std::string& name) const {
    for (const auto& animation : animations) {
        if (animation->name == name) return animation.get();
    }
    return nullptr;
}

// The pointer returned is what each Event in a timeline keeps as its data, so those events depend
// on this object staying alive.
const EventData* SkeletonData::FindEvent(const std::string& name) const {
    for (const auto& event : events) {
        if (event->name == name) return event.get();
    }
    return nullptr;
}

}  // namespace skel
