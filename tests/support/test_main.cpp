// The main of every test program: tests run headless, with SDL's offscreen video driver, the
// engine's manual null audio device (no thread, no sound system; a test runs the mixing passes
// itself), and save and temp folders of their own so nothing touches the user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "audio/output_devices.h"
#include "runner/command_line.h"
#include "runner/engine_services.h"

namespace {

std::string MakePrivateDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vosk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return base.string();
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Mesa's software rasteriser draws on one thread: its worker threads still running at exit
    // upset the leak checker.
    setenv("LP_NUM_THREADS", "0", 0);
    // No shader cache on disk: tests leave the user's cache alone, and the cache's writer thread
    // (busy on a machine whose cache is still empty) is never left running when the leak checker
    // stops the process at exit.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const std::string root = MakePrivateDir();
    const std::string data = root + "/data";
    const std::string tmp = root + "/tmp";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(tmp);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);

    // What the layers call upward, as the runner's start-up installs it.
    EngineServices_Install();
    // The overlay's flag word as every command line leaves it (Runner_ParseCommandLine): tests that
    // present frames without a game see them without the FPS line.
    Runner_Settings().debugOverlayFlags = 0;
    MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
