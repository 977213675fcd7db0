/*
 * Carries a rig description through an archive of whichever kind the template is built for:
 * reading, writing, building a layout tree or remapping references. One set of Record overloads
 * lists the fields in order, and compile-time branches choose what happens to each, so the kinds
 * share one field order. Transfer runs the root Record, which descends through Nested, Array and
 * FixedTable. After a named read it fills in what older data lacked, and each read ends with the
 * validator. A memory failure sets a flag that turns the rest of the walk into no-ops, and
 * Transfer then reports the result through valid.
 */
#include "animation/rig/rig_description_transfers.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

const char* const RigDescriptionTransfer::kTransferTypeName = "RigDescription";
// Named data is looked up by these strings, so changing one makes stored data miss its field
// unless the older name is registered as a rename, as is done for the two old names below.
const char* const kRigSkeletonFieldName = "skeleton";
const char* const kRigReferencePoseFieldName = "referencePose";
const char* const kRigSkeletonOldFieldName = "bodySkeleton";
const char* const kRigReferencePoseOldFieldName = "restPose";

namespace {

// A relative offset is stored as a pointer node whose one child holds the target record.
constexpr const char* kPointerTypeName = "blobReference";
constexpr const char* kPointerTargetFieldName = "target";

// The type name given to a record's or element's node. RigDescription is not listed because
// Transfer runs the root record directly and opens no node for it here.
template <class T>
constexpr const char* RecordName() {
  if constexpr (std::is_same_v<T, PoseTransform>) return "PoseTransform";
  if constexpr (std::is_same_v<T, SkeletonNode>) return "SkeletonNode";
  if constexpr (std::is_same_v<T, JointAxes>) return "JointAxes";
  if constexpr (std::is_same_v<T, Skeleton>) return "Skeleton";
  if constexpr (std::is_same_v<T, SkeletonPose>) return "SkeletonPose";
  if constexpr (std::is_same_v<T, HandDescription>) return "HandDescription";
  if constexpr (std::is_same_v<T, HumanIndexedTransform>) return "HumanIndexedTransform";
  if constexpr (std::is_same_v<T, HumanWeightedTransform>) return "HumanWeightedTransform";
  if constexpr (std::is_same_v<T, HumanoidDescription>) return "HumanoidDescription";
  if constexpr (std::is_same_v<T, int32_t>) return kTypeNameInt32;
  if constexpr (std::is_same_v<T, uint32_t>) return kTypeNameUInt32;
  if constexpr (std::is_same_v<T, float>) return kTypeNameFloat;
  return "";
}

// Bytes of one element in the binary stream: what a stored count is bounded by.
template <class T>
constexpr uint32_t StreamBytes() {
  // Each size is the sum of what the matching Record overload transfers, not sizeof: a pose
  // transform is 3 + 4 + 3 floats, so 40 bytes, although its vectors are padded in memory. A field
  // added to a Record overload must be added here too, or surplus elements are skipped by the
  // wrong distance.
  if constexpr (std::is_same_v<T, PoseTransform>) return 40;
  if constexpr (std::is_same_v<T, SkeletonNode>) return 8;
  if constexpr (std::is_same_v<T, JointAxes>) return 76;
  if constexpr (std::is_same_v<T, HumanIndexedTransform>) return 48;
  if constexpr (std::is_same_v<T, HumanWeightedTransform>) return 72;
  return 4;
}

// The value a record or element holds before anything is read into it, and so what stays when a
// named field is absent or fewer elements are stored than there are slots.
template <class T>
T DefaultRecord() {
  if constexpr (std::is_same_v<T, PoseTransform>) {
    return PoseTransform::Identity();
  } else if constexpr (std::is_same_v<T, SkeletonNode>) {
    // -1 stands for no parent and no joint axes, and the validator accepts it for both.
    return SkeletonNode{-1, -1};
  } else if constexpr (std::is_same_v<T, JointAxes>) {
    return DefaultJointAxes();
  } else if constexpr (std::is_same_v<T, HumanIndexedTransform>) {
    HumanIndexedTransform record{};
    record.transform = PoseTransform::Identity();
    record.first = 0xFFFFFFFFu;
    record.second = 0xFFFFFFFFu;
    return record;
  } else if constexpr (std::is_same_v<T, HumanWeightedTransform>) {
    HumanWeightedTransform record{};
    record.transform = PoseTransform::Identity();
    record.indices[0] = 1;
    return record;
  } else if constexpr (std::is_same_v<T, HandDescription>) {
    return DefaultHandDescription();
  } else if constexpr (std::is_same_v<T, HumanoidDescription>) {
    return DefaultHumanoidDescription();
  } else {
    // What is left are the plain words and the records made of counts and offsets, which start
    // empty with zero counts.
    T record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    return record;
  }
}

// Types that are one 4-byte word in the stream. Element moves these directly instead of descending
// into a Record overload, and the remapper passes over arrays of them.
template <class T>
constexpr bool kPlainWord = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, float>;

// One walk over the description for one archive kind. The order of calls inside each Record
// overload is the order of the binary stream, so moving a line there changes the stored form for
// readers and writers alike.
template <class Archive>
class RigTransfer {
 public:
  static constexpr ArchiveKind kKind = Archive::kKind;
  static constexpr bool kWrite = kKind == ArchiveKind::kBinaryWriter;
  static constexpr bool kBinaryRead = kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader;
  static constexpr bool kNamedRead = kKind == ArchiveKind::kNamedFieldReader;
  static constexpr bool kDescribe = kKind == ArchiveKind::kLayoutTreeBuilder;
  static constexpr bool kRemap = kKind == ArchiveKind::kReferenceRemapper;
  // Both binary readers and the named reader allocate missing records and array storage; the other
  // kinds leave the description's storage as it is.
  static constexpr bool kRead = kBinaryRead || kNamedRead;

  RigTransfer(Archive& archive, BlobAllocator* allocator) : archive_(archive), allocator_(allocator) {}

  bool Failed() const { return failed_; }

  // The named kinds open a node around body; the remapper pushes the field's flags; the binary
  // kinds run body alone. An absent named field runs nothing (the record keeps its value).
  template <class Body>
  void Field(const char* name, const char* typeName, Body body) {
    if (!failed_) TransferFieldNode(archive_, name, typeName, body, 0, true);
  }

  template <class T>
  void Scalar(T& value, const char* name) {
    if (!failed_) archive_.Transfer(value, name);
  }
  // Transfers the first count lanes starting at x. With a count of 3 the fourth lane is not
  // stored, so after a read it keeps whatever the record held before.
  void Vector(Vector4f& value, int count, const char* name) {
    if (!failed_) TransferFloatWords(&value.x, count, name, count == 4 ? kTypeNameFloat4 : kTypeNameFloat3, archive_);
  }

  void Record(PoseTransform& t) {
    Vector(t.position, 3, "position");
    Vector(t.rotation, 4, "rotation");
    Vector(t.scale, 3, "scale");
  }
  void Record(SkeletonNode& node) {
    Scalar(node.parent, "parent");
    Scalar(node.axesIndex, "axesIndex");
  }
  // Seventeen floats and two words make the 76 stream bytes that StreamBytes gives. The limits
  // node only groups two vectors in the named form; the binary kinds run its body with nothing
  // added.
  void Record(JointAxes& axes) {
    Vector(axes.preRotation, 4, "preRotation");
    Vector(axes.postRotation, 4, "postRotation");
    Vector(axes.sign, 3, "sign");
    Field("limits", "JointLimits", [&] {
      Vector(axes.limitMinimum, 3, "minimum");
      Vector(axes.limitMaximum, 3, "maximum");
    });
    Scalar(axes.length, "length");
    Scalar(axes.kind, "kind");
  }
  void Record(HumanIndexedTransform& record) {
    RecordField(record.transform, "transform");
    Scalar(record.first, "first");
    Scalar(record.second, "second");
  }
  // Indices and weights are eight separate scalars with names of their own, not an array, so no
  // count precedes them in the stream.
  void Record(HumanWeightedTransform& record) {
    RecordField(record.transform, "transform");
    static constexpr const char* kIndexNames[4] = {"index0", "index1", "index2", "index3"};
    static constexpr const char* kWeightNames[4] = {"weight0", "weight1", "weight2", "weight3"};
    for (int i = 0; i < 4; ++i) Scalar(record.indices[i], kIndexNames[i]);
    for (int i = 0; i < 4; ++i) Scalar(record.weights[i], kWeightNames[i]);
  }
  // The nodes must come first: reading them sets nodeCount, which then fixes how many identifier
  // slots are allocated.
  void Record(Skeleton& skeleton) {
    Array<SkeletonNode>(skeleton.nodeCount, skeleton.nodes, "nodes", 4);
    // The identifiers share the node count; the stream holds the count again.
    uint32_t identifierCount = skeleton.nodeCount;
    // Array updates the count it is given, so it gets a copy and nodeCount stays under the control
    // of the nodes. With 5 nodes and 3 stored identifiers, 5 slots are allocated and the last 2
    // stay zero; with 7 stored, 5 are read and 8 bytes are skipped.
    Array<uint32_t>(identifierCount, skeleton.identifiers, "identifiers", 4, skeleton.nodeCount);
    Array<JointAxes>(skeleton.axesCount, skeleton.axes, "axes", 16);
  }
  void Record(SkeletonPose& pose) { Array<PoseTransform>(pose.count, pose.transforms, "transforms", 16); }
  void Record(HandDescription& hand) { FixedTable(hand.nodes, kHandBoneCount, "boneNodes"); }
  // The hands are nested records, while the body's bone tables lie inside this record and go
  // through FixedTable, which allocates nothing.
  void Record(HumanoidDescription& human) {
    RecordField(human.rootTransform, "rootTransform");
    Nested<Skeleton>(human.skeleton, "skeleton");
    Nested<SkeletonPose>(human.skeletonPose, "skeletonPose");
    Nested<HandDescription>(human.firstHand, "firstHand");
    Nested<HandDescription>(human.secondHand, "secondHand");
    Array<HumanIndexedTransform>(human.indexedTransforms.count, human.indexedTransforms.data, "indexedTransforms", 16);
    Array<HumanWeightedTransform>(human.weightedTransforms.count, human.weightedTransforms.data, "weightedTransforms",
                                  16);
    FixedTable(human.boneNodes, kBodyBoneCount, "boneNodes");
    FixedTable(human.boneWeights, kBodyBoneCount, "boneWeights");
    FixedTable(human.boneIndices, kBodyBoneCount, "boneIndices");
    Scalar(human.rootHeight, "rootHeight");
    Scalar(human.twistFactors[0], "upperArmTwist");
    Scalar(human.twistFactors[1], "lowerArmTwist");
    Scalar(human.twistFactors[2], "upperLegTwist");
    Scalar(human.twistFactors[3], "lowerLegTwist");
    Scalar(human.settings67[0], "armStretch");
    Scalar(human.settings67[1], "legStretch");
    Scalar(human.feetSpacing, "feetSpacing");
    Scalar(human.hasFirstHand, "hasFirstHand");
    Scalar(human.hasSecondHand, "hasSecondHand");
    Scalar(human.flag, "translationFreedom");
    // Readers and writers align at the same point after the flags, so both agree on where the next
    // field starts; dropping the call on one side would shift everything behind it.
    if (!failed_) archive_.Align();
  }
  // The root of the walk. Its upgrades for older data are left to Transfer, because they combine
  // several fields that must all have been read first.
  void Record(RigDescription& rig) {
    Nested<Skeleton>(rig.skeleton, kRigSkeletonFieldName);
    Nested<SkeletonPose>(rig.referencePose, kRigReferencePoseFieldName);
    Nested<SkeletonPose>(rig.scenePose, "scenePose");
    Array<uint32_t>(rig.nameHashes.count, rig.nameHashes.data, "nameHashes", 4);
    Nested<HumanoidDescription>(rig.human, "human");
    Array<int32_t>(rig.humanToMainNodes.count, rig.humanToMainNodes.data, "humanToMainNodes", 4);
    Array<int32_t>(rig.mainToHumanNodes.count, rig.mainToHumanNodes.data, "mainToHumanNodes", 4);
    Scalar(rig.rootNodeIndex, "rootNodeIndex");
    RecordField(rig.rootTransform, "rootTransform");
    Nested<Skeleton>(rig.rootChainSkeleton, "rootChainSkeleton");
    Nested<SkeletonPose>(rig.rootChainPose, "rootChainPose");
    Array<int32_t>(rig.rootChainToMainNodes.count, rig.rootChainToMainNodes.data, "rootChainToMainNodes", 4);
    if (!failed_) archive_.Align();
  }

 private:
  // Opens a node named after the record's type and descends into the matching Record overload;
  // this is how nested records recurse.
  template <class T>
  void RecordField(T& record, const char* name) {
    Field(name, RecordName<T>(), [&] { Record(record); });
  }

  // A record allocated with its defaults; null (reported, transfer failed) when memory runs out.
  template <class T>
  T* NewRecord() {
    // Allocates the in-memory size, which is larger than the stream size where vectors are padded,
    // at an alignment of at least 4.
    auto* record = static_cast<T*>(allocator_->Allocate(sizeof(T), alignof(T) < 4 ? 4 : alignof(T)));
    if (record == nullptr) {
      Fail("a rig description record");
      return nullptr;
    }
    *record = DefaultRecord<T>();
    return record;
  }
  // Reports the first failure alone. Afterwards Field, Scalar, Vector, Nested and Array return at
  // once, so the recursion unwinds without reading or allocating more.
  void Fail(const char* what) {
    if (!failed_) ENGINE_REPORT(kReportMemoryError, "Could not allocate %s while reading; the description is not used", what);
    failed_ = true;
  }

  // A relative offset to one record, transferred as the record itself; always present.
  template <class T>
  void Nested(RelativeOffset& field, const char* name) {
    if (failed_) return;
    T* target = field.Get<T>();
    // A missing record is allocated before its field is opened, so after a successful read the
    // record exists even when the named field was absent. An existing record is reused and read
    // over.
    if constexpr (kRead) {
      if (target == nullptr) {
        target = NewRecord<T>();
        if (target == nullptr) return;
        // Set refuses a target the offset cannot express. Nothing else refers to the new record at
        // that point, so it must be freed here.
        if (!field.Set(target)) {
          allocator_->Free(target);
          Fail("a reachable rig description record");
          return;
        }
      }
    }
    // Stands in for the target when a layout is described or a missing record is written. The
    // binary stream has no presence mark, so a reader expects the fields in any case.
    T local = DefaultRecord<T>();
    if constexpr (kDescribe || kWrite) {
      // A layout never depends on data; a missing record is written as a default one.
      if (kDescribe || target == nullptr) target = &local;
    }
    // The remapper neither allocates nor substitutes: a missing record has nothing to remap.
    if constexpr (kRemap) {
      if (target == nullptr) return;
    }
    Field(name, kPointerTypeName, [&] { RecordField(*target, kPointerTargetFieldName); });
  }

  // Replaces an array's storage by count default elements; false when memory runs out.
  template <class T>
  bool Reallocate(uint32_t& count, RelativeOffset& data, uint32_t newCount, size_t alignment) {
    // The old elements are released first, so a failed allocation cannot bring them back; the
    // failure makes the whole read invalid.
    BlobAllocator::FreeIfPresent(data.Get<T>(), *allocator_);
    // Each slot starts with the type's default, which is what remains in slots that no stored
    // element reaches.
    if (!AllocateBlobElements(count, data, newCount, alignment, DefaultRecord<T>(), *allocator_)) {
      Fail("the elements of a rig description array");
      return false;
    }
    return true;
  }

  // One element of an array, or of a fixed table.
  template <class T>
  void Element(T& element) {
    if constexpr (kPlainWord<T>) {
      if constexpr (kWrite) {
        archive_.WriteScalar(element);
      } else if constexpr (kBinaryRead) {
        archive_.ReadScalar(element);
      } else if constexpr (kNamedRead) {
        archive_.ReadFieldValue(&element, 4);
      } else if constexpr (kDescribe) {
        archive_.SetByteSize(4);
      }
    } else {
      Record(element);
    }
  }

  // Reads stored elements into count slots: the first min(stored, count), the surplus skipped.
  template <class T>
  void ReadBinaryElements(T* elements, uint32_t count, uint32_t stored) {
    const uint32_t kept = std::min(count, stored);
    // Words in native byte order can be copied as one block. The swapped reader takes the loop
    // instead, so that each word passes through ReadScalar.
    if constexpr (kPlainWord<T> && kKind == ArchiveKind::kBinaryReader) {
      if (kept != 0) archive_.ReadBytes(elements, kept * 4);
    } else {
      for (uint32_t i = 0; i < kept; ++i) Element(elements[i]);
    }
    // Moves past the surplus so that the next field is read from its own position: with 10 stored
    // words and 8 slots, 2 * 4 = 8 bytes are skipped.
    if (stored > kept) archive_.reader.Skip((stored - kept) * StreamBytes<T>());  // bounded by ReadCount
  }

  // The stored count of an open named array, bounded by the bytes of the stored data.
  template <class T>
  bool NamedCount(int32_t stored, uint32_t* count) {
    // The product is formed in 64 bits because a large count times the element size overflows 32.
    // For example, 100,000,000 joint axes would need 7,600,000,000 bytes and are refused instead
    // of wrapping to a small number.
    const uint64_t bytes = uint64_t(stored < 0 ? 0 : stored) * StreamBytes<T>();
    if (stored < 0 || bytes > archive_.dataSize) {
      ENGINE_REPORT(kReportDataError, "A stored rig description array claims %d elements, more than its data holds",
                    stored);
      // Marks the reader as failed, not this transfer: the remaining fields are still read, and
      // Transfer finds the failure at the end and clears valid.
      archive_.reader.failed = 1;
      return false;
    }
    *count = static_cast<uint32_t>(stored);
    return true;
  }

  // The elements of an open named array into count slots; stored elements beyond count are left.
  template <class T>
  void ReadNamedElements(T* elements, uint32_t count) {
    if (count == 0) return;
    NamedFieldConverter converter = nullptr;
    int found = archive_.BeginField(kArrayElementFieldName, RecordName<T>(), &converter, true);
    archive_.SetArrayElementIndex(0);
    // Elements of one fixed size lie at equal steps, so a single open frame is moved from one to
    // the next. With the first at 100 and a step of 40, element 2 is at 180.
    if (found == kFieldPresentFixedSize) {
      const uint64_t step = static_cast<uint64_t>(archive_.currentFrame->node.Node().byteSize);
      const uint64_t first = archive_.currentFrame->dataPosition;
      for (uint32_t i = 0; i < count; ++i) {
        const uint64_t position = first + i * step;
        // A position beyond 32 bits is clamped to the largest value; a plain cast would wrap it to
        // a low position and read unrelated data.
        archive_.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
        archive_.SetArrayElementIndex(static_cast<int32_t>(i + 1));
        Element(elements[i]);
      }
      // One call is enough, since the loop moved a single frame and opened none per element.
      archive_.EndField();
      return;
    }
    // Closes the trial node when the elements are not of fixed size; the loop below then opens a
    // node for each element.
    if (found != kFieldAbsent) archive_.EndField();
    for (uint32_t i = 0; i < count; ++i) {
      const int element = archive_.BeginField(kArrayElementFieldName, RecordName<T>(), &converter, true);
      // An absent element opened no node, so EndField must not run for it. Its slot keeps the
      // value it had.
      if (element == kFieldAbsent) continue;
      // A node that was opened with a result not above zero is closed unread, again leaving the
      // slot unchanged.
      if (element > 0) Element(elements[i]);
      archive_.EndField();
    }
  }

  // The array part (count, elements) of a named field, in the describing kind.
  template <class T>
  void DescribeArray(uint32_t& count) {
    archive_.BeginArray(kArrayFieldName, kArrayFieldName, &count, 0);
    T element = DefaultRecord<T>();
    archive_.BeginField(kArrayElementFieldName, RecordName<T>(), nullptr, 0);
    Element(element);
    archive_.EndField();
    archive_.EndVariableSizeField();
  }

  // A count and offset pair. capacity, when given, fixes the element count of the array (the
  // identifiers share the node count): the stored count then only says how many are stored.
  template <class T>
  void Array(uint32_t& count, RelativeOffset& data, const char* name, size_t alignment, int64_t capacity = -1) {
    if (failed_) return;
    Field(name, kTypeNameVector, [&] {
      if constexpr (kWrite) {
        archive_.WriteScalar(count);
        T* elements = data.Get<T>();
        for (uint32_t i = 0; i < count; ++i) Element(elements[i]);
      } else if constexpr (kBinaryRead) {
        // ReadCount gets the element's stream size, so the count is bounded before Reallocate asks
        // for memory by it.
        const uint32_t stored = archive_.ReadCount(StreamBytes<T>());
        const uint32_t size = capacity >= 0 ? static_cast<uint32_t>(capacity) : stored;
        if (!Reallocate<T>(count, data, size, alignment)) return;
        // Reallocate has set count to the number of slots, which may differ from the stored number
        // when a capacity was given.
        ReadBinaryElements(data.Get<T>(), count, stored);
      } else if constexpr (kNamedRead) {
        int32_t stored = 0;
        // Without an array node the existing elements and count stay as they are, and there is
        // nothing to close.
        if (!archive_.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return;
        uint32_t storedCount = 0;
        if (NamedCount<T>(stored, &storedCount)) {
          const uint32_t size = capacity >= 0 ? static_cast<uint32_t>(capacity) : storedCount;
          if (Reallocate<T>(count, data, size, alignment)) ReadNamedElements(data.Get<T>(), std::min(count, storedCount));
        }
        // Runs after a refused count or a failed allocation as well, because the array node is
        // open in either case.
        archive_.EndArray();
      } else if constexpr (kDescribe) {
        DescribeArray<T>(count);
      } else if constexpr (kRemap) {
        T* elements = data.Get<T>();
        if constexpr (!kPlainWord<T>) {
          for (uint32_t i = 0; i < count; ++i) Record(elements[i]);
        }
      }
    });
  }

  // A fixed-capacity table: stored as a count (the capacity) and that many words; a reader keeps
  // at most capacity entries.
  template <class T>
  void FixedTable(T* entries, int capacity, const char* name) {
    Field(name, kTypeNameVector, [&] {
      uint32_t count = static_cast<uint32_t>(capacity);
      if constexpr (kWrite) {
        archive_.WriteScalar(count);
        for (int i = 0; i < capacity; ++i) Element(entries[i]);
      } else if constexpr (kBinaryRead) {
        ReadBinaryElements(entries, count, archive_.ReadCount(4));
      } else if constexpr (kNamedRead) {
        int32_t stored = 0;
        if (!archive_.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return;
        uint32_t storedCount = 0;
        if (NamedCount<T>(stored, &storedCount)) ReadNamedElements(entries, std::min(count, storedCount));
        archive_.EndArray();
      } else if constexpr (kDescribe) {
        DescribeArray<T>(count);
      }
    });
  }

  Archive& archive_;
  // Used by the reading kinds alone, so the other kinds can run without one.
  BlobAllocator* allocator_;
  // Set by Fail and not cleared again during the walk.
  bool failed_ = false;
};

// Replaces target's root chain by a copy of the main skeleton and the reference pose, with the
// identity map: what version 1 data did not store.
bool BuildRootChainFromMain(RigDescription& rig, BlobAllocator& allocator) {
  const Skeleton* main = rig.GetSkeleton();
  const uint32_t nodeCount = main != nullptr ? main->nodeCount : 0;
  const uint32_t axesCount = main != nullptr ? main->axesCount : 0;
  Skeleton* chain = NewSkeleton(nodeCount, axesCount, allocator);
  SkeletonPose* pose = BlobBuilder::NewPoseArray(rig.GetReferencePose(), allocator);
  // Both copies are made before anything of the rig is released, so a failure here leaves its root
  // chain as it was.
  if (chain == nullptr || pose == nullptr) {
    FreeSkeleton(chain, allocator);
    FreeSkeletonPose(pose, allocator);
    return false;
  }
  // The counts are zero when there is no main skeleton, so these checks also keep main from being
  // dereferenced when it is null.
  if (nodeCount != 0) {
    std::memcpy(chain->Nodes(), main->Nodes(), nodeCount * sizeof(SkeletonNode));
    std::memcpy(chain->Identifiers(), main->Identifiers(), nodeCount * sizeof(uint32_t));
  }
  if (axesCount != 0) std::memcpy(chain->Axes(), main->Axes(), axesCount * sizeof(JointAxes));
  if (pose->count != 0) std::memcpy(pose->Transforms(), rig.GetReferencePose()->Transforms(), pose->count * sizeof(PoseTransform));
  FreeSkeleton(rig.GetRootChainSkeleton(), allocator);
  FreeSkeletonPose(rig.GetRootChainPose(), allocator);
  BlobAllocator::FreeIfPresent(rig.rootChainToMainNodes.Elements(), allocator);
  rig.rootChainSkeleton.Set(chain);
  rig.rootChainPose.Set(pose);
  // The map is allocated last. If that fails, the new skeleton and pose are already in place
  // without their map, and the caller must treat the rig as unusable, as Transfer does through
  // valid.
  if (!AllocateBlobArray(rig.rootChainToMainNodes, nodeCount, 4, -1, allocator)) return false;
  for (uint32_t i = 0; i < nodeCount; ++i) rig.rootChainToMainNodes.Elements()[i] = static_cast<int32_t>(i);
  return true;
}


// The main-to-human map from the human-to-main map: what version 2 data did not store.
bool BuildMainToHumanMap(RigDescription& rig, BlobAllocator& allocator) {
  const uint32_t mainCount = rig.GetSkeleton() != nullptr ? rig.GetSkeleton()->nodeCount : 0;
  BlobAllocator::FreeIfPresent(rig.mainToHumanNodes.Elements(), allocator);
  // Main nodes start at -1, meaning no human node, and stay so unless the loop below reaches them.
  if (!AllocateBlobArray(rig.mainToHumanNodes, mainCount, 4, -1, allocator)) return false;
  const int32_t* humanToMain = rig.humanToMainNodes.Elements();
  int32_t* mainToHuman = rig.mainToHumanNodes.Elements();
  for (uint32_t i = 0; i < rig.humanToMainNodes.count; ++i) {
    const int32_t j = humanToMain[i];
    // This runs before the validator, so an entry may still be out of range and must not be used
    // as an index. For 4 main nodes, a human-to-main map of 2, 0, -1 gives 1, -1, 0, -1. If two
    // human nodes name the same main node, the later one wins.
    if (j >= 0 && static_cast<uint32_t>(j) < mainCount) mainToHuman[j] = static_cast<int32_t>(i);
  }
  return true;
}

}  // namespace

// Runs the walk and, for reading kinds, decides valid. Other kinds leave valid untouched unless
// the description is missing.
template <class Archive>
void RigDescriptionTransfer::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  RigDescription local;
  RigDescription* rig = description;
  // A layout is built from a local default record, so neither a description nor an allocator has
  // to be set for this kind.
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    local = RigDescription{};
    local.rootNodeIndex = -1;
    local.rootTransform = PoseTransform::Identity();
    rig = &local;
  }
  if (rig == nullptr) {
    ENGINE_REPORT(kReportError, "A rig description transfer has no description");
    valid = false;
    return;
  }
  RigTransfer<Archive> transfer(archive, allocator);
  transfer.Record(*rig);
  if constexpr (IsReadingArchiveKind(kKind)) {
    // A stream that ended early or claimed more than it holds was reported by the reader; what was
    // read is kept (zero counts, defaults) but not to be bound.
    valid = !transfer.Failed() && !archive.reader.HasFailed();
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      // Each upgrade runs only while valid still holds, since it relies on skeletons and maps that
      // were read completely. A root node of -1 means that no root chain is built.
      if (valid && archive.IsStoredVersionAtMost(1) && rig->rootNodeIndex != -1) {
        valid = BuildRootChainFromMain(*rig, *allocator);
      }
      const HumanoidDescription* human = rig->GetHuman();
      // Reading creates a human record even when none was stored, so an empty human skeleton, not
      // a null pointer, is what marks a rig without one.
      if (valid && archive.IsStoredVersionAtMost(2) && human != nullptr && human->GetSkeleton() != nullptr &&
          human->GetSkeleton()->nodeCount != 0) {
        valid = BuildMainToHumanMap(*rig, *allocator);
      }
    }
    // Comes after the upgrades so that the arrays they built are checked together with those that
    // were read.
    valid = valid && ValidateRigDescription(rig);
  }
}

// The template's body is visible in this source alone, so other sources link against these
// instantiations; a further archive kind needs a line here.
template void RigDescriptionTransfer::Transfer(NamedFieldReader&);
template void RigDescriptionTransfer::Transfer(SwappedBinaryReader&);
template void RigDescriptionTransfer::Transfer(LayoutTreeBuilder&);
template void RigDescriptionTransfer::Transfer(ReferenceRemapper&);
template void RigDescriptionTransfer::Transfer(BinaryReader&);
template void RigDescriptionTransfer::Transfer(BinaryWriter&);

// Lets named data that stores bodySkeleton and restPose fill the skeleton and referencePose
// fields. The renames apply to this one type name.
void RegisterRigDescriptionRenames() {
  RegisterFieldRename(RigDescriptionTransfer::kTransferTypeName, kRigSkeletonOldFieldName, kRigSkeletonFieldName);
  RegisterFieldRename(RigDescriptionTransfer::kTransferTypeName, kRigReferencePoseOldFieldName,
                      kRigReferencePoseFieldName);
}

// Builds from no parts at all, with -1 as the root node; a later read allocates the nested records
// through Nested.
RigDescription* NewRigDescription(BlobAllocator& allocator) {
  return RigDescription::Build(nullptr, nullptr, nullptr, nullptr, nullptr, -1, nullptr, allocator);
}
