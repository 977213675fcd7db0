/*
 * Moves a clip's runtime blob between memory and the archive kinds through a single list of
 * fields, and also creates default blobs and measures finished ones. ClipBlobTransfer::Transfer
 * names the fields in stored order and hands them to BlobFields, which picks the code for the
 * archive's kind at compile time. A blob has to be initialised before it is read into, because
 * absent named fields and short tables leave the old values standing. The first failure sets a
 * flag in BlobFields that turns the remaining field calls into no-ops. A reader ends by checking
 * the index table against the curves it has just read.
 */
#include "animation/clips/clip_blob_transfer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/blob_array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

const char* const ClipBlobTransfer::kTransferTypeName = "ClipBlob";

void InitClipBlob(ClipBlob* blob) {
  // Has to come first: it empties the arrays, nulls the offsets and zeroes the times, and the
  // lines after it write only what differs from that.
  std::memset(static_cast<void*>(blob), 0, sizeof *blob);
  HumanoidPose::InitIdentity(&blob->pose);
  for (PoseTransform& transform : blob->referenceTransforms) transform = PoseTransform::Identity();
  blob->stopTime = kDefaultClipBlobStopTime;
  for (int32_t& index : blob->indexTable) index = -1;
  blob->flags[kClipBlobDefaultFlagA] = 1;
  blob->flags[kClipBlobDefaultFlagB] = 1;
}

ClipBlob* NewDefaultClipBlob(BlobAllocator& allocator) {
  void* memory = allocator.Allocate(sizeof(ClipBlob), alignof(ClipBlob));
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a clip blob");
    return nullptr;
  }
  auto* blob = static_cast<ClipBlob*>(memory);
  InitClipBlob(blob);
  return blob;
}

// The curve data and binding set records are counted even when the blob has none, since a reader
// creates them. For example, 10 float pairs and 10 float values add 10 * 8 + 10 * 4 = 120 bytes to
// the three records.
uint32_t MeasureClipBlob(const ClipBlob* blob) {
  uint64_t size = sizeof(ClipBlob) + sizeof(ClipCurveData) + sizeof(ValueBindingSet);
  if (blob == nullptr) return static_cast<uint32_t>(size);
  size += uint64_t{blob->floatPairs.count} * sizeof(FloatPair) + uint64_t{blob->floatValues.count} * sizeof(float);
  if (const ClipCurveData* curves = blob->Curves()) {
    size += uint64_t{curves->wordStream.count} * 4 + uint64_t{curves->sampledCurves.samples.count} * 4 +
            uint64_t{curves->constantCurves.count} * 4;
    if (const ValueBindingSet* bindings = curves->Bindings()) size += uint64_t{bindings->count} * sizeof(ValueBinding);
  }
  // Summing in 64 bits keeps large counts from wrapping; a total beyond 32 bits is pinned to the
  // maximum instead of coming out small.
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

namespace {

constexpr const char* kTransformTypeName = "Transform";

template <class Archive>
class BlobFields {
 public:
  static constexpr ArchiveKind kKind = Archive::kKind;
  static constexpr bool kWrite = kKind == ArchiveKind::kBinaryWriter;
  static constexpr bool kBinaryRead = kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader;
  static constexpr bool kNamedRead = kKind == ArchiveKind::kNamedFieldReader;
  static constexpr bool kDescribe = kKind == ArchiveKind::kLayoutTreeBuilder;
  static constexpr bool kRead = kBinaryRead || kNamedRead;

  // The allocator serves writers as well as readers, because Nested may have to create a missing
  // record before it can be written.
  BlobFields(Archive& archive, BlobAllocator* allocator) : archive_(archive), allocator_(allocator) {}
  bool failed = false;

  // The named kinds open a node around body; the binary kinds run body alone; an absent named
  // field runs nothing.
  template <class Body>
  void Field(const char* name, const char* typeName, Body body) {
    if (!failed) TransferFieldNode(archive_, name, typeName, body);
  }

  template <class T>
  void Scalar(T& value, const char* name) {
    if (!failed) archive_.Transfer(value, name);
  }
  void Vector(float* values, int count, const char* name) {
    if (!failed) TransferFloatWords(values, count, name, count == 4 ? kTypeNameFloat4 : kTypeNameFloat3, archive_);
  }
  // Passing the address of x relies on the components lying next to each other. The stream form is
  // 3 + 4 + 3 floats, 40 bytes, while the record takes 48 in memory ((1280 - 1072 - 16) / 4 by the
  // header's offsets), so sizeof cannot stand in for the stored size.
  void Transform(PoseTransform& transform, const char* name) {
    Field(name, kTransformTypeName, [&] {
      Vector(&transform.position.x, 3, "position");
      Vector(&transform.rotation.x, 4, "rotation");
      Vector(&transform.scale.x, 3, "scale");
    });
  }

  // One 4-byte word of an array element, by kind.
  template <class T>
  void Word(T& word) {
    static_assert(sizeof(T) == 4);
    if constexpr (kWrite) {
      archive_.WriteScalar(word);
    } else if constexpr (kBinaryRead) {
      archive_.ReadScalar(word);
    } else if constexpr (kNamedRead) {
      archive_.ReadFieldValue(&word, 4);
    } else if constexpr (kDescribe) {
      archive_.SetByteSize(4);
    }
  }

  // An array of count elements at elements (capacity slots when reading a fixed table). element(i)
  // transfers element i inside its open element node; streamBytes bounds a stored count.
  template <class Element>
  void Elements(uint32_t count, const char* elementType, uint32_t streamBytes, Element element) {
    if constexpr (kWrite) {
      uint32_t stored = count;
      archive_.WriteScalar(stored);
      for (uint32_t i = 0; i < count; ++i) element(i);
    } else if constexpr (kDescribe) {
      uint32_t size = count;
      archive_.BeginArray(kArrayFieldName, kArrayFieldName, &size, 0);
      archive_.BeginField(kArrayElementFieldName, elementType, nullptr, 0);
      // One element describes them all, and it is visited even when count is 0, so the callback
      // must accept index 0 for an empty array; Array manages this by handing out a local value.
      element(0);
      archive_.EndField();
      archive_.EndVariableSizeField();
    }
    (void)elementType;
    (void)streamBytes;
  }

  // Reads a stored array into at most capacity slots; resize(stored) returns the slots to fill (or
  // -1 when they cannot be had). Surplus stored elements are skipped.
  template <class Resize, class Element>
  void ReadElements(const char* elementType, uint32_t streamBytes, Resize resize, Element element) {
    if constexpr (kBinaryRead) {
      const uint32_t stored = archive_.ReadCount(streamBytes);
      const int64_t kept = resize(stored);
      if (kept < 0) {
        failed = true;
        return;
      }
      for (uint32_t i = 0; i < kept; ++i) element(i);
      // Keeps the stream in step for the next field: 160 stored index entries against a capacity
      // of 155 leave (160 - 155) * 4 = 20 bytes to skip. When fewer are stored than fit, the
      // remaining slots keep their earlier values.
      if (stored > kept) archive_.reader.Skip(static_cast<uint32_t>((stored - kept) * uint64_t{streamBytes}));
    } else if constexpr (kNamedRead) {
      int32_t stored = 0;
      // An absent array returns before resize is called, so a blob array keeps its count and
      // elements.
      if (!archive_.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return;
      // The negative test comes first because the cast would turn -1 into a huge count. The
      // product is 64-bit and is compared with the size of the whole data: 300 floats need 1200
      // bytes and are refused when dataSize is 1000.
      if (stored < 0 || uint64_t(stored) * streamBytes > archive_.dataSize) {
        ENGINE_REPORT(kReportDataError, "A stored clip blob array claims %d elements, more than its data holds",
                      stored);
        archive_.reader.failed = 1;
        failed = true;
      } else {
        const int64_t kept = resize(static_cast<uint32_t>(stored));
        if (kept < 0) {
          failed = true;
        } else {
          ReadNamedElements(static_cast<uint32_t>(kept), elementType, element);
        }
      }
      // Runs on the failure paths as well, since BeginArray has opened a node that must be closed.
      archive_.EndArray();
    }
  }

  // Opens the first element as a probe. If its size is fixed, that one node stays open and is
  // moved over the data by arithmetic; otherwise each element is opened and closed by itself.
  template <class Element>
  void ReadNamedElements(uint32_t count, const char* elementType, Element element) {
    if (count == 0) return;
    NamedFieldConverter converter = nullptr;
    const int found = archive_.BeginField(kArrayElementFieldName, elementType, &converter, true);
    archive_.SetArrayElementIndex(0);
    if (found == kFieldPresentFixedSize) {
      // The stride is the element size recorded in the stored layout, not sizeof, so it follows
      // the data even where the two differ.
      const uint64_t step = static_cast<uint64_t>(archive_.currentFrame->node.Node().byteSize);
      const uint64_t first = archive_.currentFrame->dataPosition;
      for (uint32_t i = 0; i < count; ++i) {
        // With first = 400 and step = 8, element 3 lies at 400 + 3 * 8 = 424. The 64-bit sum is
        // pinned to UINT32_MAX, as a wrapped position would point back into earlier data.
        const uint64_t position = first + i * step;
        archive_.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
        archive_.SetArrayElementIndex(static_cast<int32_t>(i + 1));
        element(i);
      }
      archive_.EndField();
      return;
    }
    // Closes the probe, because the loop below opens element 0 again.
    if (found != kFieldAbsent) archive_.EndField();
    for (uint32_t i = 0; i < count; ++i) {
      const int present = archive_.BeginField(kArrayElementFieldName, elementType, &converter, true);
      // The slot keeps what it held, which is zero in a freshly allocated array.
      if (present == kFieldAbsent) continue;
      if (present > 0) element(i);
      archive_.EndField();
    }
  }

  // A table of capacity elements held in place, stored with its count.
  template <class Element>
  void Fixed(uint32_t capacity, const char* name, const char* elementType, uint32_t streamBytes, Element element) {
    // The table is written at full capacity and a reader's count is cut to it, so element gets no
    // index outside the table.
    Field(name, kTypeNameVector, [&] {
      if constexpr (kRead) {
        ReadElements(elementType, streamBytes, [&](uint32_t stored) { return int64_t{std::min(stored, capacity)}; },
                     element);
      } else {
        Elements(capacity, elementType, streamBytes, element);
      }
    });
  }
  void FixedFloats(float* values, uint32_t capacity, const char* name) {
    Fixed(capacity, name, kTypeNameFloat, 4, [&](uint32_t i) { Word(values[i]); });
  }

  // A blob array of T, each element words 4-byte words; reading allocates the stored count from the
  // allocator, zero-filled (a count of 0 is a null offset).
  template <class T, class Element>
  void Array(BlobArray<T>& array, const char* name, const char* elementType, Element element) {
    static_assert(sizeof(T) % 4 == 0);
    Field(name, kTypeNameVector, [&] {
      if constexpr (kRead) {
        // sizeof(T) serves as the stored element size, which holds only while T has no padding and
        // all its members are transferred: a FloatPair is two floats, 8 bytes in both forms.
        ReadElements(elementType, sizeof(T),
                     [&](uint32_t stored) -> int64_t { return Allocate(array, stored) ? int64_t{stored} : -1; },
                     [&](uint32_t i) { element(array.Elements()[i]); });
      } else if constexpr (kWrite) {
        // A null offset is written as an empty array whatever the count says, so no element is
        // read through it.
        T* elements = array.Elements();
        Elements(elements != nullptr ? array.count : 0, elementType, sizeof(T), [&](uint32_t i) { element(elements[i]); });
      } else if constexpr (kDescribe) {
        T local{};
        Elements(array.count, elementType, sizeof(T), [&](uint32_t) { element(local); });
      }
    });
  }
  // The word and float arrays are the shared blob-array transfers.
  void Words(BlobArray<uint32_t>& array, const char* name) {
    if (!failed && !TransferBlobWordArray({&array.data, &array.count, allocator_}, name, archive_)) failed = true;
  }
  void Floats(BlobArray<float>& array, const char* name) {
    if (!failed && !TransferBlobFloatArray({&array.data, &array.count, allocator_}, name, archive_)) failed = true;
  }

  // A record behind a relative offset, transferred in its place; a reader or writer that finds it
  // null gives it a zero record first.
  template <class T, class Body>
  void Nested(RelativeOffset& field, const char* name, const char* typeName, Body body) {
    if (failed) return;
    T local{};
    T* target = &local;
    if constexpr (kRead || kWrite) {
      target = field.Get<T>();
      if (target == nullptr) {
        target = static_cast<T*>(allocator_->Allocate(sizeof(T), 4));
        if (target == nullptr || !field.Set(target)) {
          ENGINE_REPORT(kReportMemoryError, "Could not allocate a clip blob record");
          failed = true;
          return;
        }
        // The zeros matter because body runs on this record next: its arrays must be empty and its
        // inner offsets null, so that a Nested call inside body creates the inner record in turn.
        std::memset(static_cast<void*>(target), 0, sizeof(T));
      }
    }
    // The record is in place before the field is looked up, so an absent named field leaves a zero
    // record rather than a null offset.
    Field(name, typeName, [&] { body(*target); });
  }

 private:
  template <class T>
  bool Allocate(BlobArray<T>& array, uint32_t count) {
    // Emptied first, so that a failure below leaves a consistent empty array; the count is set
    // again only once the elements are in place.
    array.count = 0;
    array.data.Clear();
    if (count == 0) return true;
    void* memory = allocator_->Allocate(size_t{count} * sizeof(T), 4);
    if (memory == nullptr || !array.data.Set(memory)) {
      ENGINE_REPORT(kReportMemoryError, "Could not allocate %u elements of a clip blob array", count);
      return false;
    }
    std::memset(memory, 0, size_t{count} * sizeof(T));
    array.count = count;
    return true;
  }

  Archive& archive_;
  BlobAllocator* allocator_;
};

template <class Archive>
void TransferCurveData(BlobFields<Archive>& f, ClipCurveData& curves) {
  // The order of these calls is the order in a binary stream, so moving a line changes the stored
  // form.
  f.Words(curves.wordStream, "wordStream");
  f.Scalar(curves.wordStreamCurveCount, "wordStreamCurveCount");
  SampledCurves& sampled = curves.sampledCurves;
  f.Field("sampledCurves", "SampledCurves", [&] {
    f.Scalar(sampled.frameCount, "frameCount");
    f.Scalar(sampled.curveCount, "curveCount");
    f.Scalar(sampled.sampleRate, "sampleRate");
    f.Scalar(sampled.beginTime, "beginTime");
    f.Floats(sampled.samples, "samples");
  });
  f.Floats(curves.constantCurves, "constantCurves");
  f.template Nested<ValueBindingSet>(curves.valueBindings, "valueBindings", "ValueBindingSet", [&](ValueBindingSet& set) {
    // Treats the set as a plain blob array, which works only while it has exactly the array's
    // layout of a count and an offset.
    auto& array = reinterpret_cast<BlobArray<ValueBinding>&>(set);
    f.Array(array, "bindings", "ValueBinding", [&](ValueBinding& binding) {
      f.Scalar(binding.id, "id");
      f.Scalar(binding.kind, "kind");
      f.Scalar(binding.index, "index");
    });
  });
}

template <class Archive>
void TransferPose(BlobFields<Archive>& f, HumanoidPose& pose) {
  f.Transform(pose.root, "rootTransform");
  f.Vector(&pose.lookAtPosition.x, 3, "lookAtPosition");
  f.Vector(&pose.lookAtWeights.x, 4, "lookAtWeights");
  // 64 is the stored size of a goal: 40 for the transform, 4 + 4 for the two weights, 12 for the
  // hint position and 4 for its weight. It has to change along with the fields below, since it
  // bounds the count and sizes the skip over surplus goals.
  f.Fixed(kHumanoidGoalCount, "goals", "HumanGoal", 64, [&](uint32_t i) {
    HumanoidGoal& goal = pose.goals[i];
    f.Transform(goal.transform, "transform");
    f.Scalar(goal.positionWeight, "weightT");
    f.Scalar(goal.rotationWeight, "weightR");
    f.Vector(&goal.hintPosition.x, 3, "hintPosition");
    f.Scalar(goal.hintWeight, "hintWeight");
  });
  static constexpr const char* kHandNames[2] = {"leftHand", "rightHand"};
  for (int h = 0; h < 2; ++h) {
    HandPose& hand = pose.hands[h];
    f.Field(kHandNames[h], "HandPose", [&] {
      f.Transform(hand.transform, "transform");
      f.FixedFloats(hand.channels, kHandChannelCount, "fingerValues");
      static constexpr const char* kSpareNames[4] = {"spare0", "spare1", "spare2", "spare3"};
      for (int i = 0; i < 4; ++i) f.Scalar(hand.spareFloats[i], kSpareNames[i]);
    });
  }
  f.FixedFloats(pose.bodyChannels, kHumanoidBodyChannelCount, "bodyValues");
  f.Fixed(kHumanoidTranslationOffsetCount, "bodyVectors", kTypeNameFloat3, 12, [&](uint32_t i) {
    // Each element is a three-float node in the named kinds, three words in the binary ones.
    static constexpr const char* kComponents[3] = {"x", "y", "z"};
    for (int c = 0; c < 3; ++c) f.Scalar((&pose.translationOffsets[i].x)[c], kComponents[c]);
  });
}

// The first index-table entry that names no curve of the blob (an entry is -1 or a curve that has
// both a sample slot and a start/stop pair), or -1 when every entry does. The evaluation indexes the
// sampled values and the pairs with these entries unchecked.
int32_t FindStrayIndexEntry(const ClipBlob* blob) {
  // The smaller count wins: with 10 curves and 8 pairs, entry value 7 passes and 8 is stray. A
  // clip without curves allows only -1. The 64-bit type lets signed entries be compared with
  // unsigned counts by value.
  const int64_t curves = std::min<int64_t>(ClipBlob::GetCurveCount(blob), blob->floatPairs.count);
  for (uint32_t k = 0; k < kClipIndexTableSize; ++k) {
    const int64_t curve = blob->indexTable[k];
    if (curve != -1 && (curve < 0 || curve >= curves)) return static_cast<int32_t>(k);
  }
  return -1;
}

}  // namespace

template <class Archive>
void ClipBlobTransfer::Transfer(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    return;  // the blob holds no references
  } else {
    ClipBlob local;
    ClipBlob* target = blob;
    // Describing a layout does not touch the caller's blob; a default one gives the callbacks
    // defined values to visit.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      InitClipBlob(&local);
      target = &local;
    }
    BlobFields<Archive> f(archive, allocator);
    TransferPose(f, target->pose);
    static constexpr const char* kReferenceNames[4] = {"referenceTransform0", "referenceTransform1",
                                                       "referenceTransform2", "referenceTransform3"};
    for (int i = 0; i < 4; ++i) f.Transform(target->referenceTransforms[i], kReferenceNames[i]);
    f.Vector(target->referenceVector, 3, "referenceVector");
    f.template Nested<ClipCurveData>(target->curveData, "curveData", "ClipCurveData",
                                     [&](ClipCurveData& curves) { TransferCurveData(f, curves); });
    f.Scalar(target->startTime, "startTime");
    f.Scalar(target->stopTime, "stopTime");
    static constexpr const char* kParameterNames[4] = {"parameter0", "parameter1", "parameter2", "parameter3"};
    for (int i = 0; i < 4; ++i) f.Scalar(target->parameters[i], kParameterNames[i]);
    f.Fixed(kClipIndexTableSize, "indexTable", kTypeNameInt32, 4, [&](uint32_t i) { f.Word(target->indexTable[i]); });
    f.Array(target->floatPairs, "floatPairs", "FloatPair", [&](FloatPair& pair) {
      f.Scalar(pair.start, "start");
      f.Scalar(pair.stop, "stop");
    });
    f.Floats(target->floatValues, "floatValues");
    static constexpr const char* kFlagNames[kClipFlagCount] = {"flag0", "flag1", "flag2", "flag3", "flag4", "flag5",
                                                               "flag6", "flag7", "flag8", "flag9", "flag10"};
    for (uint32_t i = 0; i < kClipFlagCount; ++i) {
      // The bool starts from the current byte, so an absent named field keeps its value. Storing
      // it back turns a nonzero byte into 1, in a writer's blob too.
      bool flag = target->flags[i] != 0;
      f.Scalar(flag, kFlagNames[i]);
      target->flags[i] = flag ? 1 : 0;
    }
    if (!f.failed) archive.Align();
    // Has to follow the flag loop, which fills flags[2] from the archive.
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Version 1 kept the second flag's value in the third.
      if (!f.failed && archive.IsStoredVersionAtMost(1)) target->flags[1] = target->flags[2];
    }
    if constexpr (IsReadingArchiveKind(Archive::kKind)) {
      // Checked only now because the index table is stored before the pairs that bound it. After a
      // failure the check is skipped, as the arrays may be incomplete.
      const int32_t stray = f.failed ? -1 : FindStrayIndexEntry(target);
      if (stray >= 0) {
        ENGINE_REPORT(kReportDataError, "Entry %d of a clip's index table names curve %d, but the clip has %u curves",
                      static_cast<int>(stray), static_cast<int>(target->indexTable[stray]),
                      static_cast<unsigned>(ClipBlob::GetCurveCount(target)));
        f.failed = true;
      }
    }
    failed = f.failed;
  }
}

// The template's body lives in this source file, so another archive kind links only once it has a
// line here.
template void ClipBlobTransfer::Transfer(NamedFieldReader&);
template void ClipBlobTransfer::Transfer(SwappedBinaryReader&);
template void ClipBlobTransfer::Transfer(LayoutTreeBuilder&);
template void ClipBlobTransfer::Transfer(ReferenceRemapper&);
template void ClipBlobTransfer::Transfer(BinaryReader&);
template void ClipBlobTransfer::Transfer(BinaryWriter&);
