// The flag the render loop reads before it draws renderers instanced: a copy of the capabilities'
// instancing flag, refreshed whenever the capabilities are announced.
#pragma once

// Whether the device can draw instanced (false until the capabilities were announced).
bool GetInstancingSupportFlag();
// Copies the capabilities' flag; the entry of the capabilities announcement list.
void CacheInstancingSupport();
// Subscribes CacheInstancingSupport to the announcement list (once) and removes it again.
bool RegisterInstancingSupportCallback();
void UnregisterInstancingSupportCallback();
