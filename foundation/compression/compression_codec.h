// Compression kinds and the codec objects that (de)compress whole blocks or streams of pack
// archives. The kind number is stored in archive headers:
//   0 none (no codec object)   1 LZMA (whole blocks only are encoded)   2 LZ4 block format (streams: LZ4
//   frames)   3 LZ4 block format, decode only (the same decoder as 2)   4 and above: no codec.
// Codec objects hold no state of their own and may be used by several threads at once; a stream
// state belongs to one reader at a time. Size checks and damaged data give false without a report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

enum CompressionKind : uint32_t {
  kCompressionNone = 0,
  kCompressionLzma = 1,
  kCompressionLz4 = 2,
  kCompressionLz4HighCompression = 3,
};

// Memory tag of the LZMA decoder's own allocations.
constexpr MemoryTag kMemoryTagLzma = 54;

class Decompressor {
 public:
  // Destroys the object and frees it under the tag it was created with.
  virtual void Destroy(MemoryTag tag) = 0;
  // Decodes one whole block. sourceSize becomes the bytes consumed, destinationSize (the capacity on
  // entry) the bytes produced.
  virtual bool Decompress(const void* source, size_t* sourceSize, void* destination, size_t* destinationSize) = 0;
  // Streams: a null *state gets a new state; an existing one is reset for a new stream.
  virtual bool CreateStreamState(void** state) = 0;
  virtual void DestroyStreamState(void* state) = 0;
  // Decodes the next part of a stream; sizes as for Decompress. finish: the destination covers the
  // end of the stream.
  virtual bool DecompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                                size_t* destinationSize, bool finish) = 0;

 protected:
  ~Decompressor() = default;
};

class Compressor {
 public:
  virtual void Destroy(MemoryTag tag) = 0;
  // The largest compressed size of size bytes.
  virtual size_t GetCompressBound(size_t size) = 0;
  // Compresses one whole block; destinationSize is the capacity on entry and the compressed size on
  // return. A state from CreateStreamState selects its compression level; null the default one.
  virtual bool Compress(const void* source, size_t sourceSize, void* destination, size_t* destinationSize,
                        void* state) = 0;
  virtual bool CreateStreamState(void** state, int level) = 0;
  virtual void DestroyStreamState(void* state) = 0;

  // One compressed stream made piece by piece (LZ4: a frame). A null *state gets a new one; an
  // existing one starts a new stream. sourceSize becomes the bytes taken, destinationSize (the
  // capacity on entry, at least 128 KiB) the bytes produced; finish with the last input ends the
  // stream. Codecs without streams answer false.
  virtual bool CreateCompressStream(void** state, int level);
  virtual void DestroyCompressStream(void* state);
  virtual bool CompressStream(void* state, const void* source, size_t* sourceSize, void* destination,
                              size_t* destinationSize, bool finish);

 protected:
  ~Compressor() = default;
};

// Kind 0 gives null; a kind without a decoder (or encoder) is reported and gives null.
Decompressor* CreateDecompressor(uint32_t kind, MemoryTag tag);
Compressor* CreateCompressor(uint32_t kind, MemoryTag tag);

// The codecs behind the kinds; CreateDecompressor and CreateCompressor choose among them.
Decompressor* CreateLz4Decompressor(MemoryTag tag);
Compressor* CreateLz4Compressor(MemoryTag tag);
Decompressor* CreateLzmaDecompressor(MemoryTag tag);
// Encodes whole blocks as the decoder reads them: the 5 property bytes, then the raw stream. For the
// content tools and tests only: CreateCompressor gives no LZMA encoder.
Compressor* CreateLzmaCompressor(MemoryTag tag);

// Constructs a codec object in tagged memory (16-byte aligned), and destroys one.
template <typename Codec>
Codec* NewCodec(MemoryTag tag) {
  return NewTagged<Codec>(tag);
}
template <typename Codec>
void DeleteCodec(Codec* codec, MemoryTag tag) {
  codec->~Codec();
  FreeTagged(codec, tag);
}
