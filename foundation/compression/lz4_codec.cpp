// The LZ4 block codecs over liblz4: the safe decoder, the default compressor and, with a stream
// state, the high-compression encoder at the state's level. Streams (a streamed pack block) are
// LZ4 frames of 64 KiB blocks, decoded and encoded piece by piece.
#include <lz4.h>
#include <lz4frame.h>
#include <lz4hc.h>

#include <cstring>

#include "foundation/compression/compression_codec.h"

namespace {

// The library takes int sizes.
constexpr size_t kLz4SizeLimit = 0x7fffffff;

// Guards the casts to int in the block calls: a larger size_t could turn negative there. The
// comparison is strict, so 0x7ffffffe is the largest size accepted.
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
    // Zero counts as failure too, so a block that decodes to nothing gives false. On failure
    // destinationSize still holds the capacity. On success sourceSize stays as given, because the
    // block call consumes the whole input.
    if (decoded <= 0) return false;
    *destinationSize = static_cast<size_t>(decoded);
    return true;
  }
  bool CreateStreamState(void** state) override {
    if (*state != nullptr) {
      // The reset drops whatever an unfinished or failed frame left behind, so one context can
      // serve many streams.
      LZ4F_resetDecompressionContext(static_cast<LZ4F_dctx*>(*state));
      return true;
    }
    LZ4F_dctx* context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) return false;
    *state = context;
    return true;
  }
  void DestroyStreamState(void* state) override {
    if (state != nullptr) LZ4F_freeDecompressionContext(static_cast<LZ4F_dctx*>(state));
  }
  bool DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                        size_t* destinationSize, bool) override {
    if (state == nullptr) return false;
    // The library overwrites both sizes with the bytes consumed and produced, so the caller must
    // offer unconsumed input again. The result is otherwise only a hint of how much input comes
    // next (0 at the end of a frame), hence the mere error test. The finish argument is ignored
    // because a frame marks its own end.
    size_t result = LZ4F_decompress(static_cast<LZ4F_dctx*>(state), destination, destinationSize, source,
                                    sourceSize, nullptr);
    return !LZ4F_isError(result);
  }
};

// A frame being written: the library's context, the level, and whether the header is out.
struct Lz4FrameState {
  LZ4F_cctx* context;
  LZ4F_preferences_t preferences;
  // Set once the frame header is written, so later calls append blocks only.
  bool begun;
  // Once set, CompressStream takes and produces nothing, yet still answers true, until
  // CreateCompressStream starts a new frame.
  bool ended;
};

// Equals the block size set in CreateCompressStream, so a full piece makes exactly one block.
constexpr size_t kFramePieceSize = 64 << 10;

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
    // The library's own input limit (0x7E000000) is lower than kLz4SizeLimit, and sizes between
    // the two also give 0. For 65536 bytes the bound is 65536 + 65536/255 + 16 = 65809.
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
      // The encoder sets up its working memory afresh on each call, so nothing carries over
      // between blocks. Calls running at the same time need separate states, since each one writes
      // to that memory.
      compressed = LZ4_compress_HC_extStateHC(hc->encoderState, from, to, size, capacity, hc->level);
    }
    if (compressed <= 0) return false;
    *destinationSize = static_cast<size_t>(compressed);
    return true;
  }
  bool CreateStreamState(void** state, int level) override {
    if (*state != nullptr) {
      // Only the level changes; the working memory does not depend on it and is kept.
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

  bool CreateCompressStream(void** state, int level) override {
    auto* frame = static_cast<Lz4FrameState*>(*state);
    if (frame == nullptr) {
      LZ4F_cctx* context = nullptr;
      if (LZ4F_isError(LZ4F_createCompressionContext(&context, LZ4F_VERSION))) return false;
      frame = NewTagged<Lz4FrameState>(tag_);
      if (frame == nullptr) {
        LZ4F_freeCompressionContext(context);
        return false;
      }
      frame->context = context;
      *state = frame;
    }
    // Runs for new and reused states alike. The zeroed preferences mean linked blocks without
    // checksums, so a block may refer back to earlier ones and the frame must be decoded in order.
    std::memset(&frame->preferences, 0, sizeof frame->preferences);
    frame->preferences.frameInfo.blockSizeID = LZ4F_max64KB;
    // Makes each update write out all it was given. Input counted as taken is therefore already in
    // the output, and ending the frame needs room only for its end mark.
    frame->preferences.autoFlush = 1;
    frame->preferences.compressionLevel = level;
    frame->begun = false;
    frame->ended = false;
    return true;
  }
  void DestroyCompressStream(void* state) override {
    if (state == nullptr) return;
    auto* frame = static_cast<Lz4FrameState*>(state);
    LZ4F_freeCompressionContext(frame->context);
    DeleteTagged(frame, tag_);
  }
  bool CompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                      size_t* destinationSize, bool finish) override {
    auto* frame = static_cast<Lz4FrameState*>(state);
    size_t capacity = *destinationSize;
    size_t available = *sourceSize;
    *sourceSize = 0;
    *destinationSize = 0;
    if (frame == nullptr) return false;
    auto* out = static_cast<char*>(destination);
    const auto* in = static_cast<const char*>(source);
    size_t produced = 0;
    if (!frame->begun) {
      // Needs room for the largest possible header; with less it fails, and begun stays false.
      size_t header = LZ4F_compressBegin(frame->context, out, capacity, &frame->preferences);
      if (LZ4F_isError(header)) return false;
      produced += header;
      frame->begun = true;
    }
    size_t taken = 0;
    while (taken < available && !frame->ended) {
      size_t piece = available - taken < kFramePieceSize ? available - taken : kFramePieceSize;
      // The library demands worst-case room before an update, so the loop stops early and still
      // succeeds; the caller passes the rest next time. With 128 KiB of room and incompressible
      // input, the header and the first stored 64 KiB piece leave slightly less than 64 KiB, so a
      // second full piece has to wait.
      if (LZ4F_compressBound(piece, &frame->preferences) > capacity - produced) break;
      size_t written = LZ4F_compressUpdate(frame->context, out + produced, capacity - produced, in + taken, piece,
                                           nullptr);
      // Both sizes are still 0 here, even if earlier pieces of this call were written, so after a
      // failure the frame cannot be continued.
      if (LZ4F_isError(written)) return false;
      produced += written;
      taken += piece;
    }
    // If input remains or the end mark does not fit, the frame stays open and the caller must call
    // again with finish, with empty input if all was taken.
    if (finish && taken == available && !frame->ended && LZ4F_compressBound(0, &frame->preferences) <= capacity - produced) {
      size_t written = LZ4F_compressEnd(frame->context, out + produced, capacity - produced, nullptr);
      if (LZ4F_isError(written)) return false;
      produced += written;
      frame->ended = true;
    }
    *sourceSize = taken;
    *destinationSize = produced;
    return true;
  }

 private:
  // Kept because the destroy methods for states receive no tag; a state must go back to a
  // compressor made with the same tag.
  MemoryTag tag_;  // of the stream states
};

}  // namespace

Decompressor* CreateLz4Decompressor(MemoryTag tag) { return NewCodec<Lz4Decompressor>(tag); }
Compressor* CreateLz4Compressor(MemoryTag tag) { return NewTagged<Lz4Compressor>(tag, tag); }
