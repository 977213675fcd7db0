// The program `game`: its main routine hands over to GameMain.
#include <unistd.h>

#include <cstdio>

#include "program/game_main.h"

int main(int argc, char** argv) {
  int code = GameMain(argc, argv);
  // The heaps are gone by now: static destructors must not walk engine memory, so end here.
  std::fflush(nullptr);
  _exit(code);
}
