// The transport module of the program: its registration at the module registry's transport position
// and the frame callback of the process-wide service.
#pragma once

#include <cstdint>

// The module registry's position of the transport module.
constexpr uint32_t kTransportModulePosition = 3;

// Installed by the program at kTransportModulePosition: a release callback for the module's cached
// managed method, an empty start callback and a stop callback that destroys the scripts' service.
void RegisterTransportModule();
// The frame callback's managed method is looked up again on the next frame.
void ResetTransportFrameMethod();
