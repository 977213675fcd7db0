// The chunk walk of a RIFF WAVE file read through a codec's file: the format record, where the
// sample data lies, the loop of a sampler chunk and the list of chunks seen.
#pragma once

#include <cstdint>

class CodecInstance;

constexpr int32_t kRiffChunkListLength = 64;
constexpr uint32_t kRiffFormatBytes = 40;

struct RiffChunk {
  char id[4];
  // Of the chunk's data (behind its 8-byte header), and its size as stored.
  uint32_t offset;
  uint32_t size;
};

struct RiffChunks {
  // The format chunk's first bytes (zero beyond what it holds).
  unsigned char format[kRiffFormatBytes];
  uint32_t formatSize;
  bool formatFound;
  uint32_t dataOffset;
  uint32_t dataSize;
  bool dataFound;
  // The first loop of a sampler chunk, in samples (end inclusive).
  uint32_t loopStart;
  uint32_t loopEnd;
  bool loopFound;
  RiffChunk chunks[kRiffChunkListLength];
  int32_t chunkCount;

  uint16_t FormatTag() const { return static_cast<uint16_t>(format[0] | format[1] << 8); }
};

// Walks the chunks from file position 12 (behind the RIFF and WAVE identifiers) to fileLength,
// reading through the instance's file callbacks. 0 once a data chunk is found; 25 when the walk
// ends without one or a chunk runs past 4 GiB; a read error other than end of data is returned.
int32_t ParseRiffChunks(CodecInstance* instance, uint32_t fileLength, RiffChunks* out);
