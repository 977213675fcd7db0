// The program's main routine: start-up of every subsystem in order, the run, and shutdown in order.
#pragma once

int GameMain(int argc, char** argv);

// Called once start-up is done, just before the main loop runs its first frame (a benchmark puts
// its own frame hooks in here). Null: nothing is called.
using GameStartedCallback = void (*)();
void SetGameStartedCallback(GameStartedCallback callback);
