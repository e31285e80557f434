/*
 * Lets scripts record a GIF: open it with its dimensions, add surfaces under the returned id, then
 * finish it. Finishing produces a buffer; F_GifSave writes that to a file and deletes it, while
 * F_GifSaveBuffer hands its id to the script.
 */
#include "system/gif_builtins.h"

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_error.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "system/gif_recording.h"

namespace {

int32_t SamplingFactor(int32_t quality) {
    switch (quality) {
        case 0:
            return 0;
        case 1:
            return 30;
        case 3:
            return 1;
        default:
            // Covers quality 2 and unknown values, and matches the factor F_GifAddSurface uses
            // when the argument is absent.
            return 10;
    }
}

}  // namespace

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    if (argc < 2) {
        Error_Raise("gif_open: must specify dimensions for gif");
        return;
    }
    // -1 means no colour was given. Reading unsigned and then widening keeps 0xFFFFFFFF at
    // 4294967295, distinct from that marker.
    const int64_t colour = argc >= 3 ? static_cast<int64_t>(Arg_GetUInt32(args, 2)) : -1;
    RValue_AssignReal(result, Gif_Open(Arg_GetInt64(args, 0), Arg_GetInt64(args, 1), colour));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<3> a(argc, args);
    RValue_AssignReal(result, -1.0);
    // The offset counts only as a pair: with 4 arguments the lone x is ignored.
    const int32_t x = argc >= 5 ? Arg_GetInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? Arg_GetInt32(args, 4) : 0;
    const int32_t factor = argc >= 6 ? SamplingFactor(Arg_GetInt32(args, 5)) : 10;
    RValue_AssignReal(result, Gif_AddSurface(Arg_GetInt32(a.args, 0), Arg_GetInt32(a.args, 1),
                                             Arg_GetInt32(a.args, 2), x, y, factor));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    RValue_AssignReal(result, -1.0);
    const int32_t buffer = Gif_Finish(Arg_GetInt32(a.args, 0));
    if (buffer < 0) return;
    if (IBuffer* written = Buffer_Get(buffer)) {
        const char* name = Arg_GetString(a.args, 1);
        written->SaveFile(name != nullptr ? name : "", 0, -1);
        // The buffer is temporary here and would stay in the table without this.
        Buffer_Delete(buffer);
    }
    RValue_AssignReal(result, 0.0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    RValue_AssignReal(result, Gif_Finish(Arg_GetInt32(a.args, 0)));
}
