// The sample's sounds: folder/sounds/chime.ogg, a 0.5 s, 880 Hz sine at -12 dBFS, 48 kHz stereo,
// encoded with the system's Vorbis encoder.
#pragma once

constexpr char kSampleChimePath[] = "sounds/chime.ogg";
constexpr float kSampleChimeFrequency = 880.0f;
constexpr int kSampleChimeRate = 48000;
constexpr unsigned kSampleChimeFrames = 24000;

// False (with a message on standard error) when a file cannot be written.
bool WriteSampleSounds(const char* folder);
