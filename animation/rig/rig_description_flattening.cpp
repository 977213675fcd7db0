#include "animation/rig/rig_description_flattening.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/archives/flattened_blob_copy.h"
#include "serialization/archives/relocatable_blob_writer.h"

namespace {

constexpr uint32_t kBuilderBufferLabel = 68;

uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
int32_t RoundUp(int32_t value, int32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Record alignment in the flattened blob.
template <class T>
constexpr uint32_t FlatAlignment() {
  return alignof(T) >= 16 ? 16 : 4;
}

void SizeOf(const PoseTransform&, BlobSizePass& pass) { pass.Transform(); }
void SizeOf(const SkeletonNode&, BlobSizePass& pass) {
  pass.Word();
  pass.Word();
}
void SizeOf(const JointAxes&, BlobSizePass& pass) {
  for (int i = 0; i < 5; ++i) pass.Vector();
  pass.Word();
  pass.Word();
}
void SizeOf(const uint32_t&, BlobSizePass& pass) { pass.Word(); }
void SizeOf(const int32_t&, BlobSizePass& pass) { pass.Word(); }
void SizeOf(const Skeleton&, BlobSizePass& pass) {
  pass.CountAndOffset();
  pass.Offset();
  pass.CountAndOffset();
}
void SizeOf(const SkeletonPose&, BlobSizePass& pass) { pass.CountAndOffset(); }
void SizeOf(const HandDescription&, BlobSizePass& pass) { pass.Table(kHandBoneCount); }
void SizeOf(const HumanIndexedTransform&, BlobSizePass& pass) {
  pass.Transform();
  pass.Word();
  pass.Word();
}
void SizeOf(const HumanWeightedTransform&, BlobSizePass& pass) {
  pass.Transform();
  pass.Table(8);
}
void SizeOf(const HumanoidDescription&, BlobSizePass& pass) {
  pass.Transform();
  for (int i = 0; i < 4; ++i) pass.Offset();
  pass.CountAndOffset();
  pass.CountAndOffset();
  pass.Table(3 * kBodyBoneCount);
  pass.Table(8);
  for (int i = 0; i < 3; ++i) pass.Byte();
}
void SizeOf(const RootStateRecord&, BlobSizePass& pass) {
  for (int i = 0; i < 3; ++i) pass.Transform();
  pass.Vector();
  pass.Word();
  pass.Byte();
  pass.Byte();
}
void SizeOf(const RigDescription&, BlobSizePass& pass) {
  for (int i = 0; i < 3; ++i) pass.Offset();
  pass.CountAndOffset();
  pass.Offset();
  pass.CountAndOffset();
  pass.CountAndOffset();
  pass.Word();
  pass.Transform();
  pass.Offset();
  pass.Offset();
  pass.CountAndOffset();
}

template <class T>
uint32_t SizeOfRecord(const T& record, bool wide) {
  BlobSizePass pass;
  pass.wideOffsets = wide;
  SizeOf(record, pass);
  return pass.Size(FlatAlignment<T>());
}

// Writes records field by field into the writer's current record.
class Flattener {
 public:
  explicit Flattener(RelocatableBlobWriter& writer) : writer_(writer) {}

  bool Failed() const { return failed_; }

  // A record of its own at the end of the output.
  template <class T>
  void Root(const T& record) {
    if (!writer_.Reserve(SizeOfRecord(record, Wide()), &record, FlatAlignment<T>())) {
      failed_ = true;
      return;
    }
    Write(record);
    writer_.CloseRecord();
  }

 private:
  bool Wide() const { return writer_.wideOffsets != 0; }


  void Word(uint32_t value) {
    writer_.AlignCursor(4);
    writer_.WriteScalar(value);
  }
  void Word(int32_t value) { Word(static_cast<uint32_t>(value)); }
  void Word(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(bits);
  }
  void Byte(uint8_t value) { writer_.WriteScalar(value); }
  void Vector(const Vector4f& value) {
    writer_.AlignCursor(16);
    Word(value.x);
    Word(value.y);
    Word(value.z);
    Word(value.w);
  }

  void Write(const PoseTransform& t) {
    Vector(t.position);
    Vector(t.rotation);
    Vector(t.scale);
  }
  void Write(const SkeletonNode& node) {
    Word(node.parent);
    Word(node.axesIndex);
  }
  void Write(const uint32_t& value) { Word(value); }
  void Write(const int32_t& value) { Word(value); }
  void Write(const JointAxes& axes) {
    Vector(axes.preRotation);
    Vector(axes.postRotation);
    Vector(axes.sign);
    Vector(axes.limitMinimum);
    Vector(axes.limitMaximum);
    Word(axes.length);
    Word(axes.kind);
  }
  void Write(const Skeleton& skeleton) {
    Word(skeleton.nodeCount);
    Array(skeleton.nodeCount, skeleton.Nodes());
    Array(skeleton.nodeCount, skeleton.Identifiers());
    Word(skeleton.axesCount);
    Array(skeleton.axesCount, skeleton.Axes());
  }
  void Write(const SkeletonPose& pose) {
    Word(pose.count);
    Array(pose.count, pose.Transforms());
  }
  void Write(const HandDescription& hand) {
    for (int32_t node : hand.nodes) Word(node);
  }
  void Write(const HumanIndexedTransform& record) {
    Write(record.transform);
    Word(record.first);
    Word(record.second);
  }
  void Write(const HumanWeightedTransform& record) {
    Write(record.transform);
    for (uint32_t index : record.indices) Word(index);
    for (float weight : record.weights) Word(weight);
  }
  void Write(const HumanoidDescription& human) {
    Write(human.rootTransform);
    Pointer(human.GetSkeleton());
    Pointer(human.GetSkeletonPose());
    Pointer(human.FirstHand());
    Pointer(human.SecondHand());
    Word(human.indexedTransforms.count);
    Array(human.indexedTransforms.count, human.indexedTransforms.Elements());
    Word(human.weightedTransforms.count);
    Array(human.weightedTransforms.count, human.weightedTransforms.Elements());
    for (int32_t node : human.boneNodes) Word(node);
    for (float weight : human.boneWeights) Word(weight);
    for (int32_t index : human.boneIndices) Word(index);
    Word(human.rootHeight);
    for (float factor : human.twistFactors) Word(factor);
    Word(human.settings67[0]);
    Word(human.settings67[1]);
    Word(human.feetSpacing);
    Byte(human.hasFirstHand);
    Byte(human.hasSecondHand);
    Byte(human.flag);
  }
  void Write(const RootStateRecord& record) {
    Write(record.previousRoot);
    Write(record.previousGoal0);
    Write(record.previousGoal1);
    Vector(record.pivotPoint);
    Word(record.pivotBlend);
    Byte(record.firstFrame);
    Byte(record.secondFlag);
  }
  void Write(const RigDescription& rig) {
    Pointer(rig.GetSkeleton());
    Pointer(rig.GetReferencePose());
    Pointer(rig.GetScenePose());
    Word(rig.nameHashes.count);
    Array(rig.nameHashes.count, rig.nameHashes.Elements());
    Pointer(rig.GetHuman());
    Word(rig.humanToMainNodes.count);
    Array(rig.humanToMainNodes.count, rig.humanToMainNodes.Elements());
    Word(rig.mainToHumanNodes.count);
    Array(rig.mainToHumanNodes.count, rig.mainToHumanNodes.Elements());
    Word(rig.rootNodeIndex);
    Write(rig.rootTransform);
    Pointer(rig.GetRootChainSkeleton());
    Pointer(rig.GetRootChainPose());
    Word(rig.rootChainToMainNodes.count);
    Array(rig.rootChainToMainNodes.count, rig.rootChainToMainNodes.Elements());
  }

  // An offset field to one record, then the record at the end of the output.
  template <class T>
  void Pointer(const T* target) {
    writer_.AlignCursor(4);
    BlobPointerRecord record;
    writer_.WritePointer(target != nullptr && !failed_, &record, FlatAlignment<T>());
    if (target == nullptr || failed_) return;
    Root(*target);
    writer_.ShareTarget(record, FlatAlignment<T>());
  }

  // The offset field of an array (its count written before), then its elements as one record.
  template <class T>
  void Array(uint32_t count, const T* elements) {
    writer_.AlignCursor(4);
    const bool present = count != 0 && elements != nullptr && !failed_;
    BlobPointerRecord record;
    writer_.WritePointer(present, &record, FlatAlignment<T>());
    if (!present) return;
    const uint32_t step = SizeOfRecord(elements[0], Wide());
    const uint64_t bytes = uint64_t{count} * step;
    if (bytes > UINT32_MAX || !writer_.Reserve(static_cast<uint32_t>(bytes), elements, FlatAlignment<T>())) {
      failed_ = true;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      writer_.SetCursor(i * step);
      Write(elements[i]);
    }
    writer_.CloseRecord();
    writer_.ShareTarget(record, FlatAlignment<T>());
  }

  RelocatableBlobWriter& writer_;
  bool failed_ = false;
};

}  // namespace

void BlobSizePass::Word() { count = RoundUp(count, 4) + 4; }
void BlobSizePass::Byte() { count += 1; }
void BlobSizePass::Vector() { count = RoundUp(RoundUp(count, 16) + 16, 16); }
void BlobSizePass::Transform() {
  Vector();
  Vector();
  Vector();
}
void BlobSizePass::Offset() { count = RoundUp(RoundUp(count, 4) + (wideOffsets ? 8 : 4), 4); }
void BlobSizePass::CountAndOffset() {
  Word();
  Offset();
}
void BlobSizePass::Table(int entries) {
  count = RoundUp(count, 4) + 4 * entries;
}
uint32_t BlobSizePass::Size(uint32_t alignment) const { return RoundUp(static_cast<uint32_t>(count), alignment); }

uint32_t FlattenedSize(const RigDescription& record, bool wideOffsets) { return SizeOfRecord(record, wideOffsets); }
uint32_t FlattenedSize(const HumanoidDescription& record, bool wideOffsets) {
  return SizeOfRecord(record, wideOffsets);
}
uint32_t FlattenedSize(const Skeleton& record, bool wideOffsets) { return SizeOfRecord(record, wideOffsets); }
uint32_t FlattenedSize(const SkeletonPose& record, bool wideOffsets) { return SizeOfRecord(record, wideOffsets); }
uint32_t FlattenedSize(const RootStateRecord& record, bool wideOffsets) { return SizeOfRecord(record, wideOffsets); }

bool WriteFlattenedRigDescription(RelocatableBlobWriter& writer, const RigDescription& root) {
  Flattener flattener(writer);
  flattener.Root(root);
  return !flattener.Failed();
}

bool WriteFlattenedRootState(RelocatableBlobWriter& writer, const RootStateRecord& record) {
  Flattener flattener(writer);
  flattener.Root(record);
  return !flattener.Failed();
}

RigDescription* FlattenRigDescription(const RigDescription* root, BlobAllocator& allocator, uint32_t* size) {
  *size = 0;
  if (root == nullptr) return nullptr;
  DynamicArray<uint8_t> bytes;
  bytes.tag = kBuilderBufferLabel;
  RelocatableBlobWriter writer;
  writer.Init(&bytes, 0, kRunningPlatform);
  const bool written = WriteFlattenedRigDescription(writer, *root);
  *size = static_cast<uint32_t>(bytes.size);
  void* copy = written ? CopyFlattenedBytes(bytes, allocator, "rig description") : nullptr;
  bytes.FreeStorage();
  return static_cast<RigDescription*>(copy);
}
