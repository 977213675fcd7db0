// Where sound creation gets its network sources: names with a network-stream scheme are read by a
// forward-only AudioFile that a network reader module registers here. Until one is registered the
// process has no network reader, and creation refuses such names with 80 (not supported) before
// anything is opened: nothing reaches beyond the machine by default.
#pragma once

#include <cstdint>

class AudioFile;
struct AudioEngine;

// Makes an unopened network source in the audio memory (null when memory runs out); creation
// initialises, opens and destroys it like any other AudioFile.
using NetworkFileMaker = AudioFile* (*)(AudioEngine* engine);

// Null removes the reader again. Any thread; creation reads it once per sound.
void SetNetworkFileMaker(NetworkFileMaker maker);
NetworkFileMaker GetNetworkFileMaker();

// Whether the name (8-bit or UTF-16 text) starts with one of the network-stream schemes, compared
// without regard to ASCII case.
bool IsNetworkSoundName(const void* name, bool wide);
