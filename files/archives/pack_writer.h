// PackWriter: writes a pack archive in the main form that PackArchive reads. The caller opens it
// on a path, chooses the block layout (fixed-size blocks, each compressed on its own and stored
// when that does not make it smaller, or one streamed block), streams the uncompressed data
// through it, adds the directory entries and finalises it. The info block goes before the data
// (the data is then collected in a temporary file and its CRC-32 computed) or after it.
#pragma once

#include "files/archives/pack_format.h"
#include "foundation/compression/compression_codec.h"
#include "foundation/files/file.h"

class PackWriter {
 public:
  PackWriter();
  ~PackWriter();
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;

  bool Open(const char* path, bool infoFirst);
  // Fixed-size blocks of blockSize uncompressed bytes (stored, LZMA or LZ4); a kind without encoder
  // fails.
  bool ConfigureBlocks(uint32_t kind, uint32_t level, uint32_t blockSize);
  // One streamed block: stored, or one LZ4 frame; a kind without stream encoder fails.
  bool ConfigureStreamed(uint32_t kind, uint32_t level);
  bool WriteData(const void* buffer, uint64_t size);
  // Refused for a path added before, and for a range that shares a byte with another entry's.
  bool AddEntry(const char* path, uint32_t flags, uint64_t offset, uint64_t size);
  // crcOut (optional): the CRC-32 of all data when the info block went first, else 0.
  bool Finalize(uint32_t* crcOut);

  const DynamicArray<PackBlock>& GetBlocks() const { return blocks_; }

 private:
  bool Configure(uint32_t kind, bool streamed, uint32_t level, uint32_t blockSize);
  bool FlushBlock();
  // Compresses input into the streamed block; finish ends its stream.
  bool CompressStreamed(const uint8_t* data, uint64_t size, bool finish);
  bool Flush(bool final);
  bool WriteAll(File& file, const void* data, uint64_t size, int line);
  bool WriteInfoBlock();
  bool Fail(int line, const char* what);
  void DestroyEncoder();

  CoreString path_;
  CoreString dataPath_;  // the temporary data file while the info block goes first
  File file_;
  PackHeader header_;
  DynamicArray<PackBlock> blocks_;
  DynamicArray<PackEntry> entries_;
  uint64_t uncompressedWritten_;
  uint64_t compressedWritten_;
  uint32_t crc_;
  uint32_t level_;
  uint32_t blockSize_;
  uint32_t kind_;
  bool streamed_;
  bool infoFirst_;
  Compressor* encoder_;
  void* encoderState_;
  DynamicArray<uint8_t> input_;
  DynamicArray<uint8_t> output_;
  PackBlock current_;
  bool configured_;
};
