// The engine part of every codec object: list links, the sub-sound index, the engine and process
// state it belongs to, the state record every codec callback receives, the pending tags and a copy
// of the codec's descriptor. A codec's own fields follow the engine part in the same block.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/codec_descriptor.h"

struct AudioEngine;
struct AudioProcessState;
struct MemoryReport;
class AudioFile;
class TagList;

// Position and length units.
constexpr uint32_t kAudioUnitMilliseconds = 1;
constexpr uint32_t kAudioUnitSamples = 2;
constexpr uint32_t kAudioUnitSampleBytes = 4;
constexpr uint32_t kAudioUnitFileBytes = 8;

// A seek position in the unit the codec takes: PCM samples when it takes them, else PCM bytes, else
// milliseconds, converted by the wave format; other units pass unchanged. unit is in/out.
uint32_t ConvertSeekPosition(const WaveFormatRecord& format, uint32_t units, uint32_t position, uint32_t* unit);

class CodecInstance {
 public:
  CodecInstance();
  virtual ~CodecInstance();
  CodecInstance(const CodecInstance&) = delete;
  CodecInstance& operator=(const CodecInstance&) = delete;

  // Makes the tag list on first use (43), then adds the tag to it.
  int32_t AddTag(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType, bool unique);
  // Takes the file (closed and freed with the instance) and installs its read and seek and the tag
  // callback on the state.
  void AttachFile(AudioFile* opened);
  // Through the read-ahead buffer when there is one; what was read brings the file's tags along.
  int32_t ReadFile(void* buffer, uint32_t length, uint32_t* read);
  // The codec's read. A codec that decodes in fixed blocks (decodeBuffer and decodeBufferBytes set)
  // is read a block at a time into its decode buffer, and the request is copied out of it until met
  // or a read delivers nothing; any other is read straight into buffer. 80 without a read callback.
  int32_t Read(void* buffer, uint32_t bytes, uint32_t* delivered);
  // Unit 8 from the wave format's byte length; other units from the codec (80 without, output 0).
  int32_t GetLength(uint32_t* out, uint32_t unit);
  // Unit 8 the file position behind the audio data's start; others from the codec (80 without,
  // 25 for a unit it does not take).
  int32_t GetPosition(uint32_t* out, uint32_t unit);
  // Sub-sound at or past the count: 38; no set-position callback: 80. A negative index is the
  // current sub-sound (the last one sought), and a file of one sound always seeks sub-sound 0. The
  // position is converted into a unit the codec takes (25 when it takes none); 0 and 22 make the
  // index the current sub-sound.
  int32_t Seek(int32_t subsound, uint32_t position, uint32_t unit);
  // Empties the read-ahead buffer and lets the codec reset its decoder.
  int32_t ResetDecode();
  // The codec's reset (44 without) and readiness (36 without) callbacks.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t ForwardReset();
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t ForwardIsReady();
  // The instance's size, the file's report and the codec's own.
  int32_t ReportMemory(MemoryReport* report);
  // Merges the file's tags into the tag list (made on first use, 43).
  int32_t CollectFileTags();
  // The start of a codec's open: its kind is the sound type and the codec kind, with no sub-sounds
  // and no formats yet.
  void StartOpen(uint32_t kind) {
    soundTypeNow = static_cast<int32_t>(kind);
    codecKind = static_cast<int32_t>(kind);
    state.subsoundCount = 0;
    state.waveFormats = nullptr;
  }
  // Closes the codec, closes and frees the file, the private buffer and the tags, frees the instance.
  static int32_t Release(CodecInstance* instance);

  AudioListNode node;  // owner: the instance
  int32_t listCount = 0;
  int32_t subsoundIndex = -1;
  AudioEngine* engine = nullptr;
  AudioProcessState* processState = nullptr;
  CodecState state{};
  void* ownedFormat = nullptr;
  int32_t soundTypeNow = 0;
  AudioListNode pendingTags;
  int32_t codecKind = 0;
  CodecDescriptor descriptor{};
  uint32_t dataOffset = 0;
  uint32_t codecWords[2] = {};
  int32_t currentSubsound = 0;
  uint32_t flags = 0;
  void* decodeBuffer = nullptr;
  uint32_t mode = 0;
  // A block-decoding codec's own read buffer of one compressed block (it frees it at close).
  void* compressedBlockBuffer = nullptr;
  uint32_t compressedBlockBytes = 0;
  // The samples per channel one read of such a codec delivers, the decode buffer's size, the next
  // byte Read hands out of it (0 empty) and the bytes the last read put into it.
  uint32_t decodeBlockSamples = 0;
  uint32_t decodeBufferBytes = 0;
  uint32_t decodeBufferFill = 0;
  uint32_t decodeBufferValid = 0;
  AudioFile* file = nullptr;
  // Read-ahead: buffer, size, the next byte to hand out and how many the buffer holds.
  unsigned char* readAhead = nullptr;
  uint32_t readAheadSize = 0;
  uint32_t readAheadPosition = 0;
  uint32_t readAheadLevel = 0;
  // A buffer of the codec's own, freed at release (audio memory).
  void* privateBuffer = nullptr;
  // The tags the codec reported (null until the first).
  TagList* tags = nullptr;
  // Allocated by the registry (freed with the instance).
  bool ownsMemory = false;
};
