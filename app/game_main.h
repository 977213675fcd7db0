// The program's main routine: start-up, the run, and shutdown in order.
#pragma once

int GameMain(int argc, char** argv);
