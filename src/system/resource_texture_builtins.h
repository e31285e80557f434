// The texture and texture-group built-ins of the "Resource.." group (registered by its list, only in
// game data of major version 2 and later), and the per-texture prefetch and flush they share with the
// sprite built-ins.
#pragma once

class CInstance;
struct RValue;

// Loads a texture when needed and puts it on the GPU; the texture's group, -1 when nothing was done.
int Texture_PrefetchOne(int texture);
// Takes a texture's own GPU texture off the GPU (a texture lending the fallback's is left alone).
void Texture_FlushOne(int texture);

void F_TextureIsReady(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturePrefetch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureFlush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetTextures(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetSprites(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetFonts(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetTilesets(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupUnload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupGetStatus(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturegroupSetMode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureDebugMessages(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
