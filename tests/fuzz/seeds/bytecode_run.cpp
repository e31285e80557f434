// Writes the seed corpus of fuzz_bytecode_run: small programs the interpreter accepts, so the fuzzer
// starts from real instruction shapes: arithmetic and conversions over each operand type, a counted
// loop over locals, array elements of a local, a `with` over self, dup and swap, the index check,
// and the two ways out (ret and exit).
#include <cstdio>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "core/vm/vm.h"
#include "seed_files.h"

using namespace gamedata;

namespace {

constexpr int16_t kLocalScope = -7;

void Save(const std::string& dir, const char* name, BytecodeFunction& f) {
    std::string error;
    if (!f.Finish(&error)) {
        std::fprintf(stderr, "seed_bytecode_run: %s: %s\n", name, error.c_str());
        Seed_Failed() = true;
        return;
    }
    Seed_Save("seed_bytecode_run", dir, name, f.Bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_bytecode_run DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    {
        // (7 div 2) + 2.5 * int64, then rem, mod, shifts and bit operations on ints.
        BytecodeFunction f("arithmetic");
        f.PushI(7).PushI(2).Op(VM_OP_DIV, kBcInt, kBcInt).PushD(2.5).Op(VM_OP_ADD, kBcDouble, kBcInt);
        f.PushL(3).Op(VM_OP_MUL, kBcLong, kBcDouble).Op(VM_OP_CONV, kBcDouble, kBcVar);
        f.PushI(9).PushI(4).Op(VM_OP_REM, kBcInt, kBcInt).PushI(3).Op(VM_OP_MOD, kBcInt, kBcInt);
        f.PushI(1).Op(VM_OP_SHL, kBcInt, kBcInt).PushI(-8).Op(VM_OP_SHR, kBcInt, kBcInt);
        f.PushI(5).Op(VM_OP_XOR, kBcInt, kBcInt).Op(VM_OP_NEG, kBcInt, kBcInt).Op(VM_OP_NOT, kBcInt, kBcInt);
        f.Popz(kBcInt).Ret(kBcVar);
        Save(dir, "arithmetic", f);
    }
    {
        // local0 = 0; while (local0 < 10) local0 += 1; return local0 (comparisons and branches).
        BytecodeFunction f("loop", 0, 1);
        const int top = f.NewLabel(), end = f.NewLabel();
        f.PushD(0).Op(VM_OP_CONV, kBcDouble, kBcVar).PopLocal(0);
        f.Mark(top).PushLocal(0).PushD(10).Op(VM_OP_SET, kBcDouble, kBcVar, 1u << 8).Branch(VM_OP_BF, end);
        f.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
        f.Mark(end).PushLocal(0).Ret(kBcVar);
        Save(dir, "loop", f);
    }
    {
        // local0[2] = 5; return local0[2] + argument0.
        BytecodeFunction f("array", 0, 1);
        f.PushD(5).Op(VM_OP_CONV, kBcDouble, kBcVar).PushI(2);
        f.Op(VM_OP_POP, kBcVar, kBcVar, uint16_t(kLocalScope)).Word(0x20000000u);
        f.PushI(2).Op(VM_OP_PUSH, kBcVar, 0, uint16_t(kLocalScope)).Word(0x20000000u);
        f.PushArgument(0).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
        Save(dir, "array", f);
    }
    {
        // with (self) { local0 = 1 } (pushenv on an instance number, popenv's loop back).
        BytecodeFunction f("with", 0, 1);
        const int body = f.NewLabel(), pop = f.NewLabel();
        f.PushShort(-1).PushEnv(pop);
        f.Mark(body).PushD(1).Op(VM_OP_CONV, kBcDouble, kBcVar).PopLocal(0);
        f.Mark(pop).PopEnv(body).Exit();
        Save(dir, "with", f);
    }
    {
        // dup of one value and of two, a swap through pop's short form, the index check.
        BytecodeFunction f("dup_and_check");
        f.PushI(3).PushI(4).Op(VM_OP_DUP, kBcInt, 0, 1u).Popz(kBcInt).Popz(kBcInt);
        f.Op(VM_OP_POP, kBcShort, kBcInt, 0x0101u);
        f.Word(0xFF0FFFFFu).Ret(kBcInt);
        Save(dir, "dup_and_check", f);
    }
    {
        // A string constant index and a boolean, converted and compared.
        BytecodeFunction f("bool_and_short");
        f.PushB(true).Op(VM_OP_CONV, kBcBool, kBcVar).PushShort(7).Op(VM_OP_CONV, kBcInt, kBcVar);
        f.Op(VM_OP_SET, kBcVar, kBcVar, 3u << 8).Op(VM_OP_CONV, kBcBool, kBcVar).Ret(kBcVar);
        Save(dir, "bool_and_short", f);
    }
    return Seed_Failed() ? 1 : 0;
}
