// The chunk walk of a RIFF WAVE file read through a codec's file: the format record, where the
// sample data lies, the exact length of "fact", the loop of a sampler chunk, the cue points with
// their labels and the list of chunks seen. Every codec that reads RIFF WAVE files walks them here.
#pragma once

#include <cstdint>

class CodecInstance;

constexpr int32_t kRiffChunkListLength = 64;
constexpr uint32_t kRiffFormatBytes = 40;
constexpr uint32_t kRiffCueBytes = 24;
constexpr int32_t kRiffCueNameLength = 256;

struct RiffChunk {
  char id[4];
  // Of the chunk's data (behind its 8-byte header), and its size as stored.
  uint32_t offset;
  uint32_t size;
};

// One cue point: its id, where it lies in PCM frames (never below 0) and its label.
struct RiffCue {
  uint32_t id;
  uint32_t sampleOffset;
  char* name;  // points at buffer
  char buffer[kRiffCueNameLength];
};

struct RiffChunks {
  // The format chunk's first bytes (zero beyond what it holds).
  unsigned char format[kRiffFormatBytes];
  uint32_t formatSize;
  bool formatFound;
  uint32_t dataOffset;
  uint32_t dataSize;
  bool dataFound;
  // The "fact" chunk's length in frames.
  uint32_t factLength;
  bool factFound;
  // The first loop of a sampler chunk, in samples (end inclusive).
  uint32_t loopStart;
  uint32_t loopEnd;
  bool loopFound;
  // With collectCues: the cue records (audio memory, owned by the caller once the walk returns;
  // ReleaseRiffCues frees them).
  RiffCue* cues;
  int32_t cueCount;
  RiffChunk chunks[kRiffChunkListLength];
  int32_t chunkCount;

  uint16_t FormatTag() const { return static_cast<uint16_t>(format[0] | format[1] << 8); }
};

struct RiffWalkOptions {
  // False: a stream that only reads forward; the walk ends at the data chunk.
  bool randomAccess = true;
  // Read "cue " and "labl" into cue records.
  bool collectCues = false;
};

// Walks the chunks from file position 12 (behind the RIFF and WAVE identifiers) to fileLength,
// reading through the instance's file callbacks; "LIST" chunks are walked into, bounded by their
// size. 0 once a data chunk is found; 25 when the walk ends without one or a chunk runs past 4 GiB;
// 43 when cue records cannot be made; a read error other than end of data is returned. The cue count
// of a chunk is bounded by what the chunk can hold, and a label is cut to 255 bytes.
int32_t ParseRiffChunks(CodecInstance* instance, uint32_t fileLength, RiffChunks* out,
                        const RiffWalkOptions& options = RiffWalkOptions());
void ReleaseRiffCues(RiffChunks* chunks);
