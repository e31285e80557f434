// Registration of the runner's own built-in groups: the window and display built-ins (in
// "Graphic..") and the platform and OS built-ins (in "Tamber.."). The natives themselves are not
// written yet: each group registers nothing until they arrive.
#pragma once

void Window_RegisterFunctions();
void OS_RegisterFunctions();
