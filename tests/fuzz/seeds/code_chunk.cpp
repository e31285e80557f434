// seed_code_chunk DIR: writes small data files holding a "CODE" chunk for fuzz_code_chunk, made with
// the builder: a bytecode game (an entry with arguments, locals, flags, a later entry offset and a
// line table beside a plain one, with the VARI and FUNC chains through them) and a compiled game's
// chunk of names only.
#include <cstdio>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "game_data_builder.h"
#include "records.h"
#include "seed_files.h"

using namespace gamedata;

namespace {

void Save(const std::string& dir, const char* name, const GameDataBuilder& builder) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_code_chunk: %s\n", error.c_str());
        Seed_Failed() = true;
        return;
    }
    Seed_Save("seed_code_chunk", dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_code_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    {
        GameDataBuilder builder;
        // scr_add(a, b): a line table, two locals, the arguments-object flag.
        BytecodeFunction add("scr_add", 2, 2, 1);
        add.Line(0).PushArgument(0).PushArgument(1).Line(12).Op(0x0C, kBcVar, kBcVar).Ret(kBcVar);
        // An event: a global read, a call by name, a string constant.
        BytecodeFunction event("ev_create");
        event.PushVar(kScopeGlobal, "score").Popz(kBcVar);
        event.PushS(builder, "text").Op(0x07, kBcString, kBcVar).Call("show_debug_message", 1).Popz(kBcVar);
        event.Call("scr_add", 0).Popz(kBcVar).Exit();
        std::vector<BytecodeFunction> functions{add, event};
        std::string error;
        for (BytecodeFunction& f : functions) {
            if (!f.Finish(&error)) {
                std::fprintf(stderr, "seed_code_chunk: %s\n", error.c_str());
                return 1;
            }
        }
        WriteBytecodeGame(builder, functions, 1);
        Save(dir, "bytecode.win", builder);
    }
    {
        GameDataBuilder builder;
        WriteCodeNames(builder, {"gml_Object_obj_a_Create_0", "gml_Script_scr_b"});
        Save(dir, "names.win", builder);
    }
    return Seed_Failed() ? 1 : 0;
}
