// The engine part of every codec object: list links, the sub-sound index, the engine and process
// state it belongs to, the state record every codec callback receives, the pending tags and a copy
// of the codec's descriptor. A codec's own fields follow the engine part in the same block.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/codec_descriptor.h"

struct AudioEngine;
struct AudioProcessState;
class TagList;

class CodecInstance {
 public:
  CodecInstance();
  virtual ~CodecInstance();
  CodecInstance(const CodecInstance&) = delete;
  CodecInstance& operator=(const CodecInstance&) = delete;

  // Makes the tag list on first use (43), then adds the tag to it.
  int32_t AddTag(int32_t kind, const char* name, const void* data, uint32_t length, int32_t dataType, bool unique);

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
  void* file = nullptr;
  // The tags the codec reported (null until the first).
  TagList* tags = nullptr;
  // Allocated by the registry (freed with the instance).
  bool ownsMemory = false;
};
