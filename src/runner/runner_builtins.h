// Registration of the runner's own built-in groups: the window and display built-ins (in
// "Graphic..") and the platform and OS built-ins (in "Tamber.."). They register through the
// built-in registry, which is not built yet; empty until it arrives.
#pragma once

void Window_RegisterFunctions();
void OS_RegisterFunctions();
