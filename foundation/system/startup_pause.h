// An early start-up pause for attaching a debugger: when the environment variable below is set, the
// first call shows a message and waits for the user to confirm, once per process.
#pragma once

#include <cstdio>

constexpr const char* kStartupPauseVariable = "GAME_WAIT_AT_STARTUP";

void ShowStartupPauseMessage();
// The same with the streams given: the message goes to output and the answer is one line of input.
void ShowStartupPauseMessage(FILE* input, FILE* output);
