// The size the X server gives a window, apart from what SDL believes it to be.
#pragma once

struct SDL_Window;

// The window's size as the X server has it; false when the window is not an X11 window (another
// video driver) or the server cannot be asked. SDL takes a full-screen request as done once it has
// passed it on to the window manager, and from then on reports the display's size; where nothing
// acts on the request (an X server with no window manager) the window keeps the size it had.
bool X11_ServerWindowSize(SDL_Window* window, int& width, int& height);
