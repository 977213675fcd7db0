// The check nearly every audio operation makes first: audio code takes no locks, so it must run on
// the main thread. Off it, the call is reported (and breaks into an attached debugger); the
// operation then goes on. Tests may make the report an abort, to catch threading mistakes.
#pragma once

void AssertAudioMainThread(const char* operationName);
// True: an off-thread call aborts the process after its report.
// Tests replace the reaction here to stop at the first violation; `game` reports an off-thread call and goes on.
void SetAudioThreadViolationAborts(bool aborts);
