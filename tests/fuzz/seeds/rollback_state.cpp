// Writes the seed corpus of fuzz_rollback_state: instance records (mode byte 0) and single values
// (mode byte 1) as the state stream writes them.
#include <cstdio>

#include "rollback_seed_states.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_rollback_state DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    SeedSetUp();
    const std::vector<CInstance*> instances = SeedInstances(0);
    std::vector<uint8_t> records{0};
    const std::vector<uint8_t> written = SeedRecords(instances);
    records.insert(records.end(), written.begin(), written.end());
    SeedWrite(dir + "/two_instances", records);
    RollbackWriter value;
    value.U8(1);
    RollbackSerializer serializer;
    serializer.WriteValue(value, instances[0], *QPObjectBase::SlotById(instances[0], 100007));
    SeedWrite(dir + "/shared_struct_value", value.Data());
    return 0;
}
