// The runner's side of native extensions: the runner-interface table (filled here, where every
// subsystem is visible) and the hooks the extension layer of the script runtime needs at start-up.
#pragma once

struct QPRunnerInterface;

// Fills every slot of a runner-interface table with its routine (slot 31 stays null).
void RunnerInterface_Fill(QPRunnerInterface* table);

// Installs the table filler, the program directory libraries load from (the game's directory), the
// -ext switch, and the pre-graphics library call of "options.ini". Called at start-up, after the
// command line is read.
void Runner_InstallExtensionServices();
