// Reads a test record from arbitrary bytes with both binary readers. The first 8 bytes choose the
// range the readers are attached to (which may run past the data); the rest is the source. Damaged
// input must end in a failed reader and zeros, never a crash, a huge allocation or a read outside
// the source.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

struct Vector3 {
  static constexpr const char* kTransferTypeName = "Vector3";
  float x = 0, y = 0, z = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
  }
};

struct Sample {
  static constexpr const char* kTransferTypeName = "Sample";
  bool enabled = false;
  uint8_t kind = 0;
  int16_t level = 0;
  uint32_t flags = 0;
  int64_t stamp = 0;
  double weight = 0;
  Vector3 position;
  GlobalObjectId target = 0;
  std::vector<uint32_t> values;
  std::vector<uint8_t> name;

  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Transfer(kind, "kind");
    archive.Transfer(level, "level");
    archive.Align();
    archive.Transfer(flags, "flags");
    archive.Transfer(stamp, "stamp");
    archive.Transfer(weight, "weight");
    archive.Transfer(position, "position");
    archive.TransferReference(target, "target");
    // A word array and a byte block, each a stored count first.
    values.resize(archive.ReadCount(4));
    for (uint32_t& v : values) archive.ReadWord(&v);
    name.resize(archive.ReadCount(1));
    archive.ReadBlockAligned(static_cast<uint32_t>(name.size()), name.data());
  }
};

namespace {

template <class Reader>
void ReadSample(const DynamicArray<uint8_t>& bytes, uint32_t offset, uint32_t size, ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  Reader archive;
  archive.Init(flags, kMemoryTagDefault).Attach(&source, offset, size);
  Sample sample;
  sample.Transfer(archive);
  uint32_t end = archive.reader.Detach();
  if (source.GetLockCount() != 0) std::abort();
  // Unless the reader failed (Detach checks the end position too), it read only inside its range.
  if (!archive.reader.HasFailed() && (end < offset || end - offset > size)) std::abort();
  // Nothing read can claim more elements than the range had bytes.
  if (sample.values.size() * 4 > size || sample.name.size() > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint32_t offset;
  uint32_t length;
  std::memcpy(&offset, data, 4);
  std::memcpy(&length, data + 4, 4);
  std::vector<uint8_t> content(data + 8, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  // Mostly ranges inside the data; the top bit of either word keeps the other 31 bits as they are,
  // so ranges may also start or end past the data.
  uint32_t total = static_cast<uint32_t>(content.size());
  if ((offset & 0x80000000u) == 0) offset %= total + 1;
  if ((length & 0x80000000u) != 0) {
    length &= 0x7FFFFFFFu;
  } else {
    length %= (offset <= total ? total - offset : 0) + 1;
  }
  ReadSample<BinaryReader>(bytes, offset, length, kArchiveMemoryCopy);
  ReadSample<SwappedBinaryReader>(bytes, offset, length, kArchiveMemoryCopy | kArchiveSwapBytes);
  ReadSample<BinaryReader>(bytes, offset, length, kArchiveFromFile);
  return 0;
}
