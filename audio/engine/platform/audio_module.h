// Run-time binding of shared libraries for the audio engine.
#pragma once

#include <cstdint>

// Loads the library at name (a path; a relative one is taken from the working folder). Null name or
// out: 37; 67 when there is no such file; 23 when it is there and cannot be loaded.
// entry point for the audio engine's plug-in loading from a folder; game registers its codecs and effects built in and
// loads no module.
int32_t AudioLoadModule(const char* name, void** module);
// Null module or out: 37; an entry the library lacks: 19 with a null address.
// entry point for the audio engine's plug-in loading from a folder; game registers its codecs and effects built in and
// loads no module.
int32_t AudioGetModuleEntry(void* module, const char* entry, void** address);
// Null: 37.
// entry point for the audio engine's plug-in loading from a folder; game registers its codecs and effects built in and
// loads no module.
int32_t AudioFreeModule(void* module);
