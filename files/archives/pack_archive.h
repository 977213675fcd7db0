// PackArchive: one pack archive file opened for reading: its header, block table and directory,
// the shared access to its file, and the cache of decoded blocks through which every member read
// goes. Shared by reference count between the mount tables, the open members and the loaders.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "files/archives/pack_format.h"
#include "foundation/compression/compression_codec.h"
#include "foundation/files/file.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/threads/mutex.h"

class StreamFile;

// Decoded bytes of one block: the whole block, or a sliding window of a streamed block.
struct PackBlockBuffer {
  int32_t blockIndex = -1;
  uint32_t windowStart = 0;
  DynamicArray<uint8_t> decoded;
  std::atomic<int32_t> users{0};
  std::atomic<int32_t> busy{0};
  uint32_t stamp = 0;
  void* decoderState = nullptr;
  uint32_t decoderKind = 0;  // the kind decoderState belongs to
  DynamicArray<uint8_t> compressed;
  uint32_t compressedConsumed = 0;
  uint32_t compressedRead = 0;
  // The bytes the two arrays hold, set by the thread that decodes into them; others read it.
  std::atomic<uint64_t> heldBytes{0};
};

// Decode results.
constexpr int kPackDecodeDone = 0;
constexpr int kPackDecodeIncomplete = 1;
constexpr int kPackDecodeFailed = -1;
constexpr int kPackDecodeReadFailed = -2;

// Bytes a streamed block is read and decoded in.
constexpr uint32_t kPackStreamPieceSize = 65536;
constexpr uint32_t kPackDecompressorSlots = 5;
// Decoded buffers an archive keeps before it reuses the least recently used one.
constexpr size_t kPackCachedBlocks = 16;
// Bytes an archive's buffers may hold: before a block is decoded, idle buffers are freed least
// recently used first until it fits. Buffers in use are never freed, so one block larger than the
// budget is still decoded.
constexpr uint64_t kPackBlockCacheBudget = uint64_t{384} << 20;

class PackArchive : public RefCounted {
 public:
  PackArchive();
  ~PackArchive() override;

  // 0 success; 1 a read or decompression failure; -1 a format error or a file that cannot be
  // opened. Failures are reported with the path. The file stays acquired once on success: the
  // caller releases it (ReleaseFile) when it does not read at once.
  int Open(const char* path, uint64_t startOffset);
  int OpenEntry(const FileEntry& entry, uint64_t startOffset);
  // Before opening: the file is still arriving, so its data area may reach beyond its present
  // length (up to the header's archive size when it gives one); reads wait or come back short.
  void ExpectArrivingData() { arriving_ = true; }

  uint64_t GetTotalUncompressedSize() const;
  // Null until the directory is known (a legacy compressed archive assembles it while reading).
  const DynamicArray<PackEntry>* GetDirectory() const;
  bool HasCompressedStreamedBlock() const;
  const PackHeader& GetHeader() const { return header_; }
  const DynamicArray<PackBlock>& GetBlocks() const { return blocks_; }
  uint32_t GetReadAheadHint() const { return readAheadHint_; }
  uint64_t GetDataStart() const { return dataStart_; }
  bool SkipsLengthField() const { return skipLengthField_; }
  const CoreString& GetName() const { return name_; }
  void SetName(const CoreString& name) { name_ = name; }
  const char* GetPath() const { return fileEntry_.path; }

  // The shared file: the first acquire opens it, the last release closes it and frees every
  // decoded buffer. Every acquire is matched by one release, also when the open failed.
  bool AcquireFile();
  void ReleaseFile();

  // Bytes of the data area (position relative to its start).
  bool ReadRaw(uint64_t position, uint64_t size, void* buffer, uint64_t* count);
  // A range of the uncompressed space; false at or beyond its end or when a block cannot be read.
  bool ReadData(uint64_t position, uint64_t size, void* buffer, uint64_t* count);
  bool ReadBlock(uint32_t index, uint64_t offsetInBlock, uint64_t size, void* buffer, uint64_t* count);
  // The first file position a sequential reader still needs to read position of the uncompressed
  // space, given how far the file has been read: bytes below it may be dropped.
  uint64_t GetNeededFilePosition(uint64_t position, uint64_t readPosition) const;

  // The decoded buffers held now, and how many reads found their block decoded already.
  size_t GetBlockBufferCount();
  // The bytes the block buffers hold now.
  uint64_t GetBlockBufferBytes();
  uint64_t GetCacheHits() const { return cacheHits_.load(std::memory_order_relaxed); }
  uint64_t GetCacheMisses() const { return cacheMisses_.load(std::memory_order_relaxed); }

  void ReleaseOwn() { Release(kMemoryTagArchiveStream); }

 private:
  size_t FindBlock(uint64_t position) const;
  int Parse(uint64_t startOffset);
  int ParseMain(uint64_t start, PackCursor& cursor);
  int ParseLegacy(uint64_t start, PackCursor& cursor);
  int ParseOffsetFirst(uint64_t start, PackCursor& cursor);
  int ReadDirectory(PackCursor& cursor);
  int ReadBlockTable(PackCursor& cursor, uint32_t count);
  int ReadMainEntries(PackCursor& cursor);
  int ReadLegacyEntries(PackCursor& cursor);
  int CheckBlocks();
  bool BuildOffsetTables();
  void ComputeReadAheadHint();
  // Reads size bytes at an absolute position of the file into bytes.
  int LoadFileRange(uint64_t position, uint64_t size, DynamicArray<uint8_t>& bytes);
  int Fail(int result, const char* reason);

  Decompressor* GetDecompressor(uint32_t kind);
  PackBlockBuffer* FindBlockBuffer(uint32_t index, uint64_t offsetInBlock);
  PackBlockBuffer* DecodeIntoNewBuffer(uint32_t index, int* result);
  void AssignBuffer(PackBlockBuffer* buffer, int32_t index);
  int DecodeWholeBlock(PackBlockBuffer* buffer);
  int ReportOutOfMemory(uint32_t index);
  int DecodeNextPiece(PackBlockBuffer* buffer);
  void DestroyBuffer(PackBlockBuffer* buffer);
  // Under bufferLock_: frees idle buffers other than keep, least recently used first, until the
  // buffers hold at most kPackBlockCacheBudget - needed bytes besides keep's.
  void TrimBlockBuffers(PackBlockBuffer* keep, uint64_t needed);
  uint64_t HeldBytesLocked() const;
  void FreeBlockBuffers();
  void FinishWholeBlock(PackBlockBuffer* buffer);
  void AssembleLegacyDirectory(uint64_t position, const void* bytes, uint64_t count);
  void ClearDirectory();

  PackHeader header_;
  uint8_t blocksHash_[16];
  DynamicArray<PackBlock> blocks_;
  DynamicArray<PackEntry> directory_;
  DynamicArray<uint64_t> uncompressedStarts_;
  DynamicArray<uint64_t> compressedStarts_;
  uint32_t readAheadHint_;
  StreamFile* pendingDirectoryStream_;
  std::atomic<bool> directoryLoaded_;
  std::mutex directoryLock_;  // guards the legacy directory's assembly
  FileEntry fileEntry_;
  File file_;
  uint64_t fileLength_;
  uint64_t dataStart_;
  uint32_t openCount_;
  Mutex fileLock_;  // guards openCount_ and every file read
  CoreString name_;
  bool skipLengthField_;
  bool arriving_;
  const char* failure_;  // the reason of the last failed parse

  DynamicArray<PackBlockBuffer*> blockBuffers_;
  std::mutex bufferLock_;  // guards blockBuffers_, stamps and the reuse decision
  std::condition_variable bufferReady_;  // a whole block's buffer stopped being busy
  uint32_t nextStamp_;
  std::mutex decompressorLock_;
  Decompressor* decompressors_[kPackDecompressorSlots];
  std::atomic<uint64_t> cacheHits_;
  std::atomic<uint64_t> cacheMisses_;
};
