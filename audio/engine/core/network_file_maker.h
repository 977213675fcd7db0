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

// The network-stream schemes: two of 7 characters (the first is the plain web scheme, put in front
// of redirect targets that name none), two of 8, and the refused ones, which open with 80 and make no
// connection: two of 6 characters, and the encrypted web scheme, since no stream is fetched in the
// clear under a name that asks for encryption.
struct NetworkScheme {
  const char* prefix;
  uint32_t length;
  bool refused;
};
constexpr NetworkScheme kNetworkSchemes[] = {{"http://", 7, false},  {"strm://", 7, false}, {"audio://", 8, false},
                                             {"radio://", 8, false}, {"mms://", 6, true},   {"rtp://", 6, true},
                                             {"https://", 8, true}};
constexpr int kNetworkSchemeCount = sizeof kNetworkSchemes / sizeof kNetworkSchemes[0];

// The scheme the name (8-bit or UTF-16 text) starts with, compared without regard to ASCII case, or
// null.
const NetworkScheme* FindNetworkScheme(const void* name, bool wide);
bool IsNetworkSoundName(const void* name, bool wide);
