// Registration of the runner's platform and OS built-ins (in "Tamber.."). The natives themselves are
// not written yet: the group registers nothing until they arrive. The window and display built-ins
// are registered with the "Graphic.." group (graphic_builtins.h).
#pragma once

void OS_RegisterFunctions();
