#include "audio/engine/codecs/riff_chunks.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"

namespace {

constexpr uint32_t kSamplerLoopCountAt = 28;
constexpr uint32_t kSamplerFirstLoopAt = 36;
constexpr uint32_t kSamplerLoopBytes = 24;

uint32_t Word(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t ReadExactly(CodecState& state, void* buffer, uint32_t bytes) {
  uint32_t read = 0;
  const int32_t result = state.readFile(state.fileHandle, buffer, bytes, &read);
  if (read == bytes) return kAudioOk;
  return result == kAudioOk ? kAudioEndOfData : result;
}

}  // namespace

int32_t ParseRiffChunks(CodecInstance* instance, uint32_t fileLength, RiffChunks* out) {
  if (instance == nullptr || out == nullptr) return kAudioInvalidArgument;
  std::memset(out, 0, sizeof *out);
  CodecState& state = instance->state;
  if (state.readFile == nullptr || state.seekFile == nullptr) return kAudioUnsupported;
  uint64_t offset = 12;
  while (offset + 8 <= fileLength) {
    if (state.seekFile(state.fileHandle, static_cast<uint32_t>(offset)) != kAudioOk) return kAudioUnsupported;
    unsigned char head[8];
    const int32_t read = ReadExactly(state, head, 8);
    if (read == kAudioEndOfData) break;
    if (read != kAudioOk) return read;
    const uint32_t size = Word(head + 4);
    const uint32_t at = static_cast<uint32_t>(offset + 8);
    if (out->chunkCount < kRiffChunkListLength) {
      RiffChunk& chunk = out->chunks[out->chunkCount++];
      std::memcpy(chunk.id, head, 4);
      chunk.offset = at;
      chunk.size = size;
    }
    if (std::memcmp(head, "fmt ", 4) == 0 && !out->formatFound) {
      out->formatSize = std::min(size, kRiffFormatBytes);
      const int32_t format = ReadExactly(state, out->format, out->formatSize);
      if (format != kAudioOk) return format == kAudioEndOfData ? kAudioUnsupported : format;
      out->formatFound = true;
    } else if (std::memcmp(head, "smpl", 4) == 0 && size >= kSamplerFirstLoopAt + kSamplerLoopBytes) {
      unsigned char sampler[kSamplerFirstLoopAt + kSamplerLoopBytes];
      if (ReadExactly(state, sampler, sizeof sampler) == kAudioOk && Word(sampler + kSamplerLoopCountAt) > 0) {
        out->loopStart = Word(sampler + kSamplerFirstLoopAt + 8);
        out->loopEnd = Word(sampler + kSamplerFirstLoopAt + 12);
        out->loopFound = true;
      }
    } else if (std::memcmp(head, "data", 4) == 0 && !out->dataFound) {
      out->dataOffset = at;
      // A streamed writer leaves the size open: the data runs to the end of the file.
      out->dataSize = size == 0xFFFFFFFFu || at + static_cast<uint64_t>(size) > fileLength ? fileLength - at : size;
      out->dataFound = true;
    }
    offset = static_cast<uint64_t>(at) + size + (size & 1u);
    if (offset > 0xFFFFFFFFull) return kAudioUnsupported;
  }
  return out->dataFound ? kAudioOk : kAudioUnsupported;
}
