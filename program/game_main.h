// The program's main routine: start-up of every subsystem in order, the run, and shutdown in order.
#pragma once

int GameMain(int argc, char** argv);
