// The sample's tracker module: folder/sounds/tune.mod, a four-channel module of our own with one
// looped sample (a soft square-edged sine, 8-bit) and a pattern of eight rows: a rising figure on
// channel 0 and a held note a fifth below on channel 1, ending with a pattern break on row 7 (at
// speed 6 and tempo 125 the song lasts 8 x 0.12 s = 0.96 s).
#pragma once

#include <cstdint>
#include <vector>

constexpr char kSampleTunePath[] = "sounds/tune.mod";
constexpr float kSampleTuneSeconds = 0.96f;

// The module's bytes.
std::vector<unsigned char> BuildSampleTune();
// False (with a message on standard error) when the file cannot be written.
bool WriteSampleTracker(const char* folder);
