// Whether the system's default playback device can be opened: the test that chooses a real output
// over the no-sound one.
#pragma once

// Opens the default PCM for playback without blocking and closes it again at once; true without
// opening anything while a playback device factory is installed (pcm_device.h).
bool AudioDefaultPlaybackDeviceOpens();
