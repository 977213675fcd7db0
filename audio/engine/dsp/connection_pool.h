// The connections of an engine's effect graph and their pool. A connection links a producer into a
// consumer's input list and the consumer into the producer's output list, and carries the level
// matrix the consumer mixes the producer through. The pool builds chunks of records with their
// matrix storage as they are needed, so that connecting rarely allocates and mixing never does.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/dsp/mix_matrix.h"

struct AudioEngine;
class EffectUnit;
struct MemoryReport;

struct Connection {
  AudioListNode inputNode;   // in the consumer's input list
  AudioListNode outputNode;  // in the producer's output list
  AudioListNode poolNode;
  EffectUnit* input = nullptr;   // the producer
  EffectUnit* output = nullptr;  // the consumer
  MixMatrix matrix;
};

constexpr int32_t kConnectionPoolMaxChunks = 128;

struct ConnectionPool {
  // Records per chunk: the smallest multiple of 256 above count. Count below 0: 37; 43 when chunk 0
  // cannot be made (nothing kept). Every matrix is made for bound outputs and bound inputs.
  int32_t Init(AudioEngine* engine, int32_t count, int32_t outputBound, int32_t inputBound);
  // 79 without an engine; 37 for a null output; 43 when the free list is empty and no further chunk
  // can be made. The record's matrix is cleared, its units unset.
  int32_t Allocate(Connection** out, bool lock);
  // Unlinks the record from both units' lists, clears its units and puts it at the front of the
  // free list. 37 for null.
  int32_t Free(Connection* connection, bool lock);
  void Release();
  void ReportMemory(MemoryReport* report) const;

  int32_t ChunkCount() const { return chunkCount; }
  int32_t ChunkSize() const { return chunkSize; }

  AudioEngine* engine = nullptr;
  void* chunks[kConnectionPoolMaxChunks] = {};
  int32_t chunkCount = 0;
  int32_t chunkSize = 0;
  int32_t outputBound = 0;
  int32_t inputBound = 0;
  AudioListNode freeList;
  AudioListNode usedList;

 private:
  int32_t BuildChunk();
};
