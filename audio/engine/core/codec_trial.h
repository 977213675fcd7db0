// Finding the codec of a file: the registered codecs are asked in ascending priority, each with a
// fresh instance, to open the file, until one takes it. The tags a failing pre-reader collected go
// to the winner.
#pragma once

#include <cstdint>

struct AudioEngine;
struct SoundCreateInfo;
class AudioFile;
class CodecInstance;
class PluginRegistry;

// The sound type of the tag pre-reader, and of MPEG audio, whose suggestion also tries it.
constexpr uint32_t kCodecKindTagReader = 1000;
constexpr uint32_t kCodecKindMpeg = 13;
// A codec registered with this priority takes no part in the trial.
constexpr uint32_t kCodecNeverTried = 0xFFFFFFFFu;

// The highest sample rate a sound may have: its rate becomes a float frequency that voices and
// streams turn back into 32-bit whole numbers, and this is the largest float below 2^31.
constexpr int32_t kSoundMaxRate = 2147483520;

// 0 when the rate fits a sound; else reports the rate and returns 25.
int32_t CheckSoundRate(int32_t rate);

// The file is the caller's until a codec takes it (then the instance owns it). Ends with 43 when an
// instance cannot be made, with a codec's open result other than 25 and 22, with 25 when no codec
// takes the file or the winner's first wave format has a rate above kSoundMaxRate, and with 77 when
// it has more channels than the engine mixes. mode is in/out: the stream bit is added for codecs that prefer streaming unless the caller
// asked to decode fully.
int32_t RunCodecTrial(AudioEngine* engine, PluginRegistry* registry, AudioFile* file, uint32_t* mode,
                      const SoundCreateInfo* info, CodecInstance** out);
