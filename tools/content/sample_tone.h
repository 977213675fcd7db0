// The sample's tone: folder/sounds/tone.wav, 1 s of a 440 Hz sine at 44100 Hz mono, stored as IMA
// ADPCM (format tag 0x11, 36-byte blocks of 64 samples) by a small encoder of the tools' own.
#pragma once

#include <cstdint>
#include <vector>

constexpr char kSampleTonePath[] = "sounds/tone.wav";
constexpr float kSampleToneFrequency = 440.0f;
constexpr int kSampleToneRate = 44100;
constexpr unsigned kSampleToneFrames = 44100;

// The RIFF WAVE bytes of frames 16-bit mono samples encoded as IMA ADPCM blocks of 64 samples (the
// last block padded with its final sample; "fact" holds the exact frame count).
std::vector<unsigned char> EncodeImaAdpcmWav(const std::vector<int16_t>& samples, int rate);
// False (with a message on standard error) when the file cannot be written.
bool WriteSampleTone(const char* folder);
