// How many sound devices the system lists: the watch for devices added or removed counts them.
#pragma once

#include <cstdint>

// PCM devices the sound library hints at, counting a device once per direction it serves (playback
// and capture); 0 when the library lists none.
int32_t CountAudioPcmDevices();
