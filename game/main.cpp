// The game executable: the engine runner with the game's compiled logic linked in.
#include <cstdio>

int main(int, char**) {
    std::fprintf(stderr, "vosk: the runner cannot start a game yet\n");
    return 1;
}
