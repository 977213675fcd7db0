/*
 * Walks the chunks of a RIFF WAVE file through the codec's file callbacks and gathers what they
 * say into one RiffChunks. ParseRiffChunks clears the result and starts Walk::Chunks, which seeks
 * to each header, acts on the identifiers it knows and calls itself for lists. Labels are matched
 * to cue records made earlier in the walk, so a label that comes before its cue chunk is dropped.
 * Running out of data ends the walk quietly, and what counts then is whether a data chunk was
 * found.
 */
#include "audio/engine/codecs/riff_chunks.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"

namespace {

// Covers the sampler chunk's 36 fixed bytes and its first 24-byte loop; start and end lie 8 and 12
// bytes into that loop, at 44 and 48.
constexpr uint32_t kSamplerBytes = 60;
constexpr uint32_t kSamplerLoopCountAt = 28;
constexpr uint32_t kSamplerLoopStartAt = 44;
constexpr uint32_t kSamplerLoopEndAt = 48;
constexpr uint32_t kCueSampleOffsetAt = 20;
// A list inside a list inside ... is walked this deep at most.
constexpr int kListDepth = 8;

uint32_t Word(const unsigned char* bytes) {
  // Little-endian whatever the machine. The top byte is widened before the shift, since a value of
  // 0x80 or more shifted by 24 does not fit an int.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t ReadExactly(CodecState& state, void* buffer, uint32_t bytes) {
  uint32_t read = 0;
  const int32_t result = state.readFile(state.fileHandle, buffer, bytes, &read);
  // A full read counts as success whatever the callback returned with it; a short one never does.
  if (read == bytes) return kAudioOk;
  return result == kAudioOk ? kAudioEndOfData : result;
}

struct Walk {
  CodecState& state;
  uint32_t fileLength;
  RiffChunks* out;
  const RiffWalkOptions& options;
  // Set at the data chunk of a forward-only stream. It ends the loops of the enclosing lists as
  // well.
  bool stop = false;

  int32_t ReadCues(uint32_t at, uint32_t size) {
    unsigned char head[4];
    int32_t result = ReadExactly(state, head, 4);
    if (result != kAudioOk) return result;
    // No more records than the chunk holds, nor than the file has bytes for.
    const uint64_t stored = std::min<uint64_t>(size, fileLength > at ? fileLength - at : 0u);
    // A chunk of 52 bytes has room for (52 - 4) / 24 = 2 records, so a stored count of 1,000
    // becomes 2 and cannot drive the allocation.
    const uint32_t count = std::min<uint32_t>(Word(head), stored >= 4 ? static_cast<uint32_t>((stored - 4) / kRiffCueBytes) : 0u);
    if (count == 0) return kAudioOk;
    // A further cue chunk with records replaces those of the one before.
    ReleaseRiffCues(out);
    void* block = GetAudioMemory().AllocateZeroed(sizeof(RiffCue) * count, __FILE__, __LINE__, 0);
    if (block == nullptr) return kAudioOutOfMemory;
    out->cues = static_cast<RiffCue*>(block);
    out->cueCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
      unsigned char point[kRiffCueBytes];
      RiffCue& cue = out->cues[i];
      // name points into its own record, so a record that is copied or moved needs it set again.
      cue.name = cue.buffer;
      result = ReadExactly(state, point, kRiffCueBytes);
      if (result != kAudioOk) return result;
      cue.id = Word(point);
      const int32_t offset = static_cast<int32_t>(Word(point + kCueSampleOffsetAt));
      // A stored 0xFFFFFFFF reads as -1 and becomes 0.
      cue.sampleOffset = offset < 0 ? 0u : static_cast<uint32_t>(offset);
    }
    return kAudioOk;
  }

  int32_t ReadLabel(uint32_t size) {
    if (out->cueCount == 0 || size < 4) return kAudioOk;
    unsigned char head[4];
    int32_t result = ReadExactly(state, head, 4);
    if (result != kAudioOk) return result;
    const uint32_t id = Word(head);
    // The first record with the id takes the label; later records with the same id get none.
    for (int32_t i = 0; i < out->cueCount; ++i) {
      RiffCue& cue = out->cues[i];
      if (cue.id != id) continue;
      // 255 bytes at most, so the name always ends.
      const uint32_t length = std::min<uint32_t>(size - 4, kRiffCueNameLength - 1);
      std::memset(cue.buffer, 0, sizeof cue.buffer);
      result = ReadExactly(state, cue.buffer, length);
      cue.buffer[kRiffCueNameLength - 1] = '\0';
      return result;
    }
    return kAudioOk;
  }

  int32_t Chunks(uint64_t offset, uint64_t end, int depth) {
    end = std::min<uint64_t>(end, fileLength);
    while (!stop && offset + 8 <= end) {
      // Each round seeks to its own header, so the branches below may leave the file anywhere.
      if (state.seekFile(state.fileHandle, static_cast<uint32_t>(offset)) != kAudioOk) return kAudioUnsupported;
      unsigned char head[8];
      int32_t result = ReadExactly(state, head, 8);
      if (result != kAudioOk) return result;
      const uint32_t size = Word(head + 4);
      const uint32_t at = static_cast<uint32_t>(offset + 8);
      // Chunks beyond the 64th are left out of the list but are still acted on.
      if (out->chunkCount < kRiffChunkListLength) {
        RiffChunk& chunk = out->chunks[out->chunkCount++];
        std::memcpy(chunk.id, head, 4);
        chunk.offset = at;
        chunk.size = size;
      }
      if (std::memcmp(head, "fmt ", 4) == 0 && !out->formatFound) {
        out->formatSize = std::min(size, kRiffFormatBytes);
        result = ReadExactly(state, out->format, out->formatSize);
        // A cut format record must not pass for the quiet end of data, which ParseRiffChunks
        // accepts when a data chunk came earlier.
        if (result != kAudioOk) return result == kAudioEndOfData ? kAudioUnsupported : result;
        out->formatFound = true;
      } else if (std::memcmp(head, "fact", 4) == 0 && size >= 4) {
        unsigned char length[4];
        result = ReadExactly(state, length, 4);
        if (result != kAudioOk) return result;
        out->factLength = Word(length);
        out->factFound = true;
      } else if (std::memcmp(head, "cue ", 4) == 0 && options.collectCues) {
        result = ReadCues(at, size);
        if (result != kAudioOk) return result;
      } else if (std::memcmp(head, "labl", 4) == 0 && options.collectCues) {
        result = ReadLabel(size);
        if (result != kAudioOk) return result;
      } else if (std::memcmp(head, "LIST", 4) == 0 && size >= 4 && depth < kListDepth) {
        // The 4 bytes passed over are the list's type. A list nested too deep is skipped whole,
        // like an unknown chunk.
        result = Chunks(static_cast<uint64_t>(at) + 4, static_cast<uint64_t>(at) + size, depth + 1);
        if (result != kAudioOk) return result;
      } else if (std::memcmp(head, "smpl", 4) == 0) {
        unsigned char sampler[kSamplerBytes];
        uint32_t read = 0;
        result = state.readFile(state.fileHandle, sampler, kSamplerBytes, &read);
        if (result != kAudioOk && result != kAudioEndOfData) return result;
        // A record cut short by the file's end, or one without loops, leaves the loop fields as
        // they were.
        if (read == kSamplerBytes && Word(sampler + kSamplerLoopCountAt) > 0) {
          out->loopStart = Word(sampler + kSamplerLoopStartAt);
          out->loopEnd = Word(sampler + kSamplerLoopEndAt);
          out->loopFound = true;
        }
      } else if (std::memcmp(head, "data", 4) == 0 && !out->dataFound) {
        out->dataOffset = at;
        // A streamed writer leaves the size open: the data runs to the end of the file.
        out->dataSize = size == 0xFFFFFFFFu || at + static_cast<uint64_t>(size) > fileLength ? fileLength - at : size;
        out->dataFound = true;
        if (!options.randomAccess) {
          stop = true;
          return kAudioOk;
        }
      }
      // An odd size is followed by a pad byte: data at 20 with size 5 puts the next header at 20 +
      // 5 + 1 = 26. In 64 bits a huge size cannot wrap round to an earlier offset.
      const uint64_t next = static_cast<uint64_t>(at) + size + (size & 1u);
      if (next > 0xFFFFFFFFull) return kAudioUnsupported;
      offset = next;
    }
    return kAudioOk;
  }
};

}  // namespace

int32_t ParseRiffChunks(CodecInstance* instance, uint32_t fileLength, RiffChunks* out, const RiffWalkOptions& options) {
  if (instance == nullptr || out == nullptr) return kAudioInvalidArgument;
  // Clears without freeing, so a caller that reuses a RiffChunks has to release its cues first.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  CodecState& state = instance->state;
  if (state.readFile == nullptr || state.seekFile == nullptr) return kAudioUnsupported;
  Walk walk{state, fileLength, out, options};
  const int32_t result = walk.Chunks(12, fileLength, 0);
  // The end of the data inside the walk only ends it.
  if (result != kAudioOk && result != kAudioEndOfData) {
    ReleaseRiffCues(out);
    return result;
  }
  if (!out->dataFound) ReleaseRiffCues(out);
  return out->dataFound ? kAudioOk : kAudioUnsupported;
}

void ReleaseRiffCues(RiffChunks* chunks) {
  // A second call does nothing, as the pointer is null after the first.
  if (chunks == nullptr || chunks->cues == nullptr) return;
  GetAudioMemory().Free(chunks->cues, __FILE__, __LINE__);
  chunks->cues = nullptr;
  chunks->cueCount = 0;
}
