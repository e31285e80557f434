// content-gen SPEC_FILE OUTPUT_DIR: writes the generated stand-in assets into OUTPUT_DIR.
#include <cstdio>
#include <string>

#include "content_gen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: content-gen SPEC_FILE OUTPUT_DIR\n");
        return 2;
    }
    std::string error;
    if (!contentgen::GenerateContent(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "content-gen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
