// The sample's sound banks, written by our own bank writer: folder/sounds/sample.bank, a container
// bank of Vorbis packets whose sub-sound 0 is a 1 s, 1 kHz sine at -12 dBFS, 48 kHz stereo (its
// setup header in the bank), then a mono 660 Hz sine and a looping mono 330 Hz sine with two sync
// points; and folder/sounds/effects.bank, a fixed-header bank of a mono IMA ADPCM sine and a
// 16-bit sine with a loop.
#pragma once

constexpr char kSampleBankPath[] = "sounds/sample.bank";
constexpr char kSampleEffectsBankPath[] = "sounds/effects.bank";
constexpr float kSampleBankToneFrequency = 1000.0f;
constexpr int kSampleBankRate = 48000;
constexpr unsigned kSampleBankToneFrames = 48000;

// False (with a message on standard error) when a file cannot be written.
bool WriteSampleBanks(const char* folder);
