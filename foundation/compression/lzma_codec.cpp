// The LZMA decoder and whole-block encoder over the LZMA SDK's C code (LzmaDec, LzmaEnc). A block
// or stream starts with the 5-byte properties header (lc/lp/pb and the dictionary size); no size
// field follows it.
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include "foundation/compression/compression_codec.h"

namespace {

// Streams name their dictionary size in the header, which is outside input: a larger dictionary
// than any encoder preset uses is refused rather than allocated.
constexpr uint32_t kMaxStreamDictionarySize = 256u << 20;

// The SDK's tables, and the dictionaries of streams, all come through here under the one LZMA tag,
// whatever tag the codec object was created with.
void* LzmaAllocate(void*, size_t size) {
  return AllocateTagged(size, 16, kMemoryTagLzma, 0, __FILE__, __LINE__);
}
void LzmaFree(void*, void* address) {
  // The SDK also hands over pointers it never allocated, as when a decoder is freed before its
  // first header, so null has to be let through.
  if (address != nullptr) FreeTagged(address, kMemoryTagLzma);
}
ISzAlloc gLzmaAllocator = {LzmaAllocate, LzmaFree};

// Empty ranges may come as null pointers; the decoder copies from them even when they are empty.
Byte gEmptyRange[1];
const Byte* InputBytes(const void* source) {
  return source != nullptr ? static_cast<const Byte*>(source) : gEmptyRange;
}
Byte* OutputBytes(void* destination) { return destination != nullptr ? static_cast<Byte*>(destination) : gEmptyRange; }

struct LzmaStreamState {
  CLzmaDec decoder;
  // False until a header has been accepted and the decoder's memory allocated; the next input is
  // then read as starting with a header.
  bool initialised;
};

// The object has no fields of its own: the progress of a stream lives in the state the caller
// holds.
class LzmaDecompressor final : public Decompressor {
 public:
  void Destroy(MemoryTag tag) override { DeleteCodec(this, tag); }

  bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) override {
    if (*sourceSize < LZMA_PROPS_SIZE) return false;
    const Byte* bytes = InputBytes(source);
    // The check above keeps this subtraction from wrapping. For 105 input bytes the decoder is
    // offered 100, and the header is added back to the count on success.
    SizeT consumed = *sourceSize - LZMA_PROPS_SIZE;
    SizeT produced = *destinationSize;
    ELzmaStatus status;
    // Here the destination itself serves as the dictionary, so the header's dictionary size causes
    // no allocation and needs no limit. LZMA_FINISH_ANY accepts a full destination as the end of
    // decoding.
    SRes result = LzmaDecode(OutputBytes(destination), &produced, bytes + LZMA_PROPS_SIZE, &consumed, bytes,
                             LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &gLzmaAllocator);
    if (result != SZ_OK) return false;
    *sourceSize = consumed + LZMA_PROPS_SIZE;
    *destinationSize = produced;
    return true;
  }

  bool CreateStreamState(void** state) override {
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(*state);
    if (stream == nullptr) {
      stream = NewTagged<LzmaStreamState>(kMemoryTagLzma);
      if (stream == nullptr) return false;
      LzmaDec_Construct(&stream->decoder);
      *state = stream;
    } else {
      // An existing state is reused for a new stream: the old dictionary and tables go first,
      // because the next header may ask for other sizes.
      LzmaDec_Free(&stream->decoder, &gLzmaAllocator);
    }
    stream->initialised = false;
    return true;
  }

  void DestroyStreamState(void* state) override {
    if (state == nullptr) return;
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(state);
    LzmaDec_Free(&stream->decoder, &gLzmaAllocator);
    DeleteTagged(stream, kMemoryTagLzma);
  }

  // Both sizes are capacities on entry and the bytes actually moved on success; on failure they
  // stay as they were. The first call must bring the whole 5-byte header, as a shorter piece is
  // refused and not kept.
  bool DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                        size_t* destinationSize, bool finish) override {
    if (state == nullptr) return false;
    LzmaStreamState* stream = static_cast<LzmaStreamState*>(state);
    const Byte* input = InputBytes(source);
    size_t inputLeft = *sourceSize;
    size_t consumed = 0;
    if (!stream->initialised) {
      if (inputLeft < LZMA_PROPS_SIZE) return false;
      CLzmaProps properties;
      // The header is decoded separately first, so that the dictionary size can be checked before
      // LzmaDec_Allocate reserves that much memory.
      if (LzmaProps_Decode(&properties, input, LZMA_PROPS_SIZE) != SZ_OK) return false;
      if (properties.dicSize > kMaxStreamDictionarySize) return false;
      if (LzmaDec_Allocate(&stream->decoder, input, LZMA_PROPS_SIZE, &gLzmaAllocator) != SZ_OK) return false;
      // Init comes after the allocation and just once per stream; repeating it on later calls
      // would drop the history that matches refer to.
      LzmaDec_Init(&stream->decoder);
      stream->initialised = true;
      consumed = LZMA_PROPS_SIZE;
    }
    Byte* output = OutputBytes(destination);
    size_t produced = 0;
    ELzmaFinishMode mode = finish ? LZMA_FINISH_END : LZMA_FINISH_ANY;
    while (produced < *destinationSize) {
      // Each chunk size goes in as the room left and comes back as the amount used. A first call
      // with 100 bytes offers 95 after the header.
      SizeT inChunk = inputLeft - consumed;
      SizeT outChunk = *destinationSize - produced;
      ELzmaStatus status;
      SRes result = LzmaDec_DecodeToBuf(&stream->decoder, output + produced, &outChunk, input + consumed, &inChunk,
                                        mode, &status);
      if (result != SZ_OK) return false;
      consumed += inChunk;
      produced += outChunk;
      // Running out of input is a success: the caller sees from the sizes what was moved and
      // continues with the next piece.
      if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT) break;
      // The decoder takes all it can in one call; a call that moved nothing would repeat forever.
      if (inChunk == 0 && outChunk == 0) break;
    }
    *sourceSize = consumed;
    *destinationSize = produced;
    return true;
  }
};

// The level chosen by CreateStreamState; blocks are encoded whole, so the state holds nothing else.
struct LzmaCompressState {
  int level;
};

class LzmaCompressor final : public Compressor {
 public:
  explicit LzmaCompressor(MemoryTag tag) : tag_(tag) {}
  void Destroy(MemoryTag tag) override { DeleteCodec(this, tag); }
  // Room for input that does not shrink: 900 bytes give 5 + 900 + 300 + 128 = 1333.
  size_t GetCompressBound(size_t size) override { return LZMA_PROPS_SIZE + size + size / 3 + 128; }
  bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize,
                void* state) override {
    if (*destinationSize < LZMA_PROPS_SIZE) return false;
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    // Without a state the block is encoded at level 5.
    properties.level = state != nullptr ? static_cast<LzmaCompressState*>(state)->level : 5;
    properties.reduceSize = sourceSize;  // no dictionary larger than the block
    properties.numThreads = 1;
    Byte* out = static_cast<Byte*>(destination);
    SizeT propertiesSize = LZMA_PROPS_SIZE;
    SizeT size = *destinationSize - LZMA_PROPS_SIZE;
    // The 0 asks for no end mark, so the block does not record where its data ends; the decoder
    // has to learn that from the destination size. A destination too small for the result makes
    // the call fail.
    SRes result = LzmaEncode(out + LZMA_PROPS_SIZE, &size, InputBytes(source), sourceSize, &properties, out,
                             &propertiesSize, 0, nullptr, &gLzmaAllocator, &gLzmaAllocator);
    // The data was already placed 5 bytes in, so a header of another length would not meet it.
    if (result != SZ_OK || propertiesSize != LZMA_PROPS_SIZE) return false;
    *destinationSize = LZMA_PROPS_SIZE + size;
    return true;
  }
  // A second call on the same state only changes the level used by later blocks.
  bool CreateStreamState(void** state, int level) override {
    if (*state == nullptr) {
      *state = NewTagged<LzmaCompressState>(tag_, LzmaCompressState{level});
      return *state != nullptr;
    }
    static_cast<LzmaCompressState*>(*state)->level = level;
    return true;
  }
  void DestroyStreamState(void* state) override { DeleteTagged(static_cast<LzmaCompressState*>(state), tag_); }

 private:
  MemoryTag tag_;
};

}  // namespace

Decompressor* CreateLzmaDecompressor(MemoryTag tag) { return NewCodec<LzmaDecompressor>(tag); }
// The tag is given twice: once for allocating the object, once for the constructor, which keeps it
// for the stream states.
Compressor* CreateLzmaCompressor(MemoryTag tag) { return NewTagged<LzmaCompressor>(tag, tag); }
