// Reads every container kind from arbitrary bytes: through both binary readers, and through the
// named reader over the layout the containers describe (so damaged counts, lengths and positions
// reach the element paths by position and by name). Damaged input must end in a failed reader and
// short or empty containers, never a crash, a huge allocation or a read outside the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/container_transfers.h"
#include "serialization/transfers/value_array_elements.h"

namespace {

// Elements of two named float fields, so the points array takes each element through its own
// Transfer instead of as a single number or string.
struct Point {
  float x = 0, y = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, kFieldNameX);
    archive.Transfer(y, kFieldNameY);
  }
};
const char* const Point::kTransferTypeName = "Point";

// One container of each kind. The same Transfer serves the binary readers, the named reader and
// the layout description, so adding a field here extends all of them; a new array also has to be
// added to the destructor and to Elements.
struct Everything {
  DynamicArray<uint8_t> bytes;
  DynamicArray<int16_t> shorts;
  DynamicArray<uint64_t> longs;
  DynamicArray<GlobalObjectId> references;
  DynamicArray<SharedString> names;
  DynamicArray<CoreString> texts;
  DynamicArray<Point> points;
  DynamicArray<Quat> rotations;
  DynamicArray<Matrix44> matrices;
  ContentEntryMap entries;
  StringReferenceMap objects;
  Hash128 hash;

  // Runs after failed reads too, so each array has to be left in a state that DestroyArrayElements
  // accepts, however far the read got.
  ~Everything() {
    DestroyArrayElements(bytes);
    DestroyArrayElements(shorts);
    DestroyArrayElements(longs);
    DestroyArrayElements(references);
    DestroyArrayElements(names);
    DestroyArrayElements(texts);
    DestroyArrayElements(points);
    DestroyArrayElements(rotations);
    DestroyArrayElements(matrices);
  }
  // The binary readers have no names to go by: the order of these calls decides which bytes reach
  // which container, and one damaged count shifts everything after it. The named reader matches on
  // the strings instead.
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(bytes, "bytes", archive);
    TransferArrayField(shorts, "shorts", archive);
    TransferArrayField(longs, "longs", archive);
    TransferReferenceArrayField(references, "references", archive);
    TransferSharedStringListField(names, "names", archive);
    TransferArrayField(texts, "texts", archive);
    TransferArrayField(points, "points", archive);
    TransferArrayField<Quat, QuatArrayElement>(rotations, "rotations", archive);
    TransferArrayField<Matrix44, Matrix44Element>(matrices, "matrices", archive);
    TransferStringMultimapField(entries, "entries", archive);
    TransferStringMultimapField(objects, "objects", archive);
    TransferHash128Field(hash, "hash", archive);
  }
  // The hash is left out because it has a fixed size and holds no counted elements.
  size_t Elements() const {
    return bytes.size + shorts.size + longs.size + references.size + names.size + texts.size + points.size +
           rotations.size + matrices.size + entries.Size() + objects.Size();
  }
};

// Aborts on a broken rule, because the fuzzer records an abnormal end as a finding. For example,
// 10 bytes of input that yield 11 elements mean a count was believed without data behind it.
void Check(const Everything& read, size_t size, uint32_t lockCount) {
  if (lockCount != 0) std::abort();
  // Every stored element takes at least one byte of the data.
  if (read.Elements() > size) std::abort();
}

template <class Reader>
void ReadBinary(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  Reader archive;
  archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  Everything read;
  read.Transfer(archive);
  // Detaching comes before the lock count is read, so a block still locked afterwards is one that
  // the reader failed to give back.
  archive.reader.Detach();
  Check(read, bytes.size, source.GetLockCount());
}

// The layout in the tree is intact; only the data is arbitrary.
void ReadNamed(const DynamicArray<uint8_t>& bytes, LayoutTree& tree, ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  Everything read;
  ReadObjectNamed(read, reader, "Everything");
  reader.reader.Detach();
  // Whatever the reader pushed while entering objects and arrays must be popped again, also when
  // the read failed halfway.
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  Check(read, bytes.size, source.GetLockCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is const and BorrowBuffer is given a writable pointer, so the bytes are copied
  // first. The vector is declared before the array that borrows it and therefore outlives it.
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  ReadBinary<BinaryReader>(bytes, kArchiveMemoryCopy);
  // Swapping turns small counts into huge ones from the same input: the bytes 01 00 00 00 are 1 in
  // little-endian order and 16777216 in the other.
  ReadBinary<SwappedBinaryReader>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);

  // The layout does not depend on the input, so it is built on the first call and kept for the
  // life of the process. The shape object is needed only while it is being described.
  static LayoutTree* tree = [] {
    auto* described = new LayoutTree;
    Everything shape;
    LayoutTreeBuilder builder;
    builder.Init(described, 0, &shape, sizeof shape);
    DescribeObjectLayout(shape, builder, "Everything");
    return described;
  }();
  ReadNamed(bytes, *tree, kArchiveMemoryCopy);
  ReadNamed(bytes, *tree, kArchiveMemoryCopy | kArchiveSwapBytes);
  return 0;
}
