// The audio module: registers the audio classes, and while it runs publishes the audio module
// interface and drives the audio manager and its sound cache from frame slots 34, 68 and 77.
#pragma once

#include <cstdint>

// The registration that takes the module registry's audio place (its twentieth, kAudioModulePosition).
void RegisterAudioSystemModule();
// The audio and video classes (and the queries they install), as the module registers them.
void RegisterAudioClasses();
void StartAudioModule();
void StopAudioModule();
// The module's script binding callback: registers the audio and video bindings.
int32_t BindAudioScripts(void*);
