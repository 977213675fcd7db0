#include "foundation/system/startup_pause.h"

#include <unistd.h>

#include <cstdlib>

namespace {
bool gShown = false;  // main thread, start-up only
}

void ShowStartupPauseMessage() { ShowStartupPauseMessage(stdin, stderr); }

void ShowStartupPauseMessage(FILE* input, FILE* output) {
  if (gShown) return;
  if (std::getenv(kStartupPauseVariable) == nullptr) return;  // tested again on the next call
  std::fprintf(output,
               "Start-up paused (process %d): attach a debugger now, then press Enter to continue.\n",
               static_cast<int>(getpid()));
  std::fflush(output);
  // The answer only releases the wait; what was typed does not matter, and end of input releases it too.
  for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input)) {
  }
  gShown = true;
}
