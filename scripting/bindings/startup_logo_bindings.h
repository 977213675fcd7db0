// The start-up logo sequence as scripts drive it: the process-wide splash screen over the
// application's splash settings. Without settings there is no sequence: it is finished at once and
// draws nothing. Main thread only.
#pragma once

void BeginStartupLogoSequence();
bool IsStartupLogoSequenceFinished();
void DrawStartupLogoSequence();
