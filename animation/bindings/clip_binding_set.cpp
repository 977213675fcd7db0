/*
 * Merges the curve bindings of several clips into one set of value slots, so that every clip's
 * samples land in the same arrays. ClipSetBuilder runs its passes in a fixed order: gather the
 * clips, collect unique bindings and judge whether each varies, sort them into slots, map each
 * clip's curve offsets to those slots, then write the table of value bindings. Each pass reads the
 * counts and arrays left by the one before. The free functions below supply the key comparison the
 * passes share, add a mask per controller layer, resolve clip references and release the finished
 * set.
 */
#include "animation/bindings/clip_binding_set.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "animation/clips/clip_asset.h"
#include "animation/clips/fixed_controller_names.h"
#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_asset_base.h"
#include "animation/values/binding_name_hashes.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"

namespace {

constexpr MemoryTag kMemoryTagScratch = kMemoryTagThreadTemp;
constexpr MemoryTag kMemoryTagSortedBindings = 68;
// Scratch arrays below this size live on the stack.
constexpr size_t kStackScratchBytes = 2000;
// Root curves: any of the first entries of the index table in use.
constexpr uint32_t kRootCurveIndexEntries = 7;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// The numeric order matters: EntryBefore sorts higher values first, so varying bindings precede
// constant ones. Unseen marks only an entry just inserted; once all clips are walked, each entry
// is constant or varying.
constexpr int32_t kConstancyUnseen = 0;
constexpr int32_t kConstancyConstant = 2;
constexpr int32_t kConstancyVarying = 3;
// Euler bindings carry their rotation order in the handler index, offset by this.
constexpr int32_t kEulerOrderBase = 10;

// A temporary array: on the stack when small, else on the thread's temporary heap.
template <class T>
class ScratchArray {
 public:
  ScratchArray() = default;
  ~ScratchArray() {
    if (heap_ != nullptr) FreeTagged(heap_, kMemoryTagScratch);
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  // False (reported by the memory manager) when the heap refuses.
  bool Reserve(size_t count) {
    // An empty request succeeds and leaves Data() null, so callers must not index an array
    // reserved with 0.
    if (count == 0) return true;
    // Keeps the byte count below from wrapping round to a small number, which would pass for a
    // stack-sized request.
    if (count > SIZE_MAX / sizeof(T)) return false;
    const size_t bytes = count * sizeof(T);
    if (bytes < kStackScratchBytes) {
      data_ = reinterpret_cast<T*>(stack_);
      return true;
    }
    heap_ = AllocateTagged(bytes, alignof(T) < 16 ? 16 : alignof(T), kMemoryTagScratch, 0, __FILE__, __LINE__);
    data_ = static_cast<T*>(heap_);
    return heap_ != nullptr;
  }
  T* Data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  alignas(16) unsigned char stack_[kStackScratchBytes];
  void* heap_ = nullptr;
  T* data_ = nullptr;
};

// Quaternion and Euler curves of one transform drive the same rotation slot, so comparing, hashing
// and slot assignment all go through this fold. Code that counts floats must use the unfolded
// channel, since the two forms differ in width.
uint32_t FoldRotationChannel(uint32_t channel) {
  return channel == kTransformChannelEuler ? kTransformChannelRotation : channel;
}

bool IsRotationChannel(uint32_t channel) {
  return channel == kTransformChannelRotation || channel == kTransformChannelEuler;
}

// One unique binding over all clips. The key is the one first inserted, so for a rotation it
// carries the channel form, quaternion or Euler, of the first clip that binds it. slotIndex stays
// -1 for a binding that gets no slot.
struct BindingSlotEntry {
  AnimationBindingKey binding;
  int32_t slotType;
  int32_t slotIndex;
  int32_t constancy;
  float constantValue[4];
};

// One clip with a blob, as the build walks it.
struct ClipInput {
  uint32_t clipIndex;
  const ClipBlob* blob;
  const AnimationBindingKey* bindings;
  uint32_t bindingCount;
};

// The dense binding set: entries in insertion order, an open-addressing index over them.
class BindingSet {
 public:
  bool Init(size_t capacity) {
    // The bucket count is a power of two, so that the mask can replace a modulo, and at least
    // twice the capacity, so that a free bucket always remains. A capacity of 20 doubles 32 once
    // and gives 64 buckets.
    size_t buckets = 32;
    while (buckets < capacity * 2) buckets *= 2;
    mask_ = buckets - 1;
    if (!entries_.Reserve(capacity) || !buckets_.Reserve(buckets)) return false;
    for (size_t i = 0; i < buckets; ++i) buckets_[i] = kNoEntry;
    return true;
  }
  // The entry of binding, inserted when new.
  BindingSlotEntry& Insert(const AnimationBindingKey& binding) {
    // The bucket holds the entry's index rather than the entry itself, which keeps entries dense
    // and lets the slot pass sort plain indices.
    uint32_t* bucket = Probe(binding);
    if (*bucket == kNoEntry) {
      *bucket = count_;
      BindingSlotEntry& entry = entries_[count_++];
      entry.binding = binding;
      entry.slotType = kValueSlotNone;
      entry.slotIndex = -1;
      entry.constancy = kConstancyUnseen;
      std::memset(entry.constantValue, 0, sizeof(entry.constantValue));
    }
    return entries_[*bucket];
  }
  // Every binding looked up was inserted before.
  BindingSlotEntry& Find(const AnimationBindingKey& binding) { return entries_[*Probe(binding)]; }
  uint32_t Count() const { return count_; }
  BindingSlotEntry& operator[](uint32_t i) { return entries_[i]; }

 private:
  // Returns the bucket holding the binding, or the first free one on its path. The steps grow by
  // one, so from a start of 5 it visits 5, 6, 8, 11 and so on; over a power-of-two table this
  // reaches every bucket, and with the table at most half full the loop ends.
  uint32_t* Probe(const AnimationBindingKey& binding) {
    size_t index = CurveBindingHash(binding) & mask_;
    for (size_t step = 1;; ++step) {
      uint32_t& bucket = buckets_[index];
      if (bucket == kNoEntry || CurveBindingEquals(entries_[bucket].binding, binding)) return &bucket;
      index = (index + step) & mask_;
    }
  }

  ScratchArray<BindingSlotEntry> entries_;
  ScratchArray<uint32_t> buckets_;
  size_t mask_ = 0;
  uint32_t count_ = 0;
};

bool IsVarying(const BindingSlotEntry& entry) { return entry.constancy == kConstancyVarying; }

// Sort order of the slots: varying before constant, then by key. It lets the constants form a tail
// of the transform list, which can be shortened without renumbering what comes before.
bool EntryBefore(const BindingSlotEntry& a, const BindingSlotEntry& b) {
  if (a.constancy != b.constancy) return a.constancy > b.constancy;
  return CurveBindingLess(a.binding, b.binding);
}

// Copies count records into allocator memory; a count of 0 gives null. False when refused.
template <class T>
bool CopyToBlob(const T* source, uint32_t count, T** out, BlobAllocator& allocator) {
  *out = nullptr;
  if (count == 0) return true;
  // The copy is bytewise, so T must be trivially copyable. Alignment is raised to at least 4 for
  // smaller types.
  void* block = allocator.Allocate(size_t{count} * sizeof(T), alignof(T) < 4 ? 4 : alignof(T));
  if (block == nullptr) return false;
  std::memcpy(block, source, size_t{count} * sizeof(T));
  *out = static_cast<T*>(block);
  return true;
}

// A count of 0 also gives null, so null alone does not mean failure; ok is cleared only when the
// allocator refuses. It is never set back to true, so a caller can make several maps and test
// once.
int16_t* NewMap(uint32_t count, int16_t fill, BlobAllocator& allocator, bool* ok) {
  if (count == 0) return nullptr;
  auto* map = static_cast<int16_t*>(allocator.Allocate(size_t{count} * sizeof(int16_t), alignof(int16_t)));
  if (map == nullptr) {
    *ok = false;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) map[i] = fill;
  return map;
}

// Offsets past the 16-bit maps cannot be stored: reported once per clip, the slot stays unmapped.
int16_t MapOffset(uint64_t offset, bool* reported, uint32_t clipIndex) {
  // The largest offset that fits is 32767; 32768 already gives -1, the same value as a slot the
  // clip does not animate.
  if (offset <= static_cast<uint64_t>(INT16_MAX)) return static_cast<int16_t>(offset);
  if (!*reported) {
    ENGINE_REPORT(kReportDataError, "Clip %u of a clip set has curve outputs beyond %d; they are not bound", clipIndex,
                  INT16_MAX);
    *reported = true;
  }
  return -1;
}

struct SlotCounts {
  uint32_t positions = 0;
  uint32_t rotations = 0;
  uint32_t scales = 0;
  uint32_t floats = 0;
  uint32_t ints = 0;
};

class ClipSetBuilder {
 public:
  ClipSetBuilder(const DynamicArray<ClipAsset*>& clips, BlobAllocator& allocator)
      : clips_(clips), allocator_(allocator) {}

  ClipBindingSet* Build(uint32_t layerCount, const ValueBindingSet* parameters) {
    const uint32_t parameterCount = parameters != nullptr ? parameters->count : 0;
    // The table has an entry for each clip passed in, null clips included, so clip indices held
    // elsewhere still match.
    core_ = ClipBindingTable::Create(static_cast<uint32_t>(clips_.size), layerCount, parameterCount, allocator_);
    if (core_ == nullptr) return nullptr;
    core_->secondMarker = kClipTableEvaluationWord;
    if (!GatherClips() || !CollectUniqueBindings() || !AssignValueSlots() || !FillClipMaps() ||
        !BuildValueBindingTable()) {
      return Fail();
    }
    // Has to follow slot assignment, because it stores float slot numbers.
    if (parameters != nullptr) MapControllerParameters(parameters);
    auto* valueBindings = static_cast<const ValueBindingSet*>(core_->ownerBlock);
    const int32_t fixed = BlobRecordArray::IndexOfId(valueBindings, GetBindingNameHash(kMotionScaleBindingName));
    // The value slot of the motion scale curve, or -1 when no clip animates it. It is the record's
    // index within the floats, not the record's position in the table.
    core_->firstMarker = fixed >= 0 ? static_cast<int32_t>(valueBindings->Bindings()[fixed].index) : -1;

    auto* set = static_cast<ClipBindingSet*>(allocator_.Allocate(sizeof(ClipBindingSet), alignof(ClipBindingSet)));
    if (set == nullptr) return Fail();
    // With the pointers zeroed, a copy that fails below leaves the later arrays null, and the
    // partly filled set can go through the ordinary release.
    std::memset(set, 0, sizeof(ClipBindingSet));
    set->core = core_;
    set->varyingTransformCount = varyingTransformCount_;
    set->floatBindingCount = floatCount_;
    set->objectBindingCount = objectCount_;
    set->transformBindingCount = transformCount_;
    set->defaultValueCount = defaultCount_;
    if (!CopyToBlob(floatBindings_.Data(), floatCount_, &set->floatBindings, allocator_) ||
        !CopyToBlob(objectBindings_.Data(), objectCount_, &set->objectBindings, allocator_) ||
        !CopyToBlob(transformBindings_.Data(), transformCount_, &set->transformBindings, allocator_) ||
        !CopyToBlob(defaultValues_.Data(), defaultCount_, &set->defaultValues, allocator_)) {
      // From here on the set refers to the table, so releasing the set also destroys the table;
      // calling Fail as well would destroy it twice.
      ReleaseClipBindingSet(set, allocator_);
      ENGINE_REPORT(kReportMemoryError, "Could not build the clip set of %u clips", static_cast<uint32_t>(clips_.size));
      return nullptr;
    }
    return set;
  }

 private:
  // For failures before the set exists: only the table is destroyed, and the scratch arrays free
  // themselves with the builder.
  ClipBindingSet* Fail() {
    ClipBindingTable::Destroy(core_, allocator_);
    ENGINE_REPORT(kReportMemoryError, "Could not build the clip set of %u clips", static_cast<uint32_t>(clips_.size));
    return nullptr;
  }

  // Records each clip's blob and bindings and sizes the binding index by the sum of all bindings,
  // duplicates included, which is the upper bound of unique ones.
  bool GatherClips() {
    if (!inputs_.Reserve(clips_.size)) return false;
    for (uint32_t i = 0; i < clips_.size; ++i) {
      ClipAsset* clip = clips_[i];
      const ClipBlob* blob = GetCompiledClipBlob(clip);
      ClipBinding& entry = core_->bindings[i];
      entry.clip = blob;
      // The table entry stays, with a null clip, but the clip adds no bindings and gets no maps.
      if (blob == nullptr) continue;
      for (uint32_t k = 0; k < kRootCurveIndexEntries; ++k) {
        // One flag for the whole table: a single clip with a root curve sets it.
        if (blob->indexTable[k] != -1) core_->ownerWord = 1;
      }
      const DynamicArray<GlobalObjectId>& references = clip->bindings.objectReferences;
      // Borrowed from the clip, not copied: the clip's reference array must stay in place for as
      // long as the table is used.
      entry.map.intTable = reinterpret_cast<const uint8_t*>(references.data);
      entry.map.intTableCount = static_cast<uint32_t>(references.size);
      const DynamicArray<AnimationBindingKey>& bindings = clip->bindings.curveBindings;
      inputs_[inputCount_++] = ClipInput{i, blob, bindings.data, static_cast<uint32_t>(bindings.size)};
      totalBindings_ += bindings.size;
    }
    return set_.Init(totalBindings_);
  }

  // Walks each clip's bindings with a running curve offset and classes each unique binding. It is
  // constant only if every clip that binds it stores the same constant; clips without the binding
  // have no say. Anything but a transform channel counts as varying.
  bool CollectUniqueBindings() {
    for (uint32_t c = 0; c < inputCount_; ++c) {
      const ClipInput& input = inputs_[c];
      const ClipCurveData* curves = input.blob->Curves();
      // Curves are numbered word stream first, then sampled, then constant. With 6 and 4 of the
      // first two, constants start at 10; a position at offset 12 then reads constants 2 to 4 and
      // needs a constantCount of at least 5.
      const uint64_t constantStart =
          curves != nullptr ? uint64_t{curves->wordStreamCurveCount} + curves->sampledCurves.curveCount : 0;
      const uint32_t constantCount = curves != nullptr ? curves->constantCurves.count : 0;
      const float* constants = curves != nullptr ? curves->constantCurves.Elements() : nullptr;
      uint64_t offset = 0;
      for (uint32_t b = 0; b < input.bindingCount; ++b) {
        const AnimationBindingKey& binding = input.bindings[b];
        const uint32_t outputs = ChannelComponentCount(binding);
        BindingSlotEntry& entry = set_.Insert(binding);
        // A constant range the clip does not store counts as varying: it is never read.
        if (offset < constantStart || !IsTransformBinding(binding) || constants == nullptr ||
            offset - constantStart + outputs > constantCount) {
          entry.constancy = kConstancyVarying;
        } else {
          const float* value = constants + (offset - constantStart);
          // The first constant is kept as the reference for later clips. The comparison is
          // bitwise, so 0.0 and -0.0 differ and make the binding varying. Once varying, an entry
          // never returns to constant.
          if (entry.constancy == kConstancyUnseen) {
            entry.constancy = kConstancyConstant;
            std::memcpy(entry.constantValue, value, outputs * sizeof(float));
          } else if (entry.constancy == kConstancyConstant &&
                     std::memcmp(entry.constantValue, value, outputs * sizeof(float)) != 0) {
            entry.constancy = kConstancyVarying;
          }
        }
        // Advances by this clip's own channel width, not the shared entry's: a rotation slot may
        // take 4 curves in one clip and 3 in another.
        offset += outputs;
      }
    }
    return true;
  }

  // Numbers the slots of each kind separately, in sorted order. With varying position and rotation
  // of A and constant position and scale of B, A gets position 0 and rotation 0, B gets position 1
  // and scale 0; varyingTransformCount_ is 2, transformCount_ 4 and defaultCount_ 6 floats.
  bool AssignValueSlots() {
    const uint32_t count = set_.Count();
    ScratchArray<uint32_t> order;
    // Each output list is reserved for the worst case of all bindings falling into it; defaults
    // take 4 floats per binding, the width of a quaternion.
    if (!order.Reserve(count) || !floatBindings_.Reserve(count) || !objectBindings_.Reserve(count) ||
        !transformBindings_.Reserve(count) || !defaultValues_.Reserve(size_t{count} * 4)) {
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Sorts indices only. Moving the entries themselves would break the buckets, which
    // FillClipMaps still looks up through.
    std::sort(order.Data(), order.Data() + count,
              [this](uint32_t a, uint32_t b) { return EntryBefore(set_[a], set_[b]); });
    for (uint32_t i = 0; i < count; ++i) {
      BindingSlotEntry& entry = set_[order[i]];
      const AnimationBindingKey& binding = entry.binding;
      if (IsTransformBinding(binding)) {
        switch (FoldRotationChannel(binding.attributeHash)) {
          case kTransformChannelPosition:
            entry.slotType = kValueSlotPosition;
            entry.slotIndex = static_cast<int32_t>(slots_.positions++);
            break;
          case kTransformChannelRotation:
            entry.slotType = kValueSlotRotation;
            entry.slotIndex = static_cast<int32_t>(slots_.rotations++);
            break;
          case kTransformChannelScale:
            entry.slotType = kValueSlotScale;
            entry.slotIndex = static_cast<int32_t>(slots_.scales++);
            break;
          default:
            break;
        }
        transformBindings_[transformCount_++] = TransformBindingKey{binding.pathHash, binding.attributeHash};
        if (IsVarying(entry)) {
          // Varying transforms sort first, so the count after the last of them is also their
          // number.
          varyingTransformCount_ = transformCount_;
        } else {
          const uint32_t outputs = ChannelComponentCount(binding);
          // Defaults exist only for constant transforms, packed without gaps in the order of their
          // bindings. A reader has to step by each channel's width to find one.
          std::memcpy(&defaultValues_[defaultCount_], entry.constantValue, outputs * sizeof(float));
          defaultCount_ += outputs;
        }
      } else if (binding.isObjectReference != 0) {
        entry.slotType = kValueSlotInteger;
        entry.slotIndex = static_cast<int32_t>(slots_.ints++);
        objectBindings_[objectCount_++] = binding;
      } else if (!IsControllerInternalBinding(binding)) {
        entry.slotType = kValueSlotFloat;
        entry.slotIndex = static_cast<int32_t>(slots_.floats++);
        floatBindings_[floatCount_++] = binding;
      }
    }
    return true;
  }

  // Gives each clip one map per value kind, sized by the slots of the whole set, that leads from a
  // slot to the clip's curve offset. Slots the clip does not animate stay at -1. It also works out
  // how many leading curves the clip must evaluate.
  bool FillClipMaps() {
    for (uint32_t c = 0; c < inputCount_; ++c) {
      const ClipInput& input = inputs_[c];
      ClipValueMap& map = core_->bindings[input.clipIndex].map;
      bool ok = true;
      map.positions = NewMap(slots_.positions, -1, allocator_, &ok);
      map.rotations = NewMap(slots_.rotations, -1, allocator_, &ok);
      map.eulerRotations = NewMap(slots_.rotations, -1, allocator_, &ok);
      map.rotationOrders = NewMap(slots_.rotations, 0, allocator_, &ok);
      map.scales = NewMap(slots_.scales, -1, allocator_, &ok);
      map.floats = NewMap(slots_.floats, -1, allocator_, &ok);
      map.ints = NewMap(slots_.ints, -1, allocator_, &ok);
      if (!ok) return false;  // the table's destruction frees the maps made
      bool reported = false;
      bool beyondCurves = false;
      uint64_t offset = 0;
      uint64_t lastVarying = 0;
      const uint64_t curveCount = ClipBlob::GetCurveCount(input.blob);
      for (uint32_t b = 0; b < input.bindingCount; ++b) {
        const AnimationBindingKey& binding = input.bindings[b];
        const BindingSlotEntry& entry = set_.Find(binding);
        const int32_t slot = entry.slotIndex;
        // A binding whose curves would lie past the clip's own (damaged data) stays unmapped: its
        // samples would be read past the values the clip node samples.
        if (offset + ChannelComponentCount(binding) > curveCount) {
          if (!beyondCurves) {
            ENGINE_REPORT(kReportDataError, "Clip %u of a clip set binds more curves than its %u; the rest are not bound",
                          input.clipIndex, static_cast<uint32_t>(curveCount));
            beyondCurves = true;
          }
          // The offset moves on even for a skipped binding, so the bindings after it are measured
          // from their true place and rejected too.
          offset += ChannelComponentCount(binding);
          continue;
        }
        switch (entry.slotType) {
          case kValueSlotFloat:
            map.floats[slot] = MapOffset(offset, &reported, input.clipIndex);
            break;
          case kValueSlotInteger:
            map.ints[slot] = MapOffset(offset, &reported, input.clipIndex);
            break;
          case kValueSlotPosition:
            map.positions[slot] = MapOffset(offset, &reported, input.clipIndex);
            break;
          case kValueSlotScale:
            map.scales[slot] = MapOffset(offset, &reported, input.clipIndex);
            break;
          case kValueSlotRotation:
            // A rotation slot is filled in only one of the two maps per binding, which tells the
            // reader whether 3 or 4 floats follow. The order is the handler kind less the base: 12
            // gives 2.
            if (binding.attributeHash == kTransformChannelEuler) {
              map.eulerRotations[slot] = MapOffset(offset, &reported, input.clipIndex);
              map.rotationOrders[slot] = static_cast<int16_t>(binding.handlerKind - kEulerOrderBase);
            } else {
              map.rotations[slot] = MapOffset(offset, &reported, input.clipIndex);
            }
            break;
          default:
            break;
        }
        offset += ChannelComponentCount(binding);
        // Varying is judged over the whole set, so a curve constant in this clip still counts when
        // another clip differs. Curves after the last such binding can be left out, since their
        // value comes from the defaults.
        if (IsVarying(entry)) lastVarying = offset;
      }
      // The curves the clip node evaluates; an index past the clip's own curves is never read.
      uint64_t evaluated = lastVarying;
      // Curves named by the index table are needed even when no varying binding covers them. With
      // lastVarying at 3 and an index of 5, the count becomes 6; entries of -1 add nothing.
      for (uint32_t k = 0; k < kClipIndexTableSize; ++k) {
        const int64_t index = input.blob->indexTable[k];
        if (index >= 0 && static_cast<uint64_t>(index) + 1 > evaluated) evaluated = static_cast<uint64_t>(index) + 1;
      }
      if (evaluated > curveCount && evaluated > lastVarying) {
        ENGINE_REPORT(kReportDataError, "Clip %u of a clip set indexes curves beyond its %u curves", input.clipIndex,
                      static_cast<uint32_t>(curveCount));
        evaluated = std::max(curveCount, lastVarying);
      }
      core_->bindings[input.clipIndex].valueCount = static_cast<uint32_t>(std::min<uint64_t>(evaluated, UINT32_MAX));
    }
    return true;
  }

  // Lists all slots as records in the order floats, objects, transforms. Floats and objects are
  // identified by attribute hash, transforms by path hash. Layer masks and parameter lookups rely
  // on these records.
  bool BuildValueBindingTable() {
    const uint32_t count = floatCount_ + objectCount_ + transformCount_;
    ValueBindingSet* table = MakeValueBindingSet(kValueKindFloat, count, allocator_);
    if (table == nullptr) return false;
    core_->ownerBlock = table;
    ValueBinding* records = table->Bindings();
    uint32_t next = 0;
    for (uint32_t i = 0; i < floatCount_; ++i) records[next++] = {floatBindings_[i].attributeHash, kValueKindFloat, i};
    for (uint32_t i = 0; i < objectCount_; ++i) records[next++] = {objectBindings_[i].attributeHash, kValueKindInt, i};
    // Counting again gives the same slots as AssignValueSlots because transformBindings_ was
    // filled in that order. Changing the order in one place means changing it in both.
    SlotCounts running;
    for (uint32_t i = 0; i < transformCount_; ++i) {
      ValueBinding& record = records[next++];
      record.id = transformBindings_[i].pathHash;
      switch (FoldRotationChannel(transformBindings_[i].channel)) {
        case kTransformChannelPosition:
          record.kind = kValueKindPosition;
          record.index = running.positions++;
          break;
        case kTransformChannelRotation:
          record.kind = kValueKindRotation;
          record.index = running.rotations++;
          break;
        case kTransformChannelScale:
          record.kind = kValueKindScale;
          record.index = running.scales++;
          break;
        default:
          break;
      }
    }
    return true;
  }

  // Links controller parameters to the float curves that animate them: the entry at the
  // parameter's record index receives the float slot. The loop index can serve as the slot because
  // floatBindings_ is in slot order.
  void MapControllerParameters(const ValueBindingSet* parameters) {
    for (uint32_t i = 0; i < floatCount_; ++i) {
      const AnimationBindingKey& binding = floatBindings_[i];
      if (binding.classId != kClassIdControllerAnimationComponent) continue;
      const int32_t record = BlobRecordArray::IndexOfId(parameters, binding.attributeHash);
      if (record >= 0 && static_cast<uint32_t>(record) < core_->indexCount) {
        core_->indices[record] = static_cast<int32_t>(i);
      }
    }
  }

  const DynamicArray<ClipAsset*>& clips_;
  BlobAllocator& allocator_;
  ClipBindingTable* core_ = nullptr;
  ScratchArray<ClipInput> inputs_;
  uint32_t inputCount_ = 0;
  size_t totalBindings_ = 0;
  BindingSet set_;
  SlotCounts slots_;
  ScratchArray<AnimationBindingKey> floatBindings_;
  ScratchArray<AnimationBindingKey> objectBindings_;
  ScratchArray<TransformBindingKey> transformBindings_;
  ScratchArray<float> defaultValues_;
  uint32_t floatCount_ = 0;
  uint32_t objectCount_ = 0;
  uint32_t transformCount_ = 0;
  uint32_t varyingTransformCount_ = 0;
  uint32_t defaultCount_ = 0;
};

}  // namespace

// The number of consecutive curves a binding takes in its clip. Every offset walk depends on it,
// so a wrong width for one channel would shift all bindings after it.
uint32_t ChannelComponentCount(const AnimationBindingKey& binding) {
  if (!IsTransformBinding(binding)) return 1;
  switch (binding.attributeHash) {
    case kTransformChannelPosition:
    case kTransformChannelScale:
    case kTransformChannelEuler:
      return 3;
    case kTransformChannelRotation:
      return 4;
    default:
      return 1;
  }
}

bool IsTransformBinding(const AnimationBindingKey& binding) { return binding.classId == kClassIdTransformForBindings; }

// These bindings receive no value slot, yet their curve still occupies a place in the clip and is
// counted in the offsets.
bool IsControllerInternalBinding(const AnimationBindingKey& binding) {
  return binding.classId == kClassIdControllerAnimationComponent &&
         binding.handlerKind == kFixedControllerParameterHandler;
}

// Handler kinds are ignored between two rotations, because an Euler binding keeps its rotation
// order there; otherwise a quaternion and an Euler curve of one transform would get two slots.
bool CurveBindingEquals(const AnimationBindingKey& a, const AnimationBindingKey& b) {
  if (a.pathHash != b.pathHash || FoldRotationChannel(a.attributeHash) != FoldRotationChannel(b.attributeHash) ||
      a.script != b.script || a.classId != b.classId || a.isObjectReference != b.isObjectReference) {
    return false;
  }
  return (IsRotationChannel(a.attributeHash) && IsRotationChannel(b.attributeHash)) || a.handlerKind == b.handlerKind;
}

// Uses only path and folded channel, so keys that compare equal hash equal. Keys differing in
// other fields may collide and are told apart by CurveBindingEquals. Any field added here must
// also take part in the equality.
uint32_t CurveBindingHash(const AnimationBindingKey& binding) {
  return binding.pathHash ^ (FoldRotationChannel(binding.attributeHash) * 65537u);
}

// Transforms are ordered by channel and then path, so slots of one kind are contiguous. Other
// bindings are ordered by class first, with path and script compared later.
bool CurveBindingLess(const AnimationBindingKey& a, const AnimationBindingKey& b) {
  const uint32_t channelA = FoldRotationChannel(a.attributeHash);
  const uint32_t channelB = FoldRotationChannel(b.attributeHash);
  const bool transformA = IsTransformBinding(a);
  const bool transformB = IsTransformBinding(b);
  if (transformA && transformB) {
    if (channelA != channelB) return channelA < channelB;
    return a.pathHash < b.pathHash;
  }
  // Class -1 puts transforms ahead of bindings whose class id is 0 or more.
  const int32_t classA = transformA ? -1 : a.classId;
  const int32_t classB = transformB ? -1 : b.classId;
  if (classA != classB) return classA < classB;
  if (a.isObjectReference != b.isObjectReference) return a.isObjectReference < b.isObjectReference;
  if (a.handlerKind != b.handlerKind) return a.handlerKind < b.handlerKind;
  if (a.pathHash != b.pathHash) return a.pathHash < b.pathHash;
  if (a.script != b.script) return a.script < b.script;
  return channelA < channelB;
}

// Null covers a missing clip, a missing blob and a blob of size 0 alike, so callers need a single
// test.
const ClipBlob* GetCompiledClipBlob(const ClipAsset* clip) {
  if (clip == nullptr || clip->GetBlob() == nullptr || clip->GetBlobSize() == 0) return nullptr;
  return clip->GetBlob();
}

ClipBindingSet* BuildClipSet(const DynamicArray<ClipAsset*>& clips, uint32_t layerCount,
                             const ValueBindingSet* parameters, BlobAllocator& allocator) {
  ClipSetBuilder builder(clips, allocator);
  return builder.Build(layerCount, parameters);
}

// Writes one byte per value slot, 1 when the layer may change it. Without a skeleton mask, or with
// an empty one, everything is enabled, and floats are enabled regardless. With entries 7 at weight
// 0 and 9 at weight 0.5, a position with id 9 is on and one with id 7 is off.
void ComputeLayerMask(const ValueBindingSet* bindings, const SkeletonMask* bodyMask, ValueMask* mask) {
  if (bindings == nullptr || mask == nullptr) return;
  const ValueBinding* records = bindings->Bindings();
  const uint32_t entryCount = bodyMask != nullptr ? bodyMask->entryCount : 0;
  const SkeletonMaskEntry* entries = bodyMask != nullptr ? bodyMask->entries.Get<SkeletonMaskEntry>() : nullptr;
  for (uint32_t i = 0; i < bindings->count; ++i) {
    const ValueBinding& binding = records[i];
    bool enabled = entryCount == 0 || entries == nullptr || binding.kind == kValueKindFloat;
    for (uint32_t e = 0; !enabled && e < entryCount; ++e) {
      // An id of 0 needs no matching entry: one entry of positive weight anywhere in the mask
      // enables it.
      enabled = entries[e].weight > 0.0f && (binding.id == 0 || binding.id == entries[e].pathHash);
    }
    const ValueArrayPart* part = nullptr;
    switch (binding.kind) {
      case kValueKindPosition: part = &mask->positions; break;
      case kValueKindRotation: part = &mask->rotations; break;
      case kValueKindScale: part = &mask->scales; break;
      case kValueKindFloat: part = &mask->floats; break;
      case kValueKindInt: part = &mask->ints; break;
      default: break;
    }
    if (part != nullptr && binding.index < part->count) part->Elements<uint8_t>()[binding.index] = enabled ? 1 : 0;
  }
}

// Builds the set with the controller's layers and parameters, then adds a value mask for each
// layer. A null definition gives null without a report.
ClipBindingSet* BuildClipSetForController(const ControllerDefinition* definition,
                                          const DynamicArray<ClipAsset*>& clips, BlobAllocator& allocator) {
  if (definition == nullptr) return nullptr;
  const auto* parameters = definition->valueBindings.Get<ValueBindingSet>();
  ClipBindingSet* set = BuildClipSet(clips, definition->layerCount, parameters, allocator);
  if (set == nullptr) return nullptr;
  const auto* valueBindings = static_cast<const ValueBindingSet*>(set->core->ownerBlock);
  for (uint32_t l = 0; l < definition->layerCount; ++l) {
    // The layers are slots, each referencing its record.
    const LayerDefinition* layer = RecordArrayElement<LayerDefinition>(definition->layers, l);
    ValueMask* mask = BuildValueMask(valueBindings, allocator);
    if (mask == nullptr) {
      ReleaseClipBindingSet(set, allocator);
      return nullptr;  // the mask builder reported
    }
    // Stored before it is filled, so the set holds each mask from the start and a failure at a
    // later layer needs only the release of the set.
    set->core->pointerSlots[l] = mask;
    ComputeLayerMask(valueBindings, layer != nullptr ? layer->skeletonMask.Get<SkeletonMask>() : nullptr, mask);
  }
  return set;
}

ClipBindingSet* BuildClipBindingSet(const ControllerDefinition* definition, const DynamicArray<GlobalObjectId>& clips,
                                    BlobAllocator& allocator) {
  DynamicArray<ClipAsset*> resolved;
  resolved.tag = kMemoryTagSortedBindings;
  // Reserving up front puts the one failure check before the loop that appends.
  if (!resolved.ReserveElements(clips.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not resolve the %u clips of a clip set", static_cast<uint32_t>(clips.size));
    return nullptr;
  }
  for (GlobalObjectId reference : clips) {
    Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
    // A reference that is empty, unresolved or not a clip is appended as null rather than dropped,
    // which keeps clip indices equal to positions in the reference list.
    resolved.PushBack(dynamic_cast<ClipAsset*>(object));
  }
  ClipBindingSet* set = BuildClipSetForController(definition, resolved, allocator);
  // The pointer array is needed only during the build; the set keeps the blobs and reference
  // tables, not this list.
  resolved.FreeStorage();
  return set;
}

// One layer and no parameters. Unlike the controller path, it builds no value mask for that layer.
ClipBindingSet* BuildClipBindingSetFromClips(const DynamicArray<ClipAsset*>& clips, BlobAllocator& allocator) {
  return BuildClipSet(clips, 1, nullptr, allocator);
}

// Accepts null and partly built sets. The allocator must be the one the set was built with, and
// the set itself goes last because its pointers are read until then.
void ReleaseClipBindingSet(ClipBindingSet* set, BlobAllocator& allocator) {
  if (set == nullptr) return;
  BlobAllocator::FreeIfPresent(set->floatBindings, allocator);
  BlobAllocator::FreeIfPresent(set->objectBindings, allocator);
  BlobAllocator::FreeIfPresent(set->transformBindings, allocator);
  BlobAllocator::FreeIfPresent(set->defaultValues, allocator);
  ClipBindingTable::Destroy(set->core, allocator);
  allocator.Free(set);
}

void InstallClipBindingSetBuilder(bool install) {
  if (!install) {
    SetClipBindingSetBuilder(nullptr);
    return;
  }
  // The lambda captures nothing, so it can be passed as a plain function. Sets made through it
  // come from the page allocator handed in and have to be released with that same one.
  SetClipBindingSetBuilder([](const ControllerDefinition* definition, const DynamicArray<GlobalObjectId>& clips,
                              PageAllocator& allocator) { return BuildClipBindingSet(definition, clips, allocator); });
}
