// The sample's sounds: folder/sounds/chime.ogg, a 0.5 s, 880 Hz sine at -12 dBFS, 48 kHz stereo,
// encoded with the system's Vorbis encoder, and folder/sounds/fanfare.mp3, a 1 s, 660 Hz sine at
// -12 dBFS, 48 kHz stereo, MPEG audio layer III at 192 kbit/s behind an ID3v2 tag, encoded with
// the MPEG tests' encoder.
#pragma once

constexpr char kSampleChimePath[] = "sounds/chime.ogg";
constexpr float kSampleChimeFrequency = 880.0f;
constexpr int kSampleChimeRate = 48000;
constexpr unsigned kSampleChimeFrames = 24000;
constexpr char kSampleFanfarePath[] = "sounds/fanfare.mp3";
constexpr double kSampleFanfareFrequency = 660.0;
constexpr int kSampleFanfareRate = 48000;
constexpr unsigned kSampleFanfareFrames = 48000;

// False (with a message on standard error) when a file cannot be written.
bool WriteSampleSounds(const char* folder);
