// What the seed writers share: writing one seed file, remembering a failure for the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

inline bool& Seed_Failed() {
    static bool failed = false;
    return failed;
}

// Writes DIR/NAME; a failure is printed with the program's name and remembered.
inline void Seed_Save(const char* program, const std::string& dir, const char* name,
                      const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s/%s\n", program, dir.c_str(), name);
        Seed_Failed() = true;
    }
}
