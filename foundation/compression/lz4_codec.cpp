// The LZ4 block codecs over liblz4: the safe decoder, the default compressor and, with a stream
// state, the high-compression encoder at the state's level.
#include <lz4.h>
#include <lz4hc.h>

#include "foundation/compression/compression_codec.h"

namespace {

// The library takes int sizes.
constexpr size_t kLz4SizeLimit = 0x7fffffff;

bool Lz4SizesFit(size_t sourceSize, size_t destinationSize) {
  return sourceSize < kLz4SizeLimit && destinationSize < kLz4SizeLimit;
}

class Lz4Decompressor final : public Decompressor {
 public:
  void Destroy(MemoryTag tag) override { DeleteCodec(this, tag); }
  bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override {
    if (!Lz4SizesFit(*sourceSize, *destinationSize)) return false;
    int decoded = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
                                      static_cast<int>(*sourceSize), static_cast<int>(*destinationSize));
    if (decoded <= 0) return false;
    *destinationSize = static_cast<size_t>(decoded);
    return true;
  }
  // Blocks are independent: no stream state.
  bool CreateStreamState(void**) override { return false; }
  void DestroyStreamState(void*) override {}
  bool DecompressStream(void*, const void*, size_t*, void*, size_t*, bool) override { return false; }
};

// The high-compression encoder's working memory and the level chosen for it.
struct Lz4CompressState {
  int level;
  void* encoderState;  // LZ4_sizeofStateHC() bytes
};

class Lz4Compressor final : public Compressor {
 public:
  explicit Lz4Compressor(MemoryTag tag) : tag_(tag) {}
  void Destroy(MemoryTag tag) override { DeleteCodec(this, tag); }
  size_t GetCompressBound(size_t size) override {
    return size < kLz4SizeLimit ? static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))) : 0;
  }
  bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize,
                void* state) override {
    if (!Lz4SizesFit(sourceSize, *destinationSize)) return false;
    const char* from = static_cast<const char*>(source);
    char* to = static_cast<char*>(destination);
    int size = static_cast<int>(sourceSize);
    int capacity = static_cast<int>(*destinationSize);
    int compressed;
    if (state == nullptr) {
      compressed = LZ4_compress_default(from, to, size, capacity);
    } else {
      auto* hc = static_cast<Lz4CompressState*>(state);
      compressed = LZ4_compress_HC_extStateHC(hc->encoderState, from, to, size, capacity, hc->level);
    }
    if (compressed <= 0) return false;
    *destinationSize = static_cast<size_t>(compressed);
    return true;
  }
  bool CreateStreamState(void** state, int level) override {
    if (*state != nullptr) {
      static_cast<Lz4CompressState*>(*state)->level = level;
      return true;
    }
    void* encoderState = ENGINE_ALLOCATE(static_cast<size_t>(LZ4_sizeofStateHC()), tag_);
    if (encoderState == nullptr) return false;
    auto* created = NewTagged<Lz4CompressState>(tag_, Lz4CompressState{level, encoderState});
    if (created == nullptr) {
      FreeTagged(encoderState, tag_);
      return false;
    }
    *state = created;
    return true;
  }
  void DestroyStreamState(void* state) override {
    if (state == nullptr) return;
    auto* hc = static_cast<Lz4CompressState*>(state);
    FreeTagged(hc->encoderState, tag_);
    DeleteTagged(hc, tag_);
  }

 private:
  MemoryTag tag_;  // of the stream states
};

}  // namespace

Decompressor* CreateLz4Decompressor(MemoryTag tag) { return NewCodec<Lz4Decompressor>(tag); }
Compressor* CreateLz4Compressor(MemoryTag tag) { return NewTagged<Lz4Compressor>(tag, tag); }
