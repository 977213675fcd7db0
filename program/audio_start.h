// The program's audio: one engine (index 0) whose output is picked before it initialises (a batch
// run with -audio-wav PATH writes the mix to PATH, a batch run without it mixes into nothing once
// per frame, a window takes the default device output) with 32 voices; its update runs from frame
// slot 68 and the quit closes and releases it (a WAV file gets its final header).
#pragma once

#include <cstdint>

// The output type code for the run.
int32_t ChooseAudioOutputKind(bool batchMode, bool writesWav);
// False when the audio could not start (reported; the game runs without sound).
bool StartAudio(bool batchMode);
void StopAudio();
