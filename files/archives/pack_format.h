// The pack archive file format: its signatures, header, block and entry records, and the
// big-endian readers and writers of its fields. All numbers are big-endian; texts end with a NUL.
// Parsing works on bytes already in memory through PackCursor, which never reads past its end, so
// every count and size taken from an archive is checked against the bytes that hold it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

// Signatures: the current form, the older single-stream forms (LZMA or stored) and the form whose
// metadata is found through a position after its signature.
constexpr char kPackSignature[] = "GamePackArchive";
constexpr char kPackLegacyCompressedSignature[] = "PackLZMA";
constexpr char kPackLegacyStoredSignature[] = "PackRaw";
constexpr char kPackOffsetFirstSignature[] = "GamePackIndexed";
// Archives with this signature carry the 8-byte length field of an LZMA stream header after the
// stream's 5 property bytes; reads skip it.
constexpr char kPackLengthFieldSignature[] = "PackLZMA";
constexpr char kPackDefaultReaderText[] = "5.x.x";
constexpr char kEngineVersionText[] = "1.0.0f1a";
constexpr uint32_t kPackCurrentVersion = 6;

// Header flags.
constexpr uint32_t kPackKindMask = 0x3F;
constexpr uint32_t kPackHasDirectory = 0x40;
constexpr uint32_t kPackInfoAtEnd = 0x80;
constexpr uint32_t kPackTenByteSignature = 0x100;
// Block flags.
constexpr uint16_t kPackBlockStreamed = 0x40;
// Entry flags.
constexpr uint32_t kPackEntryFolder = 0x1;
constexpr uint32_t kPackEntryObjectFile = 0x4;

// Sizes of the records in the file.
constexpr uint64_t kPackBlockRecordSize = 10;
constexpr uint64_t kPackEntryRecordMinimum = 21;  // two u64, a u32 and the path's NUL
constexpr uint64_t kPackBlocksHashSize = 16;

// Limits on what an archive may ask for, so that damaged or forged numbers fail instead of
// allocating: the decoded info block and one block decoded whole.
constexpr uint64_t kPackMaxInfoSize = 256ull << 20;
constexpr uint64_t kPackMaxWholeBlockSize = 256ull << 20;
constexpr size_t kPackMaxTextLength = 1024;

// Parse results.
constexpr int kPackOk = 0;
constexpr int kPackReadFailed = 1;
constexpr int kPackFormatError = -1;

struct PackBlock {
  uint32_t uncompressedSize;
  uint32_t compressedSize;
  uint16_t flags;  // bits 0-5 compression kind, kPackBlockStreamed
  uint32_t Kind() const { return flags & kPackKindMask; }
  bool IsStreamed() const { return (flags & kPackBlockStreamed) != 0; }
};

struct PackEntry {
  uint64_t offset;  // in the archive's uncompressed byte space
  uint64_t size;
  uint32_t flags;
  CoreString path;
};

struct PackHeader {
  CoreString signature;
  uint32_t version;
  CoreString minimumReaderText;
  CoreString buildVersionText;
  uint64_t archiveSize;
  uint32_t infoSizeStored;
  uint32_t infoSize;
  uint32_t flags;

  // The writer's defaults: main signature, version 6, the default texts, zeros.
  PackHeader();
  uint64_t GetHeaderSize() const;
  // Relative to the archive start; -1 when flags ask for the end of an archive of unknown size.
  int64_t GetInfoPosition() const;
  uint64_t GetDataPosition() const;
  // Bytes that must be present before the archive can be opened (0: unknown).
  uint64_t GetInfoEnd() const;
  bool IsLegacy() const;
};

// Reads from bytes in memory; every read fails, leaving the cursor in place, when too few remain.
struct PackCursor {
  const uint8_t* data;
  uint64_t size;
  uint64_t at;

  uint64_t Remaining() const { return size - at; }
  bool ReadU16(uint16_t* value);
  bool ReadU32(uint32_t* value);
  bool ReadU64(uint64_t* value);
  bool ReadExact(uint64_t count, void* buffer);
  bool Skip(uint64_t count);
  // Up to the NUL, at most maxLength characters; false when no NUL follows within reach.
  bool ReadText(CoreString& out, size_t maxLength = kPackMaxTextLength);
};

// Parse steps over the first bytes of an archive (also used to learn how many bytes must arrive
// before an archive can be opened). Results as kPack*: kPackReadFailed means more bytes are needed.
int ReadPackSignature(PackCursor& cursor, PackHeader& header);
int ReadMainHeader(PackCursor& cursor, PackHeader& header);
// One of the four signatures.
bool IsPackSignature(const CoreString& text);
bool IsPackArchive(const void* bytes, uint64_t size);

// An entry path that stays inside its mount: relative, no ".." component, no '\', no empty
// component, at most the file layer's path length.
bool IsSafePackEntryPath(const CoreString& path);
// Legacy directories flag members without extension, or with one of two extensions, as object files.
uint32_t LegacyPackEntryFlags(const CoreString& path);

// Writers, appending to a byte array (false when it cannot grow).
bool AppendBytes(DynamicArray<uint8_t>& out, const void* data, size_t size);
bool AppendBigEndianU16(DynamicArray<uint8_t>& out, uint16_t value);
bool AppendBigEndianU32(DynamicArray<uint8_t>& out, uint32_t value);
bool AppendBigEndianU64(DynamicArray<uint8_t>& out, uint64_t value);
bool AppendText(DynamicArray<uint8_t>& out, const CoreString& text);
void StoreBigEndianU32(uint8_t* at, uint32_t value);
void StoreBigEndianU64(uint8_t* at, uint64_t value);
