// The program's audio: the audio system manager (loaded with the global managers) starts the one
// engine; the program picks its output before that (a batch run with -audio-wav PATH writes the mix
// to PATH, a batch run without it mixes into nothing once per frame, a window takes the default
// device output), plays the three start-up sounds once the manager runs, and at the quit stops the
// output and shuts audio down (a WAV file gets its final header). The audio module's frame slot 68
// drives the engine.
#pragma once

#include <cstdint>

// The output type code for the run.
int32_t ChooseAudioOutputKind(bool batchMode, bool writesWav);
// Before the global managers load: the output the manager gives the engine right after making it.
void ChooseAudioOutput(bool batchMode);
// After the global managers loaded: false when audio does not run (reported; the game runs without
// sound). Logs the engine's format and starts the start-up sounds.
bool StartAudio();
void StopAudio();
// Once, the first frame the scene's sound listener has given the engine its pose: "audio: listener
// on <entity> at (x, y, z), forward (x, y, z), up (x, y, z)".
void LogFirstListenerPose();
// Once, the first frame a scene's sound emitter plays: "audio: sound emitter on <entity> plays
// <sound> (<path>) looped, <d> from the listener, rolloff mode <m>, gain <g>, blend <b>".
void LogFirstEmitter();
