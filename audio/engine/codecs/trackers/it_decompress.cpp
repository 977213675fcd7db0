// The compressed sample data of IT files: blocks of bits with a variable value width, one delta
// (or, for the later variant, a delta of deltas) per frame.
#include <algorithm>
#include <cstring>

#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

ItBitReader::~ItBitReader() { FreeBlock(); }

void ItBitReader::FreeBlock() {
  if (block_ != nullptr) GetAudioMemory().Free(block_, __FILE__, __LINE__);
  block_ = nullptr;
  words_ = word_ = current_ = 0;
  bitsLeft_ = 0;
}

int32_t ItBitReader::LoadBlock() {
  FreeBlock();
  if (end_ - cursor_ < 2) return kAudioUnsupported;
  const uint32_t bytes = static_cast<uint32_t>(cursor_[0]) | static_cast<uint32_t>(cursor_[1]) << 8;
  cursor_ += 2;
  // A block whose byte count passes what the file held is refused.
  if (static_cast<uint32_t>(end_ - cursor_) < bytes) return kAudioUnsupported;
  // Twice the block's bytes (and whole words) so that every word read stays inside the buffer.
  const uint32_t capacity = std::max<uint32_t>(4, (2 * bytes + 3) & ~3u);
  block_ = static_cast<uint8_t*>(GetAudioMemory().AllocateZeroed(capacity, __FILE__, __LINE__, 0));
  if (block_ == nullptr) return kAudioOutOfMemory;
  std::memcpy(block_, cursor_, bytes);
  cursor_ += bytes;
  words_ = capacity / 4;
  return kAudioOk;
}

uint32_t ItBitReader::Read(int32_t bits) {
  uint32_t value = 0;
  int32_t got = 0;
  while (got < bits) {
    if (bitsLeft_ == 0) {
      current_ = 0;
      if (block_ != nullptr && word_ < words_) {
        const uint8_t* w = block_ + static_cast<size_t>(word_) * 4;
        current_ = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 | static_cast<uint32_t>(w[2]) << 16 |
                   static_cast<uint32_t>(w[3]) << 24;
      }
      ++word_;
      bitsLeft_ = 32;
    }
    const int32_t take = std::min(bits - got, bitsLeft_);
    const uint32_t part = take == 32 ? current_ : current_ & ((1u << take) - 1u);
    value |= part << got;
    current_ = take == 32 ? 0 : current_ >> take;
    bitsLeft_ -= take;
    got += take;
  }
  return value;
}

namespace {

// The rules of both sample widths: B value bits, L bits of a low-width change, W the window of the
// middle widths' change codes.
template <typename T, int32_t B, int32_t L, int32_t W, int32_t BlockFrames>
int32_t Decompress(ItBitReader* cursor, T* destination, uint32_t frames, bool it215, uint32_t stride) {
  using Unsigned = std::make_unsigned_t<T>;
  if (cursor == nullptr || destination == nullptr) return kAudioInvalidArgument;
  constexpr int32_t kTopWidth = B + 1;
  constexpr uint32_t kMask = (1u << B) - 1u;
  while (frames > 0) {
    const uint32_t blockFrames = std::min<uint32_t>(frames, BlockFrames);
    int32_t result = cursor->LoadBlock();
    if (result != kAudioOk) return result;
    int32_t width = kTopWidth;
    Unsigned d1 = 0, d2 = 0;
    uint32_t produced = 0;
    while (produced < blockFrames) {
      if (width > kTopWidth || width < 1) {
        cursor->FreeBlock();
        return kAudioUnsupported;
      }
      const uint32_t v = cursor->Read(width);
      if (width <= 6) {
        if (v == 1u << (width - 1)) {
          const int32_t n = static_cast<int32_t>(cursor->Read(L)) + 1;
          width = n < width ? n : n + 1;
          continue;
        }
      } else if (width < kTopWidth) {
        const uint32_t border = (kMask >> (kTopWidth - width)) - W / 2;
        if (v > border && v <= border + W) {
          const int32_t n = static_cast<int32_t>(v - border);
          width = n < width ? n : n + 1;
          continue;
        }
      } else if ((v & (1u << B)) != 0) {
        width = static_cast<int32_t>(v & 0xFF) + 1;
        continue;
      }
      uint32_t value = v;
      if (width < B) {
        // Values narrower than the sample are signed.
        const int32_t shift = 32 - width;
        value = static_cast<uint32_t>(static_cast<int32_t>(v << shift) >> shift);
      }
      d1 = static_cast<Unsigned>(d1 + value);
      d2 = static_cast<Unsigned>(d2 + d1);
      *destination = static_cast<T>(it215 ? d2 : d1);
      destination += stride;
      ++produced;
    }
    cursor->FreeBlock();
    frames -= blockFrames;
  }
  return kAudioOk;
}

}  // namespace

int32_t ItDecompress8(ItBitReader* cursor, int8_t* destination, uint32_t frames, bool it215, uint32_t stride) {
  return Decompress<int8_t, 8, 3, 8, kItCompressedFrames8>(cursor, destination, frames, it215, stride);
}

int32_t ItDecompress16(ItBitReader* cursor, int16_t* destination, uint32_t frames, bool it215, uint32_t stride) {
  return Decompress<int16_t, 16, 4, 16, kItCompressedFrames16>(cursor, destination, frames, it215, stride);
}
