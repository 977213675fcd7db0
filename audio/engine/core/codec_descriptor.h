// The codec form of a plug-in descriptor, the state every codec callback receives and the wave
// format of one (sub-)sound. A codec's getter clears its static descriptor and fills the fields it
// uses; the registry copies it, and every codec instance copies it again.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct CodecState;
struct MemoryReport;

constexpr int32_t kWaveFormatNameLength = 256;

struct WaveFormatRecord {
  char name[kWaveFormatNameLength];
  int32_t format;
  int32_t channels;
  int32_t rate;
  uint32_t lengthBytes;
  uint32_t lengthSamples;  // 0xFFFFFFFF unknown
  uint32_t blockAlign;
  uint32_t loopStart;
  uint32_t loopEnd;  // inclusive
  uint32_t mode;
  uint32_t channelOrder;
};

using CodecFileRead = int32_t (*)(void* file, void* buffer, uint32_t bytes, uint32_t* read);
using CodecFileSeek = int32_t (*)(void* file, uint32_t position);
using CodecAddTag = int32_t (*)(CodecState* state, int32_t kind, const char* name, const void* value, uint32_t length,
                                int32_t dataType, int32_t replace);

struct CodecState {
  int32_t subsoundCount;  // 0: the file is one sound
  WaveFormatRecord* waveFormats;
  uint32_t reserved0;
  void* fileHandle;
  uint32_t fileSize;
  CodecFileRead readFile;
  CodecFileSeek seekFile;
  CodecAddTag addTag;
  uint32_t reserved1;
};

using CodecOpen = int32_t (*)(CodecState* state, uint32_t mode, void* createInfo);
using CodecClose = int32_t (*)(CodecState* state);
using CodecRead = int32_t (*)(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered);
using CodecGetLength = int32_t (*)(CodecState* state, uint32_t* length, uint32_t unit);
using CodecSetPosition = int32_t (*)(CodecState* state, int32_t subsound, uint32_t position, uint32_t unit);
using CodecGetPosition = int32_t (*)(CodecState* state, uint32_t* position, uint32_t unit);
using CodecSoundCreated = int32_t (*)(CodecState* state, int32_t subsound, void* sound);
using CodecGetWaveFormat = int32_t (*)(CodecState* state, int32_t subsound, WaveFormatRecord* out);
using CodecPlain = int32_t (*)(CodecState* state);
using CodecGetCount = int32_t (*)(CodecState* state, int32_t* out);
using CodecSetChannelVolume = int32_t (*)(CodecState* state, int32_t channel, float volume);
using CodecGetChannelVolume = int32_t (*)(CodecState* state, int32_t channel, float* volume);
using CodecGetPointer = int32_t (*)(CodecState* state, void** out);
using CodecReportMemory = int32_t (*)(CodecState* state, MemoryReport* report);
using CodecSetFloat = int32_t (*)(CodecState* state, float value);
using CodecGetFloat = int32_t (*)(CodecState* state, float* out);
using CodecGetContainerValue = uint64_t (*)(CodecState* state);
using CodecGetSubsoundSetup = int32_t (*)(CodecState* state, int32_t subsound, void** out);

struct CodecDescriptor {
  const char* name;
  uint32_t version;
  uint32_t preferStream;
  uint32_t positionUnits;
  CodecOpen open;
  CodecClose close;
  CodecRead read;
  CodecGetLength getLength;
  CodecSetPosition setPosition;
  CodecGetPosition getPosition;
  CodecSoundCreated soundCreated;
  CodecGetWaveFormat getWaveFormat;  // null: the engine's GetDefaultWaveFormat
  // Written by the registry: the priority-ordered list link (its key the priority, kAudioListNoKey
  // while unlinked) and a reserved word.
  AudioListNode registryLink;
  uint32_t registryReserved;
  uint32_t soundType;
  uint32_t instanceSize;
  uint32_t reserved0;
  uint32_t pluginHandle;
  uint32_t reserved1;
  CodecPlain reset;
  CodecPlain isReady;
  CodecGetCount getMusicChannelCount;
  CodecSetChannelVolume setMusicChannelVolume;
  CodecGetChannelVolume getMusicChannelVolume;
  CodecGetPointer musicOperationA;
  CodecPlain musicOperationB;
  CodecReportMemory reportMemory;
  CodecSetFloat setMusicSpeed;
  CodecGetFloat getMusicSpeed;
  CodecGetContainerValue getContainerValue;
  CodecGetSubsoundSetup getSubsoundCodecSetup;
};

// Fills what every file codec's descriptor holds: it is cleared, then given its name, the registry's
// version, its position units, its four file operations, its sound type and record size, and a
// registry link that stands alone until the registry links its copy. The codec adds the optional
// operations it has.
struct FileCodecOperations {
  CodecOpen open;
  CodecClose close;
  CodecRead read;
  CodecSetPosition setPosition;
};
void FillFileCodecDescriptor(CodecDescriptor* descriptor, const char* name, uint32_t positionUnits,
                             uint32_t soundType, uint32_t instanceSize, const FileCodecOperations& operations);

// The wave format of sub-sound index from the state's records: 33 without records; 37 for a
// negative index, one above 0 while the file is one sound, or one not below the count.
int32_t GetDefaultWaveFormat(CodecState* state, int32_t index, WaveFormatRecord* out);
