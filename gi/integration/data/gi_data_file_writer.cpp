/*
 * Builds the files' bytes in memory and, as a separate step, stores them on disk. An object file
 * is the start (mark, version, key), the header fields of its type and then one record per slot.
 * The readers find fields by fixed offsets, so the order of the Put calls is the file format and
 * must change together with them.
 */
#include "gi/integration/data/gi_data_file_writer.h"

#include <cstring>

#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"
#include "gi/integration/data/gi_data_file_names.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/data/gi_blob_writer.h"

namespace {

// Shifts give the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(GiFileBytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(GiFileBytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Copying the bits stores the exact pattern, so negative zero and NaN survive; 1.0f becomes 00 00
// 80 3F.
void PutFloat(GiFileBytes& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  Put32(out, bits);
}
void PutBytes(GiFileBytes& out, const void* bytes, size_t count) {
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), first, first + count);
}

// These are 4 + 4 + 16 = 24 bytes. The reader counts the key as the first 16 bytes of the header,
// so its header offsets begin at file offset 8.
GiFileBytes Start(uint32_t version, const GiHashKey& key) {
  GiFileBytes out;
  Put32(out, kGiObjectMagic);
  Put32(out, version);
  PutBytes(out, key.bytes, 16);
  return out;
}

// Each slot takes an 8-byte record followed by its bytes. An empty slot keeps its record, with its
// kind and word2, because the reader walks a fixed number of slots and would otherwise take the
// next record for this one.
template <size_t N>
GiFileBytes& PutSlots(GiFileBytes& out, const GiDataSlot (&slots)[N]) {
  for (const GiDataSlot& slot : slots) {
    const bool filled = GiSlotFilled(slot);
    Put16(out, slot.kind);
    Put16(out, slot.word2);
    Put32(out, filled ? static_cast<uint32_t>(slot.byteSize) : 0u);
    if (filled) PutBytes(out, slot.blob, static_cast<size_t>(slot.byteSize));
  }
  return out;
}

}  // namespace

GiFileBytes GiGatherObjectFileBytes(const GiGatherObject& object) {
  GiFileBytes out = Start(kGiObjectVersionGather, object.key);
  return PutSlots(out, object.slots);
}

GiFileBytes GiIwObjectFileBytes(const GiIwObject& object) {
  GiFileBytes out = Start(kGiObjectVersionIw, object.key);
  return PutSlots(out, object.slots);
}

GiFileBytes GiSgObjectFileBytes(const GiSgObject& object) {
  GiFileBytes out = Start(kGiObjectVersionSg, object.key);
  // Eight words after the key land at header offsets 16 to 44, where ReadGiObjectV37 loads them in
  // this same order.
  for (uint32_t word : {object.width, object.height, object.words[0], object.words[1], object.entryCount,
                        object.word36, object.unconverted[0], object.unconverted[1]}) {
    Put32(out, word);
  }
  return PutSlots(out, object.slots);
}

GiFileBytes GiShObjectFileBytes(const GiShObject& object) {
  GiFileBytes out = Start(kGiObjectVersionSh, object.key);
  for (uint32_t word : object.words) Put32(out, word);
  for (uint16_t half : object.halves) Put16(out, half);
  // Goes out as raw bytes, and ReadGiObjectV30 copies it back the same way, at header offset 56.
  PutBytes(out, object.unconverted, sizeof(object.unconverted));
  for (const auto& vector : object.vectors) {
    for (float value : vector) PutFloat(out, value);
  }
  return PutSlots(out, object.slots);
}

// A size of 0 gives a file of four zero bytes, which ReadGiBlob accepts as an empty blob.
GiFileBytes GiBlobFileBytes(const void* blob, int32_t byteSize) {
  GiFileBytes out;
  Put32(out, static_cast<uint32_t>(byteSize));
  if (byteSize > 0) PutBytes(out, blob, static_cast<size_t>(byteSize));
  return out;
}

GiFileBytes GiFloatTableFileBytes(int32_t columns, int32_t rows, const float* values) {
  GiFileBytes out;
  Put32(out, static_cast<uint32_t>(columns));
  Put32(out, static_cast<uint32_t>(rows));
  if (columns > 0 && rows > 0) {
    // The 64-bit product keeps large tables from wrapping: 65536 x 65536 would be 0 in 32 bits. A
    // table of 2 x 3 takes 8 + 24 = 32 bytes.
    for (int64_t i = 0; i < int64_t{columns} * rows; ++i) PutFloat(out, values != nullptr ? values[i] : 0.0f);
  }
  return out;
}

GiFileBytes GiKeyListFileBytes(const GiHashKey* keys, int32_t count) {
  GiFileBytes out;
  Put32(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) PutBytes(out, keys[i].bytes, 16);
  return out;
}

CoreString GiDataFileWriter::PathOf(const GiHashKey& key, const char* extension) const {
  return AppendPathName(folder_, MakeGiDataFileName(key.bytes, CoreString(extension)));
}

// The 2 in the first blob and in both counted blobs is the same point count, so change them
// together.
GiFileBytes GiPatternedIwObjectFileBytes(const GiHashKey& key) {
  GiWrittenObject<GiIwObject, 4> written;
  WriteIwHeader(&written.object, key, false);
  written.Attach(0, WriteIwBlob({2, 1, 1}, false), kGiDataKindIw);
  written.Attach(1, WriteIwLayout({1, 1, 1, 1}, false), kGiDataKindIwLayout);
  written.Attach(2, WriteCountedBlob(kGiDataKindPointVectors, 2, false), kGiDataKindPointVectors);
  written.Attach(3, WriteCountedBlob(kGiDataKindPointList, 2, false), kGiDataKindPointList);
  return GiIwObjectFileBytes(written.object);
}

GiFileBytes GiPatternedSgObjectFileBytes(const GiHashKey& key, uint32_t width, uint32_t height, bool withRawArray) {
  GiWrittenObject<GiSgObject, 3> written;
  WriteSgHeader(&written.object, key, width, height, 1, false);
  GiClusterBlobDescription clusters;
  // The header keeps 32 bits of each size but this description only 16, so both must stay below
  // 65536 for the two to agree; 65537 would become 1 here.
  clusters.width = static_cast<uint16_t>(width), clusters.height = static_cast<uint16_t>(height);
  clusters.entryCount = 1;  // as the header says
  clusters.clusters = {{2, 1, 3, 1, 1}};
  clusters.keys.resize(1);
  clusters.values = {9};
  written.Attach(0, WriteClusterBlob(kGiDataKindSg, clusters, false), kGiDataKindSg);
  written.Attach(1, WriteRdBlob({1, 1, 1}, false), kGiDataKindRd);
  if (withRawArray) written.Attach(2, WriteSgRawArray(width, height, false), 0);
  return GiSgObjectFileBytes(written.object);
}

bool GiDataFileWriter::Write(const GiHashKey& key, const char* extension, const GiFileBytes& bytes) const {
  const CoreString path = PathOf(key, extension);
  // The file name contains a subfolder, which has to exist before the file can be created in it.
  if (!CreateDirectoryRecursive(DeleteLastPathComponent(path))) return false;
  return WriteFileFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), path);
}
