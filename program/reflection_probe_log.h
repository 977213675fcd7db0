// Real-time reflection probes in the log: the first finished capture of each probe, written right
// after the off-screen camera pass that ran it and before any display's cameras render.
#pragma once

#include <cstdint>

// Logs "reflection probe: <name> captured <size> x <size> in the off-screen pass of frame <n>, before
// the display cameras" once per probe, the first time it holds a capture.
void LogReflectionProbeCaptures(uint64_t frame);
