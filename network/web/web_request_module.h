// The web-request module of the program: its start initialises the request system and sets the frame
// step that pumps script download handlers; engine event list 12 then starts the 16 transfer workers;
// its stop aborts what is in flight and stops the workers.
#pragma once

#include <cstdint>

// The module registry's position of the web-request module.
constexpr uint32_t kWebRequestModulePosition = 18;
constexpr int32_t kWebRequestFrameHookSlot = 10;

// Installed by the program at kWebRequestModulePosition.
void RegisterWebRequestModule();
int32_t StartWebRequestModule(void* slot);
int32_t StopWebRequestModule(void* slot);
