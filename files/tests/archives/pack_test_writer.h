// Test helper: builds pack archives in memory, in the main form (every block kind, stored or
// compressed info block, info at the start or the end) and the older single-stream form.
#pragma once

#include <lz4.h>
#include <lzma/LzmaEnc.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/archives/pack_format.h"

namespace pack_test {

// One file or folder of the archive. The order in the vector fixes the offsets, since data is laid
// out back to back; a folder has empty data and carries kPackEntryFolder in flags.
struct Member {
  std::string path;
  std::vector<uint8_t> data;
  uint32_t flags = 0;
};

// A directory row without its data, so a test can claim a size that the block data does not hold.
// The offset is not given here: AssemblePack derives it from the sizes before it.
struct DirectoryEntry {
  std::string path;
  uint64_t size;
  uint32_t flags = 0;
};

// Kinds are 0 for stored, 1 for LZMA, and 2 or 3 for LZ4, as Encode reads them. blockSize is
// ignored when streamed is set; otherwise it must be above zero, because BuildPack advances by it.
struct Layout {
  uint32_t kind = 0;        // of the data blocks
  bool streamed = false;    // one streamed block for everything
  uint32_t blockSize = 65536;
  uint32_t infoKind = 0;    // of the info block
  bool infoAtEnd = false;
  uint32_t version = 6;
};

using Bytes = std::vector<uint8_t>;

// Numbers are written with the most significant byte first, whatever the host's order: 0x0102
// becomes 01 02.
inline void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void PutU32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU64(Bytes& out, uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Text ends at its zero byte and has no length field, so a path must not contain a zero itself.
inline void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

inline void* SdkAllocate(void*, size_t size) { return std::malloc(size); }
inline void SdkFree(void*, void* address) { std::free(address); }

// The 5 property bytes and the raw stream; lengthField adds the 8-byte size after the properties.
inline Bytes EncodeLzma(const Bytes& data, bool lengthField = false) {
  static ISzAlloc allocator = {SdkAllocate, SdkFree};
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = 1;
  properties.dictSize = 1 << 20;
  // Room for input that does not shrink: half as much again, plus 1024 bytes that also cover empty
  // or tiny input.
  Bytes out(data.size() + data.size() / 2 + 1024);
  SizeT propsSize = LZMA_PROPS_SIZE;
  // Holds the room left after the properties on the way in, and the length of the encoded stream
  // on the way out; the resize below depends on that.
  SizeT size = out.size() - LZMA_PROPS_SIZE;
  LzmaEncode(out.data() + LZMA_PROPS_SIZE, &size, data.data(), data.size(), &properties, out.data(), &propsSize, 1,
             nullptr, &allocator, &allocator);
  out.resize(LZMA_PROPS_SIZE + size);
  if (lengthField) {
    Bytes length;
    PutU64(length, data.size());
    // The length goes in most significant byte first, unlike the little-endian field of a standard
    // .lzma file. Only the legacy form asks for it; the main form keeps sizes in its block table.
    out.insert(out.begin() + LZMA_PROPS_SIZE, length.begin(), length.end());
  }
  return out;
}

// Produces a bare LZ4 block with no sizes inside, so the reader needs both sizes from the block
// table or the header. The int casts limit the input to what LZ4 accepts in one block, just under
// 2 GiB.
inline Bytes EncodeLz4(const Bytes& data) {
  Bytes out(LZ4_compressBound(static_cast<int>(data.size())) + 1);
  int size = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                  static_cast<int>(data.size()), static_cast<int>(out.size()));
  out.resize(size);
  return out;
}

inline Bytes Encode(uint32_t kind, const Bytes& data) {
  if (kind == 1) return EncodeLzma(data);
  if (kind == 2 || kind == 3) return EncodeLz4(data);
  return data;
}

// The uncompressed space: every member's bytes back to back.
inline Bytes Concatenate(const std::vector<Member>& members) {
  Bytes all;
  for (const Member& m : members) all.insert(all.end(), m.data.begin(), m.data.end());
  return all;
}

inline Bytes AssemblePack(const Bytes& data, const Bytes& table, uint32_t blockCount,
                          const std::vector<DirectoryEntry>& directory, const Layout& layout);

// Cuts the joined member bytes into blocks without regard to member borders, so one block may hold
// several members and one member may span blocks. With 300100 bytes and a block size of 100000
// there are four blocks, the last of 100 bytes.
inline Bytes BuildPack(const std::vector<Member>& members, const Layout& layout = {}) {
  Bytes space = Concatenate(members);
  Bytes data;
  Bytes table;
  uint32_t blockCount = 0;
  auto addBlock = [&](const Bytes& plain, bool streamed) {
    Bytes packed = Encode(layout.kind, plain);
    uint32_t kind = layout.kind;
    // A block that does not get smaller is stored and its row says kind 0, so one archive can mix
    // kinds. A streamed block keeps the requested kind even when it grows.
    if (!streamed && (kind == 0 || packed.size() >= plain.size())) {
      packed = plain;
      kind = 0;
    }
    PutU32(table, static_cast<uint32_t>(plain.size()));
    PutU32(table, static_cast<uint32_t>(packed.size()));
    PutU16(table, static_cast<uint16_t>(kind | (streamed ? kPackBlockStreamed : 0)));
    data.insert(data.end(), packed.begin(), packed.end());
    ++blockCount;
  };
  if (layout.streamed) {
    // Without any content, for example with folders only, the archive has no blocks and an empty
    // table.
    if (!space.empty()) addBlock(space, true);
  } else {
    for (size_t at = 0; at < space.size(); at += layout.blockSize) {
      size_t end = at + layout.blockSize < space.size() ? at + layout.blockSize : space.size();
      addBlock(Bytes(space.begin() + at, space.begin() + end), false);
    }
  }
  std::vector<DirectoryEntry> directory;
  for (const Member& m : members) directory.push_back({m.path, m.data.size(), m.flags});
  return AssemblePack(data, table, blockCount, directory, layout);
}

// An archive around block data made elsewhere: the block table rows (10 bytes each) and the
// directory, whose members follow each other in the uncompressed space.
inline Bytes AssemblePack(const Bytes& data, const Bytes& table, uint32_t blockCount,
                          const std::vector<DirectoryEntry>& directory, const Layout& layout) {
  // The info block opens with 16 zero bytes, which count towards its size, ahead of the block
  // count.
  Bytes info(16, 0);
  PutU32(info, blockCount);
  info.insert(info.end(), table.begin(), table.end());
  PutU32(info, static_cast<uint32_t>(directory.size()));
  uint64_t offset = 0;
  for (const DirectoryEntry& m : directory) {
    PutU64(info, offset);
    PutU64(info, m.size);
    PutU32(info, m.flags);
    PutText(info, m.path);
    // Sizes 3, 0 and 5 give offsets 0, 3 and 3: an empty member shares the offset of the one after
    // it.
    offset += m.size;
  }
  // Unlike a data block, the info block has no fallback to stored: the header names infoKind, so
  // the bytes must be in that kind even if they grew.
  Bytes storedInfo = Encode(layout.infoKind, info);
  Bytes header;
  PutText(header, kPackSignature);
  PutU32(header, layout.version);
  PutText(header, kPackDefaultReaderText);
  PutText(header, kEngineVersionText);
  // Adds the 20 bytes still to be appended: the 8-byte archive size and three 4-byte fields. The
  // archive size has to be known before it is written, so a new header field must be counted here
  // too.
  uint64_t headerSize = header.size() + 8 + 4 + 4 + 4;
  uint64_t archiveSize = headerSize + storedInfo.size() + data.size();
  PutU64(header, archiveSize);
  PutU32(header, static_cast<uint32_t>(storedInfo.size()));
  PutU32(header, static_cast<uint32_t>(info.size()));
  PutU32(header, layout.infoKind | kPackHasDirectory | (layout.infoAtEnd ? kPackInfoAtEnd : 0));
  Bytes out = header;
  // Placing the info at the end makes the block data start right after the header; otherwise it
  // starts after the stored info. The total size is the same.
  if (layout.infoAtEnd) {
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), storedInfo.begin(), storedInfo.end());
  } else {
    out.insert(out.end(), storedInfo.begin(), storedInfo.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// The older single-stream form: its directory at the start of one LZMA (or stored) stream.
inline Bytes BuildLegacyPack(const std::vector<Member>& members, bool compressed, uint32_t version) {
  Bytes listing;
  PutU32(listing, static_cast<uint32_t>(members.size()));
  size_t listingSize = 4;
  // Each row takes the path, its zero byte, and two 4-byte numbers. Offsets count from the start
  // of the uncompressed stream, listing included: a single member "a" of 3 bytes gives a listing
  // of 4 + 2 + 8 = 14 bytes, so its data starts at 14. Member flags are not written in this form.
  for (const Member& m : members) listingSize += m.path.size() + 1 + 8;
  uint32_t offset = static_cast<uint32_t>(listingSize);
  for (const Member& m : members) {
    PutText(listing, m.path);
    PutU32(listing, offset);
    PutU32(listing, static_cast<uint32_t>(m.data.size()));
    offset += static_cast<uint32_t>(m.data.size());
  }
  Bytes space = listing;
  Bytes content = Concatenate(members);
  space.insert(space.end(), content.begin(), content.end());
  Bytes stream = compressed ? EncodeLzma(space, true) : space;
  Bytes header;
  PutText(header, compressed ? kPackLegacyCompressedSignature : kPackLegacyStoredSignature);
  PutU32(header, version);
  PutText(header, kPackDefaultReaderText);
  PutText(header, kEngineVersionText);
  if (version >= 4) header.insert(header.end(), 20, 0);
  // The full header length, worked out beforehand because the header contains it. The 16 and 8
  // cover the six numbers that every version has, and versions 2 and 3 add one more each. The 20
  // zero bytes from version 4 on are already in header.size().
  size_t fixed = header.size() + 16 + 8 + (version >= 2 ? 4 : 0) + (version >= 3 ? 4 : 0);
  PutU32(header, 0);
  PutU32(header, static_cast<uint32_t>(fixed));
  PutU32(header, 1);
  PutU32(header, 1);
  PutU32(header, static_cast<uint32_t>(stream.size()));
  PutU32(header, static_cast<uint32_t>(space.size()));
  if (version >= 2) PutU32(header, static_cast<uint32_t>(fixed + stream.size()));
  if (version >= 3) PutU32(header, 0);
  header.insert(header.end(), stream.begin(), stream.end());
  return header;
}

}  // namespace pack_test
