// Reads the rig description from arbitrary bytes through both binary readers and the named reader
// (in both byte orders) over the layout the description describes. Damaged input must end in a
// refused or valid description, never a crash, a leak or a read outside the data; a description
// the validator accepts must be walkable: every index it holds is inside its arrays.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "animation/rig/rig_description_transfers.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/relocatable_region.h"
#include "serialization/streams/memory_block_source.h"
#include "animation/tests/region_records_fuzzing.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Touches every element that an index of the description reaches.
void Walk(const RigDescription* rig) {
  volatile float sink = 0;
  const Skeleton* main = rig->GetSkeleton();
  for (uint32_t i = 0; i < main->nodeCount; ++i) {
    const SkeletonNode node = main->Nodes()[i];
    if (node.parent >= 0 && main->Nodes()[node.parent].parent >= static_cast<int32_t>(i)) std::abort();
    if (node.axesIndex >= 0) sink = sink + main->Axes()[node.axesIndex].length;
  }
  const HumanoidDescription* human = rig->GetHuman();
  const Skeleton* humanSkeleton = human->GetSkeleton();
  for (int b = 0; b < kBodyBoneCount; ++b) {
    if (human->boneNodes[b] >= 0) sink = sink + static_cast<float>(humanSkeleton->Identifiers()[human->boneNodes[b]]);
  }
  for (uint32_t i = 0; i < rig->humanToMainNodes.count; ++i) {
    const int32_t j = rig->humanToMainNodes.Elements()[i];
    if (j >= 0) sink = sink + static_cast<float>(main->Identifiers()[j]);
  }
  for (uint32_t i = 0; i < rig->mainToHumanNodes.count; ++i) {
    const int32_t j = rig->mainToHumanNodes.Elements()[i];
    if (j >= 0) sink = sink + static_cast<float>(humanSkeleton->Identifiers()[j]);
  }
  const SkeletonPose* pose = rig->GetReferencePose();
  for (uint32_t i = 0; i < pose->count; ++i) sink = sink + pose->Transforms()[i].position.x;
  (void)sink;
}

void Finish(RigDescriptionTransfer& transfer, RegionBlobAllocator& allocator) {
  if (transfer.valid) Walk(transfer.description);
  FreeRigDescription(transfer.description, allocator);
}

template <class Reader>
void ReadBinary(const uint8_t* data, size_t size) {
  RegionBlobAllocator allocator(25);
  RigDescriptionTransfer transfer{NewRigDescription(allocator), &allocator, true};
  ReadFromFuzzBytes<Reader>(transfer, data, size);
  Finish(transfer, allocator);
}

void ReadNamed(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  static LayoutTree* tree = [] {
    auto* described = new LayoutTree;
    RegionBlobAllocator allocator(25);
    RigDescriptionTransfer shape{nullptr, &allocator, true};
    LayoutTreeBuilder builder;
    builder.Init(described, 0, &shape, sizeof shape);
    DescribeObjectLayout(shape, builder, "RigDescription");
    return described;
  }();
  RegionBlobAllocator allocator(25);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  RigDescriptionTransfer transfer{NewRigDescription(allocator), &allocator, true};
  ReadObjectNamed(transfer, reader, "RigDescription");
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  Finish(transfer, allocator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRegionRecords(data, size, &ReadBinary<BinaryReader>, &ReadBinary<SwappedBinaryReader>, &ReadNamed);
}
