// The audio module: registers the audio classes, and while it runs publishes the audio module
// interface and drives the audio manager and its sound cache from frame slots 34, 68 and 77.
#pragma once

// The registration that takes the module registry's audio place (its twentieth, kAudioModulePosition).
void RegisterAudioSystemModule();
void StartAudioModule();
void StopAudioModule();
