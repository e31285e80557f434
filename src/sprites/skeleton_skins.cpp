// Skins, attachments (with custom ones made from sprite frames), slot colours and bones of skeleton
// instances; and the size of a skeleton measured from its attachments.
#include <cfloat>
#include <cmath>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"

namespace {

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The caller owns the returned value and has to pass it to RValue_Release, as
// SkeletonMap_ReadFloat does with its key.
RValue Text(const std::string& text) {
    RValue v;
    RValue_FromText(v, text.c_str());
    return v;
}

void PutReal(CDS_Map* map, const char* key, double value) {
    map->AddRealOrString(key, value, nullptr);
}

}  // namespace

// ------------------------------------------------------------------ skins

void CSkeletonInstance::ReleaseSkinObject() {
    if (skinObject == nullptr) return;
    // The skeleton lets go of the skin before the reference is dropped. After the last reference
    // the object is no longer a root and the collector may free the skin, which would leave the
    // skeleton pointing at freed memory.
    if (skeleton != nullptr) skeleton->SetSkin(nullptr);
    skinObject->ReleaseReference();
    skinObject = nullptr;
}

void CSkeletonInstance::SetSkin(const char* name) {
    if (skeleton == nullptr) return;
    // Done before the names are compared, so a script skin that happens to share the wanted name
    // is still replaced by the sprite's own.
    ReleaseSkinObject();
    std::string wanted;
    if (name != nullptr) {
        wanted = name;
    } else {
        // Asked for the default when there is none with a name, the method stops here; a script
        // skin has been let go by then.
        if (skeletonData->defaultSkin == nullptr || skeletonData->defaultSkin->name.empty()) return;
        wanted = skeletonData->defaultSkin->name;
    }
    // Setting the skin already shown changes nothing, which keeps the slots as scripts have
    // arranged them.
    if (skeleton->skin != nullptr && skeleton->skin->name == wanted) return;
    // A real change resets the slots to their setup pose, so attachments chosen for the old skin
    // do not linger. A name that is not found leaves the slots alone.
    if (skeleton->SetSkinByName(wanted)) skeleton->SetSlotsToSetupPose();
}

void CSkeletonInstance::SetSkinObject(CSkeletonSkin* object) {
    if (skeleton == nullptr || object == nullptr || object->skin == nullptr) return;
    // The same skin again is no change: the slots are not reset and no second reference is taken.
    if (object->skin.get() == skeleton->skin) return;
    object->AddReference();  // before the release, in case it is the held one
    ReleaseSkinObject();
    skinObject = object;
    skeleton->SetSkin(object->skin.get());
    skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const {
    return skeleton != nullptr && skeleton->skin != nullptr ? skeleton->skin->name : std::string();
}

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* names, int count) {
    // The named skins are merged into a new skin, so the sprite's skins stay as they are. Names
    // that are not found are reported and skipped, and a count of 0 gives an empty skin.
    auto skin = std::make_unique<skel::Skin>(OrEmpty(name));
    for (int i = 0; i < count; ++i) {
        const skel::Skin* found = skeletonData != nullptr ? skeletonData->FindSkin(OrEmpty(names[i])) : nullptr;
        if (found == nullptr) {
            DebugConsole().Output("Skin %s not found in skeleton\n", OrEmpty(names[i]));
            continue;
        }
        skin->AddSkin(*found);
    }
    // The object starts with no references and so is not yet a root. It becomes one when
    // SetSkinObject puts it on a skeleton.
    return new CSkeletonSkin(std::move(skin), spriteData);
}

// ------------------------------------------------------------------ attachments

void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment, bool customOnly) {
    if (skeleton == nullptr) {
        DebugConsole().Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                              OrEmpty(attachment), OrEmpty(slotName));
        return;
    }
    // A skin is required even when only custom attachments are to be searched.
    if (skeleton->skin == nullptr) {
        DebugConsole().Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                              OrEmpty(attachment), OrEmpty(slotName));
        return;
    }
    const int index = skeleton->FindSlotIndex(OrEmpty(slotName));
    if (index < 0) return;
    skel::Slot& slot = skeleton->slots[size_t(index)];
    // A null name empties the slot. A name that is not found anywhere, by contrast, leaves the
    // slot showing what it did.
    if (attachment == nullptr) {
        slot.SetAttachment(nullptr);
        return;
    }
    if (!customOnly) {
        // The current skin is asked first, then the sprite's other skins in their stored order,
        // and custom attachments last. A skin's attachment therefore hides a custom one of the
        // same name unless customOnly is set.
        skel::Attachment* found = skeleton->skin->GetAttachment(index, attachment);
        for (size_t i = 0; found == nullptr && i < skeletonData->skins.size(); ++i) {
            const skel::Skin* skin = skeletonData->skins[i].get();
            // Skips the skin already searched. When the current skin is a script object's, it is
            // not in this list, so all of the sprite's skins are tried.
            if (skin != skeleton->skin) found = skin->GetAttachment(index, attachment);
        }
        if (found != nullptr) {
            slot.SetAttachment(found);
            return;
        }
    }
    for (const auto& custom : customAttachments) {
        if (custom->name == attachment) {
            slot.SetAttachment(custom.get());
            return;
        }
    }
}

const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* name, bool customOnly) const {
    // What comes back on success is the caller's own pointer, not a stored name, so it lives just
    // as long as the caller's string.
    if (name == nullptr) return nullptr;
    if (!customOnly && skeletonData != nullptr) {
        const int index = skeletonData->FindSlotIndex(OrEmpty(slotName));
        for (const auto& skin : skeletonData->skins) {
            if (skin->GetAttachment(index, name) != nullptr) return name;
        }
    }
    // Custom attachments belong to no slot, so they match by name whatever slot was asked for.
    for (const auto& custom : customAttachments) {
        if (custom->name == name) return name;
    }
    return nullptr;
}

std::string CSkeletonInstance::GetSlotAttachmentName(const char* slotName) const {
    if (skeleton == nullptr) return {};
    const int index = skeleton->FindSlotIndex(OrEmpty(slotName));
    // A missing slot and a slot that shows nothing both give an empty name; the caller cannot tell
    // them apart.
    if (index < 0) return {};
    const skel::Attachment* a = skeleton->slots[size_t(index)].attachment;
    return a != nullptr ? a->name : std::string();
}

void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, CSprite* sprite, int frameIndex, float x, float y,
                                                   float xScale, float yScale, float rotation, uint32_t colour,
                                                   float alpha, bool replace) {
    if (sprite == nullptr) return;
    if (sprite->entries == nullptr || sprite->frameCount <= 0 || sprite->kind != kSpriteBitmap) {
        DebugConsole().Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmpty(sprite->name));
        return;
    }
    const int count = sprite->frameCount;
    // Wraps the index into range in both directions. With 4 frames, 5 becomes 1, and -1 becomes
    // (-1 + 4) % 4, which is 3; the second remainder brings a sum of 4 or more back into range.
    const TexturePageEntry* entry = sprite->entries[((frameIndex % count) + count) % count];
    if (entry == nullptr) {
        DebugConsole().Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", OrEmpty(sprite->name));
        return;
    }
    const TextureRecord* texture = GR_Texture_GetLoaded(entry->texture);
    // Texture coordinates are the entry's pixels times the size of a texel: x 64 and width 32 on a
    // texture 256 wide give 0.25 and 0.375. A texture that is not loaded leaves all four at 0.
    const float tw = texture != nullptr ? texture->texelWidth : 0.0f, th = texture != nullptr ? texture->texelHeight : 0.0f;
    const float left = entry->x * tw, top = entry->y * th;
    const float right = (entry->x + entry->w) * tw, bottom = (entry->y + entry->h) * th;
    // Only a warning: the attachment is still made, with the cropped width and height.
    if (entry->w != entry->original_width || entry->h != entry->original_height) {
        DebugConsole().Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              OrEmpty(sprite->name));
    }
    skel::Color c;
    // Red is in the lowest byte, then green, then blue, so 0x0000FF is pure red. The top byte is
    // ignored because alpha comes as its own argument.
    c.Set(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float((colour >> 16) & 0xFF) / 255.0f,
          alpha);
    // The entry's offsets are taken off the position before the attachment is placed.
    AddCustomAttachment(name, OrEmpty(sprite->name), entry->texture, entry->w, entry->h, left, top, right, bottom,
                        x - entry->x_offset, y - entry->y_offset, xScale, yScale, rotation, c, replace);
}

void CSkeletonInstance::AddCustomAttachment(const char* name, const char* pageName, int32_t texture, int width,
                                            int height, float left, float top, float right, float bottom, float x,
                                            float y, float xScale, float yScale, float rotation,
                                            const skel::Color& colour, bool replace) {
    const std::string attachmentName = OrEmpty(name);
    // An index equal to the size stands for no attachment of that name; the test for it is
    // repeated further down to choose between replacing and appending.
    size_t at = customAttachments.size();
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        if (customAttachments[i]->name == attachmentName) {
            at = i;
            break;
        }
    }
    // Refused before anything is allocated, so there is nothing to undo. This check also keeps the
    // names in the list unique.
    if (at < customAttachments.size() && !replace) {
        Error_Raise("Custom attachment with name '%s' already exists", attachmentName.c_str());
        return;
    }
    // A one-page atlas on the borrowed texture, holding one region with the given coordinates.
    const TextureRecord* loaded = GR_Texture_GetLoaded(texture);
    // The page carries this record as its texture, and the atlas holding it goes through
    // Spine_DisposeAtlas when the attachment is replaced, destroyed or its instance ends.
    auto* record = new SpineAtlasPageTexture;
    record->textureId = texture;
    record->borrowed = true;
    auto atlas = std::make_unique<skel::Atlas>();
    skel::AtlasPage* page = atlas->AddPage(OrEmpty(pageName), loaded != nullptr ? loaded->width : 0,
                                           loaded != nullptr ? loaded->height : 0, record);
    skel::AtlasRegion* region = atlas->AddRegion(attachmentName, page, 0, 0, width, height);
    // The region is added at 0, 0 only to give it a size; its real place on the texture is written
    // here. This comes before the loader makes an attachment from the region.
    region->u = left, region->v = top, region->u2 = right, region->v2 = bottom;
    // Made through the loader; nothing is added to any skin.
    std::shared_ptr<skel::RegionAttachment> attachment =
        skel::AtlasAttachmentLoader(atlas.get()).NewRegionAttachment(attachmentName, attachmentName);
    attachment->width = float(width);
    attachment->height = float(height);
    attachment->x = x, attachment->y = y;
    attachment->scaleX = xScale, attachment->scaleY = yScale;
    attachment->rotation = rotation;
    attachment->color = colour;
    // Works out the corner offsets from the size, position, scale and rotation, so it has to
    // follow all of those assignments.
    attachment->UpdateOffset();
    if (at < customAttachments.size()) {
        // The slots move to the new attachment first, while the old one still exists to be
        // compared with. The old atlas and attachment are let go only after that.
        ReplaceAttachmentInSlots(customAttachments[at].get(), attachment.get());
        Spine_DisposeAtlas(customAtlases[at]);
        customAtlases[at] = std::move(atlas);
        customAttachments[at] = std::move(attachment);
        return;
    }
    // The two vectors run in parallel: the atlas at an index holds the region of the attachment at
    // that index. Whatever adds, replaces or removes an entry in one has to do the same in the
    // other.
    customAttachments.push_back(std::move(attachment));
    customAtlases.push_back(std::move(atlas));
}

bool CSkeletonInstance::DestroyCustomAttachment(const char* name) {
    for (size_t i = 0; i < customAttachments.size(); ++i) {
        if (customAttachments[i]->name != OrEmpty(name)) continue;
        // The slots showing it are emptied before the attachment is freed, or they would keep a
        // dangling pointer. Both vectors then lose the same index, and returning at once avoids
        // going on with shifted indices.
        ReplaceAttachmentInSlots(customAttachments[i].get(), nullptr);
        customAttachments.erase(customAttachments.begin() + long(i));
        Spine_DisposeAtlas(customAtlases[i]);
        customAtlases.erase(customAtlases.begin() + long(i));
        return true;
    }
    return false;
}

void CSkeletonInstance::ReplaceAttachmentInSlots(const skel::Attachment* oldAttachment, skel::Attachment* newAttachment) {
    if (skeleton == nullptr) return;
    for (skel::Slot& slot : skeleton->slots) {
        // Compares addresses, not names. The old attachment must not be null, because a null would
        // match every empty slot; a null new one empties the slots that match.
        if (slot.attachment == oldAttachment) slot.SetAttachment(newAttachment);
    }
}

// ------------------------------------------------------------------ slots

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
    const skel::Slot* slot = skeleton != nullptr ? skeleton->FindSlot(OrEmpty(slotName)) : nullptr;
    // A missing slot reads as fully opaque.
    return slot != nullptr ? slot->color.a : 1.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
    skel::Slot* slot = skeleton != nullptr ? skeleton->FindSlot(OrEmpty(slotName)) : nullptr;
    if (slot != nullptr) slot->color.a = alpha;
}

uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
    const skel::Slot* slot = skeleton != nullptr ? skeleton->FindSlot(OrEmpty(slotName)) : nullptr;
    // A missing slot reads as opaque white.
    if (slot == nullptr) return 0xFFFFFFFFu;
    skel::Color c = slot->color;
    // Clamps a copy, so the slot keeps its own values. Without it a channel of 1.2 would become
    // 306, and the byte mask would turn that into 50.
    c.Clamp();
    // Truncates rather than rounds: 0.5 gives 127.5, which becomes 127.
    const auto channel = [](float v) { return uint32_t(v * 255.0f) & 0xFF; };
    return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16 | 0xFF000000u;
}

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour) {
    skel::Slot* slot = skeleton != nullptr ? skeleton->FindSlot(OrEmpty(slotName)) : nullptr;
    if (slot == nullptr) return;
    // Only red, green and blue are written; the top byte of the colour is ignored and the slot's
    // alpha stays for SetSlotAlpha.
    slot->color.r = float(colour & 0xFF) / 255.0f;
    slot->color.g = float((colour >> 8) & 0xFF) / 255.0f;
    slot->color.b = float((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::ListSlotsOfInstance(CDS_List* list) const {
    if (list == nullptr || skeleton == nullptr) return;
    // Goes in the order the slots are stored, not the order they are drawn, and appends without
    // clearing the list.
    for (const skel::Slot& slot : skeleton->slots) {
        if (slot.data == nullptr) continue;
        // Each slot gets a new map. The list receives only its id as a plain number and nothing
        // here destroys the map, so that falls to whoever uses the list.
        const int32_t id = DsMap_Create();
        {
            DsMutexLock lock;
            CDS_Map* map = DsMap_Find(id);
            if (map == nullptr) continue;
            map->AddRealOrString("name", 0, slot.data->name.c_str());
            map->AddRealOrString("bone", 0, slot.bone->data->name.c_str());
            map->AddRealOrString("attachment", 0, slot.attachment != nullptr ? slot.attachment->name.c_str() : "(none)");
        }
        RValue v;
        RValue_FromReal(v, id);
        list->Add(v);
    }
}

// ------------------------------------------------------------------ bones

bool SkeletonMap_ReadFloat(CDS_Map* map, const char* key, float* out) {
    if (map == nullptr) return false;
    RValue k = Text(key);
    const MapEntry* entry = map->Find(k);
    // The key is needed only for the lookup. The entry found lies inside the map, and the bone
    // methods that call this hold the lock while it is read.
    RValue_Release(k);
    if (entry == nullptr) return false;
    const uint32_t kind = RValue_Kind(entry->value);
    // Text and other kinds count as absent. Here and for values that are not finite, out keeps
    // what it had, which lets callers pass a field directly and have it change only when the map
    // holds a usable number.
    if (kind != VALUE_REAL && kind != VALUE_INT32 && kind != VALUE_INT64 && kind != VALUE_BOOL) return false;
    const double value = RValue_GetReal(entry->value);
    if (!std::isfinite(value)) return false;
    *out = static_cast<float>(value);
    return true;
}

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t id) const {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(id);
    skel::Bone* bone = skeleton != nullptr ? skeleton->FindBone(OrEmpty(boneName)) : nullptr;
    if (map == nullptr || bone == nullptr) return false;
    // Cleared only once both the map and the bone are known, so a failed call leaves the map's
    // contents as they were.
    map->Clear();
    const skel::BoneData& d = *bone->data;
    PutReal(map, "length", d.length);
    PutReal(map, "x", d.x);
    PutReal(map, "y", d.y);
    PutReal(map, "angle", d.rotation);
    PutReal(map, "xscale", d.scaleX);
    PutReal(map, "yscale", d.scaleY);
    // The parent is stored as an index into the sprite's bones, with a negative one for a root,
    // which gets an empty name.
    map->AddRealOrString("parent", 0, d.parent >= 0 ? skeletonData->bones[size_t(d.parent)].name.c_str() : "");
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t id) {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(id);
    skel::Bone* bone = skeleton != nullptr ? skeleton->FindBone(OrEmpty(boneName)) : nullptr;
    if (map == nullptr || bone == nullptr) return false;
    // The setup data is the sprite's: every instance of it sees the change.
    auto* d = const_cast<skel::BoneData*>(bone->data);
    // Keys missing from the map leave their field unchanged. The posed bone is not touched here,
    // only its setup values.
    SkeletonMap_ReadFloat(map, "length", &d->length);
    SkeletonMap_ReadFloat(map, "x", &d->x);
    SkeletonMap_ReadFloat(map, "y", &d->y);
    SkeletonMap_ReadFloat(map, "angle", &d->rotation);
    SkeletonMap_ReadFloat(map, "xscale", &d->scaleX);
    SkeletonMap_ReadFloat(map, "yscale", &d->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t id) const {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(id);
    skel::Bone* bone = skeleton != nullptr ? skeleton->FindBone(OrEmpty(boneName)) : nullptr;
    if (map == nullptr || bone == nullptr) return false;
    map->Clear();
    PutReal(map, "x", bone->x);
    PutReal(map, "y", bone->y);
    PutReal(map, "angle", bone->rotation);
    PutReal(map, "xscale", bone->scaleX);
    PutReal(map, "yscale", bone->scaleY);
    // World values date from the last world transform and include the instance's angle and scale.
    // PoseWorld puts the root's local values back afterwards, so a root's angle leaves out the
    // instance's rotation while its world angles contain it.
    PutReal(map, "worldX", bone->worldX);
    PutReal(map, "worldY", bone->worldY);
    PutReal(map, "worldAngleX", bone->WorldRotationX());
    PutReal(map, "worldAngleY", bone->WorldRotationY());
    PutReal(map, "worldScaleX", bone->WorldScaleX());
    PutReal(map, "worldScaleY", bone->WorldScaleY());
    PutReal(map, "appliedAngle", bone->appliedRotation);
    // A root gets no parent key at all, unlike in GetBoneData, where the key is there with an
    // empty name.
    if (bone->parent != nullptr) map->AddRealOrString("parent", 0, bone->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t id) {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(id);
    skel::Bone* bone = skeleton != nullptr ? skeleton->FindBone(OrEmpty(boneName)) : nullptr;
    if (map == nullptr || bone == nullptr) return false;
    SkeletonMap_ReadFloat(map, "angle", &bone->rotation);
    SkeletonMap_ReadFloat(map, "xscale", &bone->scaleX);
    SkeletonMap_ReadFloat(map, "yscale", &bone->scaleY);
    // Start from the bone's present world position, so a map without world keys counts as not
    // having moved it.
    float wx = bone->worldX, wy = bone->worldY;
    SkeletonMap_ReadFloat(map, "worldX", &wx);
    SkeletonMap_ReadFloat(map, "worldY", &wy);
    // Tells which position the script changed. With worldX at 100 in both the bone and the map,
    // the map's x and y are used. With 120 in the map, the world position wins and its x and y are
    // ignored.
    if (std::fabs(wx - bone->worldX) < 0.01f && std::fabs(wy - bone->worldY) < 0.01f) {
        SkeletonMap_ReadFloat(map, "x", &bone->x);
        SkeletonMap_ReadFloat(map, "y", &bone->y);
    } else {
        // A bone's x and y are relative to its parent, so the parent's transform from the last
        // pose does the conversion; a root has none and goes through its own. Only the local
        // position is written, and the world values follow at the next world transform.
        const skel::Bone& through = bone->parent != nullptr ? *bone->parent : *bone;
        through.WorldToLocal(wx, wy, &bone->x, &bone->y);
    }
    return true;
}

// ------------------------------------------------------------------ measuring

namespace {

// Widens the box by every region and mesh vertex of the shown attachments (truncating the box toward
// zero after each); false when none contributed.
bool Skeleton_AttachmentBounds(skel::Skeleton& skeleton, float box[4]) {
    // Vertices are computed from the bones' world transforms, so those have to be current first.
    skeleton.UpdateWorldTransform();
    // Starts inside out, with the minimum at 2 to the power 31 and the maximum at its negative, so
    // the first vertex replaces both.
    box[0] = box[1] = 2147483648.0f;
    box[2] = box[3] = -2147483648.0f;
    bool any = false;
    std::vector<float> vertices;
    for (const skel::Slot* slot : skeleton.drawOrder) {
        const skel::Attachment* a = slot->attachment;
        if (a == nullptr) continue;
        if (a->type == skel::AttachmentType::Region) {
            vertices.resize(8);
            static_cast<const skel::RegionAttachment*>(a)->ComputeWorldVertices(*slot->bone, vertices.data(), 0, 2);
        } else if (a->type == skel::AttachmentType::Mesh) {
            const auto* mesh = static_cast<const skel::MeshAttachment*>(a);
            // Resized for each attachment, also downwards, so coordinates left from a larger one
            // before are not read again. A region takes 8 numbers, x and y for four corners.
            vertices.resize(size_t(mesh->WorldVerticesLength()));
            mesh->ComputeWorldVertices(*slot, vertices.data(), 0, 2);
        } else {
            // Other kinds, such as bounding boxes, add nothing to the size.
            continue;
        }
        for (size_t i = 0; i + 1 < vertices.size(); i += 2) {
            any = true;
            // Truncated at every step, toward zero: x values of -3.6 and then 10.7 leave a box
            // from -3 to 10, and the caller gets a width of 13.
            box[0] = std::trunc(std::min(box[0], vertices[i]));
            box[1] = std::trunc(std::min(box[1], vertices[i + 1]));
            box[2] = std::trunc(std::max(box[2], vertices[i]));
            box[3] = std::trunc(std::max(box[3], vertices[i + 1]));
        }
    }
    return any;
}

}  // namespace

bool Skeleton_MeasureSize(CSprite*, skel::Skeleton* skeleton, int32_t* width, int32_t* height) {
    if (skeleton == nullptr) return false;
    float box[4];
    bool found = Skeleton_AttachmentBounds(*skeleton, box);
    // Runs only when the current skin shows nothing, and stops at the first skin that does. The
    // skeleton is left with the last skin tried and with its slots in the setup pose, so a caller
    // that needs the earlier state has to restore it.
    for (size_t i = 0; !found && i < skeleton->data->skins.size(); ++i) {
        skeleton->SetSkin(skeleton->data->skins[i].get());
        skeleton->SetSlotsToSetupPose();
        found = Skeleton_AttachmentBounds(*skeleton, box);
    }
    if (!found) return false;
    *width = static_cast<int32_t>(box[2] - box[0] + 0.5f);
    *height = static_cast<int32_t>(box[3] - box[1] + 0.5f);
    return true;
}
