// The font built-ins of the "Resource.." group: argument checks and results over the font table's
// entry points (draw/font_services.h).
#include <string>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "draw/font_services.h"
#include "sprites/sprite.h"
#include "system/resource_lists.h"

namespace {

// Returns an owned copy, with null turned into empty text. Callers convert further arguments
// before they use the text, and a later conversion can replace what the raw pointer refers to.
std::string TextArg(RValue* args, int i) {
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The body reads a.args with no check of argc, so the template number must be at least one
    // more than the highest index read. The same holds for each PaddedArgs in this file.
    PaddedArgs<1> a(argc, args);
    RValue_AssignReal(result, Font_Exists(Arg_GetInt32(a.args, 0)) ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const char* name = Font_GetName(Arg_GetInt32(a.args, 0));
    // This is ordinary text that reads <undefined>, not an undefined value, so a script must
    // compare strings to detect it.
    RValue_AssignText(result, name != nullptr ? name : "<undefined>");
}

// The face fields of a font, or the defaults of "no font".
FontFaceInfo FaceOf(int argc, RValue* args, bool* found) {
    // Only slot 0 is read, so the six getters below can share this and differ just in the field
    // they pick and the value they give for a missing font.
    PaddedArgs<1> a(argc, args);
    FontFaceInfo info;
    *found = Font_GetFaceInfo(Arg_GetInt32(a.args, 0), &info);
    return info;
}

void F_FontGetFontname(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    // A missing font and a font without a face name both give empty text.
    RValue_AssignText(result, found && info.faceName != nullptr ? info.faceName : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    // A missing font gives size 0 without raising an error.
    RValue_AssignReal(result, found ? double(info.size) : 0.0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    // A missing font answers 0, the same as a font that is not bold; font_exists tells the two
    // apart.
    RValue_AssignReal(result, found && info.bold ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    RValue_AssignReal(result, found && info.italic ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    // The missing case is -1 here, not 0, so it cannot be mistaken for a range that starts at
    // character 0.
    RValue_AssignReal(result, found ? double(info.first) : -1.0);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    bool found = false;
    const FontFaceInfo info = FaceOf(argc, args, &found);
    // Uses the same -1 as F_FontGetFirst, so either getter reveals a missing font.
    RValue_AssignReal(result, found ? double(info.last) : -1.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<6> a(argc, args);
    // Copied before the five conversions that follow, since the pointer handed to Font_AddFile has
    // to stay valid through all of them.
    const std::string file = TextArg(a.args, 0);
    const float size = Arg_GetFloat(a.args, 1);
    const bool bold = Arg_GetBool(a.args, 2);
    const bool italic = Arg_GetBool(a.args, 3);
    const int32_t first = Arg_GetInt32(a.args, 4);
    const int32_t last = Arg_GetInt32(a.args, 5);
    // The number Font_AddFile returns goes to the script as a real, with no check or error added
    // here.
    RValue_AssignReal(result, Font_AddFile(file.c_str(), size, bold, italic, first, last));
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<4> a(argc, args);
    // Set before the sprite check so that the failing path already answers -1.
    RValue_AssignReal(result, -1.0);
    const int32_t sprite = Arg_GetInt32(a.args, 0);
    // Checked before the other arguments are converted, so a bad sprite number ends the call
    // without reaching the font table.
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    const int32_t first = Arg_GetInt32(a.args, 1);
    const bool proportional = Arg_GetBool(a.args, 2);
    const int32_t separation = Arg_GetInt32(a.args, 3);
    RValue_AssignReal(result, Font_AddSprite(sprite, first, proportional, separation));
}

// Differs from F_FontAddSprite in slot 1 alone, which is text here instead of a first character
// number.
void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<4> a(argc, args);
    RValue_AssignReal(result, -1.0);
    const int32_t sprite = Arg_GetInt32(a.args, 0);
    if (!Sprite_Exists(sprite)) {
        Error_Raise("Trying to create font from non-existing sprite.");
        return;
    }
    // The string owns its text until the function ends, so the c_str pointer passed below outlives
    // the two conversions in between.
    const std::string map = TextArg(a.args, 1);
    const bool proportional = Arg_GetBool(a.args, 2);
    const int32_t separation = Arg_GetInt32(a.args, 3);
    RValue_AssignReal(result, Font_AddSpriteExt(sprite, map.c_str(), proportional, separation));
}

// The checks shared by the two replacing built-ins; false (after the error) when they fail.
bool ReplaceChecks(RValue& result, RValue* args, int32_t* font, int32_t* sprite) {
    *font = Arg_GetInt32(args, 0);
    *sprite = Arg_GetInt32(args, 1);
    // The font is tested first, so when both numbers are bad only the font error is raised. Both
    // outputs are filled before the tests and should be used only after a true return.
    if (!Font_Exists(*font)) {
        Error_Raise("Trying to replace non-existing font.");
        return false;
    }
    if (!Sprite_Exists(*sprite)) {
        RValue_AssignReal(result, 0.0);
        Error_Raise("Trying to replace font from non-existing sprite.");
        return false;
    }
    return true;
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<5> a(argc, args);
    int32_t font = -1, sprite = -1;
    // The error has been raised by then, so the caller just leaves.
    if (!ReplaceChecks(result, a.args, &font, &sprite)) return;
    // The font in slot 0 pushes everything along by one compared with F_FontAddSprite: sprite is
    // 1, first is 2, proportional 3 and separation 4.
    const int32_t first = Arg_GetInt32(a.args, 2);
    const bool proportional = Arg_GetBool(a.args, 3);
    const int32_t separation = Arg_GetInt32(a.args, 4);
    // Replacing answers success as 1 or 0, whereas the adding built-ins answer a font number.
    RValue_AssignReal(result, Font_ReplaceSprite(font, sprite, first, proportional, separation) ? 1.0 : 0.0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<5> a(argc, args);
    int32_t font = -1, sprite = -1;
    if (!ReplaceChecks(result, a.args, &font, &sprite)) return;
    // Slot 2 is text here and a number in F_FontReplaceSprite; the slots around it are the same in
    // both.
    const std::string map = TextArg(a.args, 2);
    const bool proportional = Arg_GetBool(a.args, 3);
    const int32_t separation = Arg_GetInt32(a.args, 4);
    RValue_AssignReal(result, Font_ReplaceSpriteExt(font, sprite, map.c_str(), proportional, separation) ? 1.0 : 0.0);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const int32_t font = Arg_GetInt32(a.args, 0);
    // Deleting a number that has no font is an error, not a silent no-op, so scripts should ask
    // font_exists first when unsure.
    if (!Font_Exists(font)) {
        RValue_AssignReal(result, 0.0);
        Error_Raise("Trying to delete non-existing font.");
        return;
    }
    RValue_AssignReal(result, Font_Delete(font) ? 1.0 : 0.0);
}

// Leaves result untouched: the parameter is unnamed because there is nothing to answer. The
// setting is kept by the font table, not here, and F_FontAddGetEnableAa reads it back.
void F_FontAddEnableAa(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    Font_SetAddAntialias(Arg_GetBool(a.args, 0));
}

void F_FontAddGetEnableAa(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Font_AddAntialias() ? 1.0 : 0.0);
}

// One row of the registration table.
struct Entry {
    const char* name;
    BuiltinFn function;
    // For the functions defined above this equals the size of their PaddedArgs, so the two have to
    // change together.
    int32_t argumentCount;
};

// Binds script names to the functions above. font_set_cache_size has none of its own and goes to
// the shared Builtin_ReturnZero, still declared with 2 arguments.
const Entry kFontBuiltins[] = {
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
    {"font_add_enable_aa", F_FontAddEnableAa, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAa, 0},
    {"font_set_cache_size", Builtin_ReturnZero, 2},
};

}  // namespace

// The one name visible outside this file; the built-ins have internal linkage and are reached
// through the pointers registered here. A new built-in needs just a row in the table.
void ResourceFont_Register() {
    for (const Entry& e : kFontBuiltins) Builtin_Register(e.name, e.function, e.argumentCount, 0);
}
