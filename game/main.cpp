// The game executable: the engine runner with the game's compiled logic linked in.
#include "runner/runner_main.h"

int main(int argc, char** argv) {
    return Runner_Main(argc, argv);
}
