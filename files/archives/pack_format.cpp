/*
 * Reads and writes the basic pieces of the pack format: big-endian numbers, zero-terminated texts
 * and the main header, along with the rules for where the info and data parts lie. Reading goes
 * through a PackCursor, which checks the remaining bytes first and stays in place on failure.
 * Callers use that to tell input that merely ends too early, kPackReadFailed, from input that is
 * wrong, kPackFormatError. The signature must be read before the main header.
 */
#include "files/archives/pack_format.h"

#include <cstring>

#include "foundation/files/file_entry.h"

namespace {
uint64_t LoadBigEndian(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
  return value;
}
}  // namespace

PackHeader::PackHeader()
    : signature(kPackSignature), version(kPackCurrentVersion), minimumReaderText(kPackDefaultReaderText),
      buildVersionText(kEngineVersionText), archiveSize(0), infoSizeStored(0), infoSize(0), flags(0) {}

uint64_t PackHeader::GetHeaderSize() const {
  // The 26 bytes are the two text terminators, the version (4), the archive size (8) and three
  // 32-bit fields (12), as ReadMainHeader reads them.
  uint64_t size = minimumReaderText.Size() + buildVersionText.Size() + 26;
  return size + ((flags & kPackTenByteSignature) != 0 ? 10 : signature.Size() + 1);
}

// Returns -1 while the position can't be known. With the info at the end, an archive of 1000 bytes
// with 200 stored info bytes has it at 800.
int64_t PackHeader::GetInfoPosition() const {
  if ((flags & kPackInfoAtEnd) == 0) return static_cast<int64_t>(GetHeaderSize());
  if (archiveSize == 0 || archiveSize < infoSizeStored) return -1;
  return static_cast<int64_t>(archiveSize - infoSizeStored);
}

bool PackHeader::IsLegacy() const {
  return signature == kPackLegacyCompressedSignature || signature == kPackLegacyStoredSignature;
}

// The data follows the info unless the info is at the end. For the legacy and offset-first
// signatures the header size is not added.
uint64_t PackHeader::GetDataPosition() const {
  if (signature == kPackOffsetFirstSignature) return infoSizeStored;
  if (IsLegacy()) return (flags & kPackInfoAtEnd) != 0 ? 0 : infoSizeStored;
  return GetHeaderSize() + ((flags & kPackInfoAtEnd) != 0 ? 0 : infoSizeStored);
}

// Returns 0 when the end can't be worked out yet, which includes info at the end of an archive
// whose size is still zero.
uint64_t PackHeader::GetInfoEnd() const {
  if ((flags & kPackInfoAtEnd) != 0 && archiveSize == 0) return 0;
  if (IsLegacy()) return infoSizeStored;
  int64_t position = GetInfoPosition();
  return position < 0 ? 0 : static_cast<uint64_t>(position) + infoSizeStored;
}

bool PackCursor::ReadU16(uint16_t* value) {
  if (Remaining() < 2) return false;
  *value = static_cast<uint16_t>(LoadBigEndian(data + at, 2));
  at += 2;
  return true;
}

bool PackCursor::ReadU32(uint32_t* value) {
  if (Remaining() < 4) return false;
  *value = static_cast<uint32_t>(LoadBigEndian(data + at, 4));
  at += 4;
  return true;
}

bool PackCursor::ReadU64(uint64_t* value) {
  if (Remaining() < 8) return false;
  *value = LoadBigEndian(data + at, 8);
  at += 8;
  return true;
}

bool PackCursor::ReadExact(uint64_t count, void* buffer) {
  if (Remaining() < count) return false;
  std::memcpy(buffer, data + at, count);
  at += count;
  return true;
}

bool PackCursor::Skip(uint64_t count) {
  if (Remaining() < count) return false;
  at += count;
  return true;
}

bool PackCursor::ReadText(CoreString& out, size_t maxLength) {
  // maxLength leaves out the terminator, so one byte more is searched: a limit of 64 looks at up
  // to 65 bytes.
  uint64_t reach = Remaining() < maxLength + 1 ? Remaining() : maxLength + 1;
  if (reach == 0) return false;
  const void* end = std::memchr(data + at, 0, reach);
  if (end == nullptr) return false;
  size_t length = static_cast<const uint8_t*>(end) - (data + at);
  if (!out.Assign(reinterpret_cast<const char*>(data + at), length)) return false;
  at += length + 1;
  return true;
}

bool IsPackSignature(const CoreString& text) {
  return text == kPackSignature || text == kPackLegacyCompressedSignature || text == kPackLegacyStoredSignature ||
         text == kPackOffsetFirstSignature;
}

bool IsPackArchive(const void* bytes, uint64_t size) {
  PackCursor cursor{static_cast<const uint8_t*>(bytes), size, 0};
  CoreString signature;
  return cursor.ReadText(signature, 64) && IsPackSignature(signature);
}

int ReadPackSignature(PackCursor& cursor, PackHeader& header) {
  uint64_t longest = sizeof kPackOffsetFirstSignature;
  if (!cursor.ReadText(header.signature, 64)) {
    // With fewer bytes left than this bound, the terminator may still be to come, so the caller
    // can try again with more data.
    return cursor.Remaining() < longest ? kPackReadFailed : kPackFormatError;
  }
  return IsPackSignature(header.signature) ? kPackOk : kPackFormatError;
}

int ReadMainHeader(PackCursor& cursor, PackHeader& header) {
  if (header.signature != kPackSignature) return kPackFormatError;
  if (!cursor.ReadU32(&header.version)) return kPackReadFailed;
  if (header.version > kPackCurrentVersion) return kPackFormatError;
  if (!cursor.ReadText(header.minimumReaderText) || !cursor.ReadText(header.buildVersionText)) {
    // The failed text left the cursor at its start. If more than kPackMaxTextLength bytes remain
    // there, lack of data is not the reason, so the format is wrong.
    return cursor.Remaining() <= kPackMaxTextLength ? kPackReadFailed : kPackFormatError;
  }
  if (!cursor.ReadU64(&header.archiveSize) || !cursor.ReadU32(&header.infoSizeStored) ||
      !cursor.ReadU32(&header.infoSize) || !cursor.ReadU32(&header.flags)) {
    return kPackReadFailed;
  }
  // Stored info is never larger than its unpacked form; a header that says otherwise is rejected.
  if (header.infoSizeStored > header.infoSize) return kPackFormatError;
  return kPackOk;
}

bool IsSafePackEntryPath(const CoreString& path) {
  const char* text = path.CStr();
  size_t length = path.Size();
  if (length > kFilePathMaxLength) return false;
  if (length == 0) return true;
  if (text[0] == '/') return false;
  size_t start = 0;
  // Runs one step past the text so that the last component is checked like the others. "a/b" and
  // "a/" pass; "/a", "a//b", "a/../b" and any path with a backslash don't. An empty path was
  // accepted above.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] == '\\') return false;
    if (i < length && text[i] != '/') continue;
    size_t part = i - start;
    // A trailing '/' marks a folder; an empty component elsewhere would let "a//b" differ from "a/b".
    if (part == 0 && i != length) return false;
    if (part == 2 && text[start] == '.' && text[start + 1] == '.') return false;
    start = i + 1;
  }
  return true;
}

uint32_t LegacyPackEntryFlags(const CoreString& path) {
  const char* text = path.CStr();
  const char* slash = std::strrchr(text, '/');
  // Only the part after the last slash is searched for a dot. "data.v1/level" therefore counts as
  // having no extension and gets the object file flag, as "x.assets" does, while "x.png" gets 0.
  const char* name = slash != nullptr ? slash + 1 : text;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return kPackEntryObjectFile;
  return std::strcmp(dot + 1, "assets") == 0 || std::strcmp(dot + 1, "objectbundle") == 0 ? kPackEntryObjectFile
                                                                                          : 0;
}

bool AppendBytes(DynamicArray<uint8_t>& out, const void* data, size_t size) {
  if (size == 0) return true;
  if (out.Capacity() < out.size + size) {
    // Doubling keeps repeated small appends cheap. With a capacity of 100 and 90 bytes used,
    // adding 20 reserves 200, and adding 300 reserves exactly 390.
    size_t doubled = out.Capacity() * 2;
    if (!out.ReserveElements(doubled > out.size + size ? doubled : out.size + size)) return false;
  }
  std::memcpy(out.data + out.size, data, size);
  out.size += size;
  return true;
}

void StoreBigEndianU32(uint8_t* at, uint32_t value) {
  // Fills from the last byte back: 0x01020304 puts 4 into at[3] first and 1 into at[0] last.
  for (int i = 3; i >= 0; --i, value >>= 8) at[i] = static_cast<uint8_t>(value);
}

void StoreBigEndianU64(uint8_t* at, uint64_t value) {
  for (int i = 7; i >= 0; --i, value >>= 8) at[i] = static_cast<uint8_t>(value);
}

bool AppendBigEndianU16(DynamicArray<uint8_t>& out, uint16_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return AppendBytes(out, bytes, 2);
}

bool AppendBigEndianU32(DynamicArray<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  StoreBigEndianU32(bytes, value);
  return AppendBytes(out, bytes, 4);
}

bool AppendBigEndianU64(DynamicArray<uint8_t>& out, uint64_t value) {
  uint8_t bytes[8];
  StoreBigEndianU64(bytes, value);
  return AppendBytes(out, bytes, 8);
}

bool AppendText(DynamicArray<uint8_t>& out, const CoreString& text) {
  // The terminator is written too, as ReadText needs it to find the end.
  return AppendBytes(out, text.CStr(), text.Size() + 1);
}
