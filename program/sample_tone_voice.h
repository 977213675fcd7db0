// The sample's tone at start-up: sounds/tone.wav of the data folder is created through the audio
// engine's sound creation and played once on a voice; the log says which codec took it.
#pragma once

struct AudioEngine;

// False (logged) when the file is missing or refused; the game runs on without it.
bool StartSampleTone(AudioEngine* engine);
// Releases the tone's sound (its voice stops with it); before the engine is released.
void ReleaseSampleTone();
