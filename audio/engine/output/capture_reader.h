// The reader thread of the capture outputs: it drains the capture device into the record ring
// every 2 milliseconds at the capture priority.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_thread.h"

// Makes *reader and starts it on procedure(argument). Out of memory (the reader stays null) or the
// device failure code when the thread cannot start (the reader is the caller's to destroy).
int32_t StartCaptureReader(AudioThread** reader, const char* name, AudioThreadProcedure procedure, void* argument);
