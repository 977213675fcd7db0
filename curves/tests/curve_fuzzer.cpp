// Reads the three curve types from arbitrary bytes through both binary readers and through the
// named reader over the layout the curve describes. Damaged input must end in a failed reader and a
// short curve, never a crash, a huge allocation or a read outside the data; a curve read from any
// bytes must evaluate without reading outside its keys.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "curves/keyframe_curve.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

template <class Curve>
void Exercise(Curve& curve, size_t size) {
  if (curve.keys.size * sizeof(typename Curve::Key) > size) std::abort();
  if (curve.keys.size == 0) return;
  for (float time : {-1.0f, 0.0f, 0.5f, 2.0f, 1e9f}) {
    if constexpr (std::is_same_v<Curve, AnimationCurve>) {
      curve.Evaluate(time);
      curve.EvaluateWithoutCache(time);
    }
    curve.EvaluateClamped(time);
  }
}

template <class Reader, class Curve>
void ReadBinary(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  MemoryBlockSource source(bytes);
  Reader archive;
  archive.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  Curve curve;
  curve.Transfer(archive);
  archive.reader.Detach();
  if (source.GetLockCount() != 0) std::abort();
  Exercise(curve, bytes.size);
}

template <class Curve>
void ReadNamed(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  static LayoutTree* tree = [] {
    auto* described = new LayoutTree;
    Curve shape;
    shape.keys.PushBack({});
    LayoutTreeBuilder builder;
    builder.Init(described, 0, &shape, sizeof shape);
    DescribeObjectLayout(shape, builder, "Curve");
    return described;
  }();
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  Curve curve;
  ReadObjectNamed(curve, reader, "Curve");
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  Exercise(curve, bytes.size);
}

template <class Curve>
void ReadAll(const DynamicArray<uint8_t>& bytes) {
  ReadBinary<BinaryReader, Curve>(bytes, kArchiveMemoryCopy);
  ReadBinary<SwappedBinaryReader, Curve>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);
  ReadNamed<Curve>(bytes, kArchiveMemoryCopy);
  ReadNamed<Curve>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  ReadAll<AnimationCurve>(bytes);
  ReadAll<Vector3Curve>(bytes);
  ReadAll<QuaternionCurve>(bytes);
  return 0;
}
