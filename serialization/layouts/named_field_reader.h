// The named-field reading archive: reads an object whose stored layout differs from the running
// one. It walks the object's stored layout tree alongside the running transfer: every field the
// transfer asks for is looked up by name among the stored children of the current field (resuming
// at the last match, so fields asked for in stored order cost one comparison each), the stored
// fields in between are skipped by their stored layout, absent fields keep their values, renamed
// fields are found under their registered old names, and fields stored with another scalar type go
// to a registered converter.
//
// Objects of one type are read one after the other with the same stored tree and the same running
// transfer, so the reader keeps a plan: the look-ups of the last object read through the tree, in
// order. The first object read through a tree records nothing: many types have a single object in
// a file, and recording costs nearly as much as the look-ups; the second object records, the third
// on replays. A look-up whose parent node, scan node, field name and type name are the very pointers and
// indices the plan recorded at that step replays the recorded match without comparing a name, and
// a scalar found that way is read straight from its position, without a frame. Anything else takes
// the plain look-up, which rewrites that step. A string stored in the common string shape is read
// in one step, its count and characters without frames, and its end is kept so that the look-up
// after it skips it without reading it again.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/layouts/named_read_step.h"
#include "serialization/archives/transfer.h"

class CoreString;
class TempString;
class SharedString;
class NamedFieldReader;

// Reads the current field's stored value, converts it and stores it at destination.
using NamedFieldConverter = bool (*)(void* destination, NamedFieldReader& reader);

// BeginField results.
constexpr int kFieldAbsent = 0;
constexpr int kFieldPresent = 1;
constexpr int kFieldPresentFixedSize = 2;  // fixed size, no alignment inside or after: one read
constexpr int kFieldOtherType = -1;

// The rename registries' allocations.
constexpr MemoryTag kMemoryTagFieldRenames = 37;

// Old field names per (type name, field name), compared as C strings. The global registry is
// filled at start-up and by module registration and only read while objects load.
class FieldRenameRegistry {
 public:
  // With copyNames the registered texts are copied (under kMemoryTagFieldRenames) instead of kept
  // as given, which must then outlive the registry.
  explicit FieldRenameRegistry(bool copyNames);
  ~FieldRenameRegistry();
  FieldRenameRegistry(const FieldRenameRegistry&) = delete;
  FieldRenameRegistry& operator=(const FieldRenameRegistry&) = delete;

  // Adds oldFieldName to the old names of (typeName, newFieldName); a duplicate is ignored.
  void Register(const char* typeName, const char* oldFieldName, const char* newFieldName);
  // The old names of (typeName, fieldName) as a sorted list; null when there are none.
  const DynamicArray<const char*>* Find(const char* typeName, const char* fieldName) const;
  void Clear();

 private:
  struct Entry {
    const char* typeName;
    const char* fieldName;
    DynamicArray<const char*> oldNames;  // sorted
  };
  size_t LowerBound(const char* typeName, const char* fieldName) const;
  const char* Keep(const char* text);
  void Release(const char* text);

  DynamicArray<Entry> entries_;  // sorted by (typeName, fieldName)
  bool copyNames_;
};

FieldRenameRegistry& GetFieldRenameRegistry();
// Registers oldFieldName as an earlier name of field newFieldName of type typeName.
void RegisterFieldRename(const char* typeName, const char* oldFieldName, const char* newFieldName);
// The same for the class and every registered subclass of it that is not abstract, in class-tree
// order; nothing for an unknown class.
void RegisterFieldRenameForSubclasses(const char* className, const char* oldFieldName, const char* newFieldName);

// Converters by (stored type name, expected type name), compared as C strings; filled at start-up.
void RegisterTypeConverter(const char* storedTypeName, const char* expectedTypeName, NamedFieldConverter converter);
NamedFieldConverter FindTypeConverter(const char* storedTypeName, const char* expectedTypeName);
// The scalar conversions: float and double both ways, int32 to float, and every pair of the
// integer and bool types (integers to bool give 0 or 1; signed stored types sign-extend).
void RegisterStandardTypeConverters();
// Removes every converter, whoever registered it.
void ClearTypeConverters();

class NamedFieldReader {
 public:
  static constexpr ArchiveKind kKind = ArchiveKind::kNamedFieldReader;

  // One open field: its stored node and data position, and where the next look-up among its
  // children starts.
  struct FieldFrame {
    LayoutTreeIterator node;
    const char* expectedTypeName;
    uint32_t dataPosition;
    int32_t expectedVersion;
    uint32_t scanPosition;
    LayoutTreeIterator scanNode;
    // The stored node's array mark, kept here: every look-up among the children asks for it.
    uint8_t isArray;
    // The length of the scan node's stored name when a look-up found it under that name, else
    // kUnknownLength: the next look-up starts at the scan node, which in stored order is the
    // previous field, and a name of another length is passed over without a compare.
    size_t scanNameLength;
    // The scan node read field by field: the scan moves by writing the index alone, and a copy of
    // the whole iterator would load that 4-byte store back as 8 bytes, which stalls.
    LayoutTreeIterator ScanNode() const { return LayoutTreeIterator{scanNode.tree, scanNode.index}; }
  };
  // One recorded look-up. Only plain first-scan matches outside arrays and fixed-size array
  // elements are replayed (a step that is not holds kUnplannedStep as its field name, which no caller
  // passes), so renames, absent fields and variable-size elements always take the plain look-up.
  using PlanStep = NamedReadStep;
  static constexpr uint8_t kStepMatchIsArray = kNamedStepMatchIsArray;
  static constexpr uint8_t kStepScalarAtDistance = kNamedStepScalarAtDistance;
  static constexpr uint8_t kStepAcceptAnyType = kNamedStepAcceptAnyType;
  static const char kUnplannedStep[];
  // One open array: the next element to open and the position of the last one reached by skipping.
  struct ArrayCursor {
    int32_t elementIndex;
    uint32_t cachedPosition;
    int32_t cachedIndex;
  };

  NamedFieldReader() { Init(); }
  ~NamedFieldReader() { Destroy(); }
  NamedFieldReader(const NamedFieldReader&) = delete;
  NamedFieldReader& operator=(const NamedFieldReader&) = delete;

  // Empty stacks with their capacities reserved; Destroy frees them.
  void Init();
  void Destroy();
  // Sets up the reader for one object whose stored tree starts at root; the caller then attaches
  // the returned reader to its source for the dataSize bytes from dataStart.
  BufferedBlockReader& Setup(LayoutTreeIterator rootNode, uint32_t start, uint32_t size, ArchiveFlags archiveFlags,
                             MemoryTag label);

  // kFieldAbsent, kFieldPresent, kFieldPresentFixedSize or kFieldOtherType (the converter slot
  // then holds the converter for the two types, or null); after any result but kFieldAbsent the
  // caller calls EndField.
  [[gnu::always_inline]] int BeginField(const char* fieldName, const char* typeName, NamedFieldConverter* converterOut,
                                       bool acceptAnyType) {
    return BeginFieldOfLength(fieldName, KnownLength(fieldName), typeName, converterOut, acceptAnyType,
                              KnownLength(typeName));
  }
  // The object's own field, the stored root: BeginField(kRootFieldName, typeName, converterOut,
  // true), inline while no field is open and the stored root has the common root name.
  [[gnu::always_inline]] int BeginObject(const char* typeName, NamedFieldConverter* converterOut) {
    if (currentFrame != nullptr || runNext_ != nullptr || root.IsNull() ||
        root.Node().fieldName != CommonNameReference(kRootFieldName)) {
      return BeginField(kRootFieldName, typeName, converterOut, true);
    }
    *converterOut = nullptr;
    lastFieldFound = 0;
    PushFrame(root.tree, root.index, typeName, dataStart, root.Node().isArray);
    if (currentFrame != nullptr) stepCount_ = planStepCount_;
    return kFieldPresent;
  }
  // The same with fieldName's length when the caller knows it (a literal's, known when compiling),
  // else kUnknownLength: the plain look-up then measures the name, a replayed one never does.
  static constexpr size_t kUnknownLength = SIZE_MAX;
  // typeNameLength is typeName's length when known (a record's type name, known when compiling),
  // else kUnknownLength.
  int BeginFieldOfLength(const char* fieldName, size_t fieldNameLength, const char* typeName,
                         NamedFieldConverter* converterOut, bool acceptAnyType,
                         size_t typeNameLength = kUnknownLength);
  [[gnu::always_inline]] static size_t KnownLength(const char* text) {
    if (__builtin_constant_p(text == nullptr) && text == nullptr) return kUnknownLength;
    if (__builtin_constant_p(__builtin_strlen(text))) return __builtin_strlen(text);
    return kUnknownLength;
  }
  void EndField() {
    SettleRun();
    lastFieldFound = 1;
    if (lostFrames_ > 0) {
      --lostFrames_;
      return;
    }
    if (frames.size > 1) {
      --frames.size;
      currentFrame = &frames.data[frames.size - 1];
      return;
    }
    frames.size = 0;
    currentFrame = nullptr;
    stepCount_ = 0;
    if (recording_) OfferPlanToTree();
  }
  // Opens an array and reads its stored count into countOut; false (nothing opened, count
  // unchanged) when absent. Elements are opened with BeginField(kArrayElementFieldName, ...).
  bool BeginArray(const char* fieldName, const char* typeName, int32_t* countOut);
  void EndArray();
  // Moves position past the stored field node.
  void SkipField(LayoutTreeIterator node, uint32_t& position);

  void SetExpectedVersion(int32_t version);
  // entry point for named-field transfers that check their version; no transfer in game asks it.
  bool IsCurrentVersion() const;
  bool IsStoredVersion(int16_t version) const;
  bool IsStoredVersionAtMost(int16_t version) const;
  // Replaces the type name renames are looked up under for the current field's children.
  void SetCurrentTypeName(const char* typeName);

  bool WasLastFieldFound() const { return lastFieldFound != 0; }
  // An additional rename registry consulted after the global one; cleared by Setup.
  void SetRenames(FieldRenameRegistry* registry) { renames = registry; }

  // The current field's stored value: n bytes (all of them reversed under kArchiveSwapBytes), 4
  // bytes, 8 bytes, or one byte (never reversed).
  void ReadFieldValue(void* destination, uint32_t n) {
    SettleRun();
    ReadFieldValueAt(currentFrame != nullptr ? currentFrame->dataPosition : dataStart, destination, n);
  }
  void ReadWord(void* destination) { ReadFieldValue(destination, 4); }
  void ReadValue64(void* destination) { ReadFieldValue(destination, 8); }
  void ReadByte(void* destination) { ReadFieldValue(destination, 1); }
  // n bytes from position on, never reversed (the characters of a string): one copy, or byte by
  // byte once the reader has failed, so that damaged data reads as a byte-wise read would.
  void ReadBytesAt(uint32_t position, void* destination, uint32_t n);
  // Element reads by position: moves the current frame to position (and its node's first child).
  void MoveCurrentFrame(uint32_t position) {
    SettleRun();
    if (currentFrame == nullptr) return;
    currentFrame->dataPosition = position;
    currentFrame->scanPosition = position;
    currentFrame->scanNode = currentFrame->node.FirstChild();
    currentFrame->scanNameLength = kUnknownLength;
  }
  void SetArrayElementIndex(int32_t index) {
    if (currentArray != nullptr) currentArray->elementIndex = index;
  }
  int32_t GetArrayElementIndex() const { return currentArray != nullptr ? currentArray->elementIndex : 0; }
  // The named reader does not align: positions come from the stored tree.
  void Align() {}

  // A replayed scalar is read inline; the plain look-up is out of line.
  template <class T>
  [[gnu::always_inline]] inline void Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags = 0);
  // The characters of the open string field into text in one step when its stored node has the
  // shape every string is stored in (an array of a common int32 count and 1-byte characters):
  // what the look-ups of the array, its count and its characters would read, without opening
  // their frames. False (nothing done) for any other shape.
  bool ReadStoredString(CoreString& text);
  // A string field reached through a replayed step and stored in that shape, read without opening
  // its frame: what BeginPlannedField, ReadStoredString and EndField do together. False, nothing
  // done, when the step or the shape is another.
  [[gnu::always_inline]] bool ReadPlannedString(const char* fieldName, CoreString& text) {
    SettleRun();
    const uint32_t cursor = planCursor_;
    if (cursor >= stepCount_ || scanEntries_ == nullptr || lostFrames_ != 0) return false;
    const PlanStep& step = steps_[cursor];
    FieldFrame* parent = currentFrame;
    if (step.fieldName != fieldName || step.typeName != kTypeNameString || step.scanIndex != parent->scanNode.index ||
        (step.marks & kStepScalarAtDistance) == 0) {
      return false;
    }
    const uint8_t shape = scanEntries_[step.matchIndex].stringShape;
    uint64_t position;
    if ((shape & kStoredStringShape) == 0 || !PlannedMatchPosition(step, *parent, &position) ||
        position > dataEnd_) {
      return false;
    }
    planCursor_ = cursor + 1;
    parent->scanNode.index = step.matchIndex;  // a sibling: the tree stays
    parent->scanPosition = static_cast<uint32_t>(position);
    parent->scanNameLength = kUnknownLength;
    ReadStoredStringAt(step.matchIndex, shape, static_cast<uint32_t>(position), text);
    return true;
  }
  // The stored bytes of a scalar field of width bytes reached through a replayed step, the step
  // taken (the parent's scan moved to its match) without opening a frame; null, nothing done, when
  // the inline replay cannot take this look-up.
  // startsRunOut says whether the step starts a run. A run being taken is written back first.
  [[gnu::always_inline]] bool TakePlannedScalar(const char* fieldName, const char* typeName, uint32_t width,
                                                const uint8_t** bytesOut, bool* startsRunOut) {
    // Only what differs from object to object is loaded and stored here: the step, the parent's
    // scan and the block. A step that is not a plain scalar read at a known distance (an element, a
    // field of any type, one past fields of variable size other than the string read last) or that
    // lands outside the locked block takes the general replay.
    // Steps are there only while a frame is open (stepCount_ is 0 otherwise).
    SettleRun();
    const uint32_t cursor = planCursor_;
    if (cursor >= stepCount_) return false;
    const PlanStep& step = steps_[cursor];
    FieldFrame* parent = currentFrame;
    if (step.fieldName != fieldName || step.typeName != typeName || step.scanIndex != parent->scanNode.index ||
        (step.marks & kStepScalarAtDistance) == 0) {
      return false;
    }
    uint64_t position;
    if (!PlannedMatchPosition(step, *parent, &position)) return false;
    const uint8_t* at = reader.BytesAt(position);
    if (!reader.InLockedBlock(at, width) || position > dataEnd_) return false;
    planCursor_ = cursor + 1;
    parent->scanNode.index = step.matchIndex;  // a sibling: the tree stays
    parent->scanPosition = static_cast<uint32_t>(position);
    parent->scanNameLength = kUnknownLength;
    lastFieldFound = 1;
    reader.cursor = const_cast<uint8_t*>(at) + width;
    *bytesOut = at;
    *startsRunOut = step.runLength != 0;
    return true;
  }
  // The next scalar field of a run of plain fields (see NamedReadStep::runLength) whose first field
  // TakePlannedScalar took: its stored bytes when the next step names this field and type and its
  // width bytes lie before the run's limit; false, nothing done, otherwise. Only the run's cursors
  // move: the parent's scan, the plan's cursor and the block reader's cursor are written back when
  // the reader is asked anything else (SettleRun).
  [[gnu::always_inline]] bool TakeRunScalar(const char* fieldName, const char* typeName, uint32_t width,
                                            const uint8_t** bytesOut) {
    const PlanStep* next = runNext_;
    if (next == runEnd_ || next->fieldName != fieldName || next->typeName != typeName) return false;
    const uint8_t* at = runAt_ + static_cast<uint32_t>(next->skip);
    if (reinterpret_cast<uintptr_t>(at) + width > reinterpret_cast<uintptr_t>(runLimit_)) return false;
    runAt_ = at;
    runWidth_ = width;
    runNext_ = next + 1;
    *bytesOut = at;
    return true;
  }
  // Writes back what the fields of a run taken so far leave: the state TakePlannedScalar leaves
  // after the last of them. Every call that reads or moves the scan state settles first.
  [[gnu::always_inline]] void SettleRun() {
    if (__builtin_expect(runNext_ != nullptr, 0)) WriteBackRun();
  }
  // BeginField's replay of a plain field at a recorded distance, inline: its frame opened and
  // kFieldPresent or kFieldPresentFixedSize returned; 0, nothing done, when BeginField must take it.
  [[gnu::always_inline]] int BeginPlannedField(const char* fieldName, const char* typeName) {
    SettleRun();
    const uint32_t cursor = planCursor_;
    if (cursor >= stepCount_) return 0;  // 0 while no frame is open
    const PlanStep& step = steps_[cursor];
    FieldFrame* parent = currentFrame;
    if (step.fieldName != fieldName || step.typeName != typeName || step.scanIndex != parent->scanNode.index ||
        (step.marks & kStepScalarAtDistance) == 0) {
      return 0;
    }
    uint64_t position;
    if (!PlannedMatchPosition(step, *parent, &position) || position > dataEnd_) return 0;
    lastFieldFound = 0;
    planCursor_ = cursor + 1;
    parent->scanNode.index = step.matchIndex;  // a sibling: the tree stays
    parent->scanPosition = static_cast<uint32_t>(position);
    parent->scanNameLength = kUnknownLength;
    PushFrame(root.tree, step.matchIndex, typeName, static_cast<uint32_t>(position), step.marks & kStepMatchIsArray);
    return step.result;
  }
  // A scalar field of width bytes read through a replayed step without opening a frame; false
  // (nothing done) when the plan does not hold this look-up.
  [[gnu::always_inline]] bool ReadPlannedScalar(const char* fieldName, const char* typeName, void* destination,
                                                uint32_t width) {
    SettleRun();
    if (ReadPlannedScalarInline(fieldName, typeName, destination, width)) return true;
    return ReadPlannedScalarSlowly(fieldName, typeName, destination, width);
  }
  // The same without a call but to start a run, last: the field of a run, or of a replayed step at
  // a known distance; false (nothing done) for any other, and while a run waits to be written back
  // once its field is not the next one. The caller's out-of-line read takes those, so that nothing
  // the transfer around holds lives across a call here.
  [[gnu::always_inline]] bool ReadPlannedScalarInline(const char* fieldName, const char* typeName,
                                                      void* destination, uint32_t width) {
    const uint8_t* at;
    if (TakeRunScalar(fieldName, typeName, width, &at)) {
      std::memcpy(destination, at, width);  // a run is never taken from byte-swapped data
      return true;
    }
    if (runNext_ != nullptr) return false;
    bool startsRun;
    if (!TakePlannedScalar(fieldName, typeName, width, &at, &startsRun)) return false;
    std::memcpy(destination, at, width);
    if ((flags & kArchiveSwapBytes) != 0) {
      if (width > 1) ReverseBytes(destination, width);
    } else if (startsRun) {
      StartRun(width);
    }
    return true;
  }
  // The general replay of a scalar step: any distance, clamped and read through the block reader.
  [[gnu::noinline]] bool ReadPlannedScalarSlowly(const char* fieldName, const char* typeName, void* destination,
                                                 uint32_t width) {
    const PlanStep* step = PlannedStep(fieldName, typeName, false);
    if (step == nullptr || step->IsElement()) return false;
    ++planCursor_;
    ReadFieldValueAt(ReplayPosition(*step), destination, width);
    lastFieldFound = 1;
    return true;
  }
  // The data position of a scalar field found by the in-order look-up, read there without opening
  // a frame; false (nothing done) when the plain look-up must take it. Called once the plan had no
  // step for it.
  // Inline: each scalar type's out-of-line look-up holds its own copy, without a further call.
  [[gnu::always_inline]] bool FindScalarInStoredOrder(const char* fieldName, size_t fieldNameLength,
                                                      const char* typeName, uint32_t* positionOut);
  // n bytes at position, reversed under kArchiveSwapBytes.
  [[gnu::always_inline]] void ReadFieldValueAt(uint32_t position, void* destination, uint32_t n) {
    SettleRun();
    reader.ReadAt(position, destination, n);
    if ((flags & kArchiveSwapBytes) != 0 && n > 1) ReverseBytes(destination, n);
  }
  // The look-ups recorded so far (the plan of the last object read).
  size_t GetPlanStepCount() const { return planStepCount_; }
  // Whether the steps replayed are the ones the stored tree holds for every reader.
  bool IsReplayingTreePlan() const { return steps_ != nullptr && steps_ != plan_.data; }
  void TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags metaFlags = 0,
                         const char* typeName = nullptr);

  ArchiveFlags flags;
  uint32_t reserved;
  uint32_t memoryLabel;  // tag of the arrays and buffers the transfers allocate for the object
  BufferedBlockReader reader;
  uint32_t dataStart;
  uint32_t dataSize;
  LayoutTreeIterator root;
  FieldFrame* currentFrame;  // top of frames, null when empty
  ArrayCursor* currentArray;  // top of arrays, null when empty
  DynamicArray<FieldFrame> frames;
  DynamicArray<ArrayCursor> arrays;
  uint8_t lastFieldFound;
  FieldRenameRegistry* renames;  // not owned

 private:
  // Opens the frame of stored field node, whose data starts at position.
  // The node is given as its tree and index and written field by field, as the scan node is read.
  void PushFrame(LayoutTree* tree, int32_t index, const char* typeName, uint32_t position, uint8_t isArray) {
    if (frames.size == frames.Capacity() && !GrowFrames()) {
      ++lostFrames_;  // out of memory (reported); EndField still pairs with this field
      return;
    }
    FieldFrame& frame = frames.data[frames.size++];
    frame.node.tree = tree;
    frame.node.index = index;
    frame.expectedTypeName = typeName;
    frame.dataPosition = position;
    frame.expectedVersion = 1;
    frame.scanPosition = position;
    LayoutTreeIterator firstChild = LayoutTreeIterator{tree, index}.FirstChild();
    frame.scanNode.tree = firstChild.tree;
    frame.scanNode.index = firstChild.index;
    frame.isArray = isArray;
    frame.scanNameLength = kUnknownLength;
    currentFrame = &frame;
  }
  bool GrowFrames();
  // ReadStoredString's read of the string of node index and scan entry shape stored at position.
  void ReadStoredStringAt(int32_t index, uint8_t shape, uint32_t position, CoreString& text);
  // Where the match of a step marked kStepScalarAtDistance starts for the parent's scan: at the
  // recorded distance (rounded when the scan node is aligned after), or where the string read last
  // ended when the scan node is that string; false when neither holds.
  [[gnu::always_inline]] bool PlannedMatchPosition(const PlanStep& step, const FieldFrame& parent,
                                                   uint64_t* positionOut) const {
    if (step.skip >= 0) {
      *positionOut = step.MatchPosition(parent.scanPosition);
      return true;
    }
    if (step.scanIndex == knownIndex_ && parent.scanPosition == knownStart_ && !reader.HasFailed()) {
      *positionOut = knownEnd_;  // the mark says the scan node is a string whose end its read found
      return true;
    }
    return false;
  }
  // Starts the run of the plan step TakePlannedScalar just took, whose field of width bytes it
  // read where it left the parent's scan and the block reader. The run's fields are read while they
  // lie in the locked block and end by the object's data end (which they then also start by).
  [[gnu::always_inline]] void StartRun(uint32_t width) {
    const uint32_t cursor = planCursor_ - 1;
    const uint8_t* at = reader.cursor - width;
    const uint64_t position = currentFrame->scanPosition;
    const PlanStep* next = steps_ + cursor + 1;
    runNext_ = next;
    runEnd_ = next + steps_[cursor].runLength;
    runAt_ = at;
    runWidth_ = width;
    // position is at most dataEnd_, so the data's end lies at or after at.
    const uint8_t* dataEnd = at + (dataEnd_ - position);
    runLimit_ = dataEnd < reader.end ? dataEnd : reader.end;
  }
  [[gnu::always_inline]] void WriteBackRun() {
    planCursor_ = static_cast<uint32_t>(runNext_ - steps_);
    FieldFrame* parent = currentFrame;
    parent->scanNode.index = runNext_[-1].matchIndex;  // a sibling: the tree stays
    parent->scanPosition = static_cast<uint32_t>(reader.PositionOf(runAt_));
    reader.cursor = const_cast<uint8_t*>(runAt_) + runWidth_;
    runNext_ = nullptr;
    runEnd_ = nullptr;
  }
  // An array's stored count read where the current frame is an array whose first child is the
  // common 4-byte int32 count, without opening a frame for it; false (nothing done) otherwise, and
  // the plain look-up takes the count. It leaves the scan state the count's look-up leaves.
  bool ReadStoredCount(int32_t* countOut);
  // A scalar through the plain look-up (and the plan's recording of it).
  template <class T>
  [[gnu::noinline]] void TransferScalarLookedUp(T& value, const char* fieldName, size_t fieldNameLength);
  // The plan's step for this look-up when its recorded inputs are the current ones, else null.
  [[gnu::always_inline]] const PlanStep* PlannedStep(const char* fieldName, const char* typeName,
                                                     bool acceptAnyType) const {
    // The plain look-up depends only on the scan node, the names and the tree, so a step holds also
    // while frames are lost to a full stack (the plain look-up then sees the same frame).
    if (currentFrame == nullptr || planCursor_ >= stepCount_) return nullptr;
    const PlanStep& step = steps_[planCursor_];
    const FieldFrame& parent = *currentFrame;
    if (step.fieldName != fieldName || step.typeName != typeName ||
        step.AcceptsAnyType() != acceptAnyType || step.scanIndex != parent.scanNode.index) {
      return nullptr;
    }
    return &step;
  }
  // Moves the current frame's scan to the step's match, skipping the stored fields in between by
  // their layout, and returns the match's data position.
  [[gnu::always_inline]] uint32_t ReplayPosition(const PlanStep& step) {
    FieldFrame& parent = *currentFrame;
    uint64_t position = parent.scanPosition;
    LayoutTreeIterator child = parent.ScanNode();
    if (step.skip >= 0) {
      position = step.MatchPosition(position);
    } else if (scanEntries_ != nullptr && child.tree == root.tree) {
      // Along the root tree's entries: a sibling in one load, whatever lies below the one passed.
      int32_t index = child.index;
      for (; index != 0 && index != step.matchIndex; index = scanEntries_[index].nextSibling) {
        position = SkipChild(LayoutTreeIterator{root.tree, index}, position);
      }
      if (index == 0) return ClampPosition(position);
    } else {
      for (; !child.IsNull() && child.index != step.matchIndex; child = child.NextSibling()) {
        position = SkipChild(child, position);
      }
      if (child.IsNull()) return ClampPosition(position);
    }
    uint32_t found = ClampPosition(position);
    parent.scanNode.index = step.matchIndex;  // a sibling: the tree stays
    parent.scanPosition = found;
    parent.scanNameLength = kUnknownLength;
    return found;
  }
  // The plain look-up's common case in few instructions: outside arrays, the field asked for is the
  // scan node or the one after it, stored with the type asked for (or any type is accepted). Then
  // the parent's scan moves to it, the step is recorded as the plain look-up records it, its data
  // position and node index go out and the result is kFieldPresent or kFieldPresentFixedSize;
  // otherwise nothing changes but a skipped field's damage report, and 0 sends the caller to the
  // plain look-up. fieldNameLength must be measured; typeNameLength may be kUnknownLength.
  [[gnu::always_inline]] int FindInStoredOrder(const char* fieldName, size_t fieldNameLength, const char* typeName,
                                                size_t typeNameLength, bool acceptAnyType, uint32_t* positionOut,
                                                int32_t* matchOut);
  // Where the plain look-up of step stepIndex records itself: the plan's slot, appended when it is
  // the next one, else a slot that is never replayed.
  // The slot of a step the plan holds already, or the room reserved for the next one, inline.
  // Only while recording, when the steps replayed are the reader's own.
  PlanStep* StepSlot(uint32_t stepIndex) {
    if (stepIndex < plan_.size) return &plan_.data[stepIndex];
    if (stepIndex == plan_.size && stepIndex < plan_.Capacity()) {
      stepCount_ = planStepCount_ = ++plan_.size;
      return &plan_.data[stepIndex];
    }
    return GrowPlanForStep(stepIndex);
  }
  // The root's frame closed while recording: the plan goes to the tree for every reader after this one.
  void OfferPlanToTree();
  PlanStep* GrowPlanForStep(uint32_t stepIndex);
  static void ReverseBytes(void* bytes, uint32_t n);
  // A fixed-size child is skipped by its size alone.
  static bool SkipsBySize(const LayoutTreeNode& stored) { return HasFixedStoredSize(stored); }
  // Skips a field of fixed size inline, any other through SkipStored.
  uint64_t SkipChild(LayoutTreeIterator node, uint64_t position) {
    const LayoutTreeNode& stored = node.Node();
    if (SkipsBySize(stored)) return position + static_cast<uint64_t>(stored.byteSize);
    return SkipStored(node, position);
  }
  // The 64-bit form of SkipField: damaged counts cannot wrap the position.
  uint64_t SkipStored(LayoutTreeIterator node, uint64_t position);
  // A stored count or size the object's data cannot hold: reported once, the reader fails.
  void FailStoredData(const char* what);
  uint32_t ClampPosition(uint64_t position) {
    if (position <= uint64_t(dataStart) + dataSize) return static_cast<uint32_t>(position);
    return ClampPositionPastEnd(position);
  }
  uint32_t ClampPositionPastEnd(uint64_t position);
  uint32_t BoundStoredCount(LayoutTreeIterator arrayNode, uint32_t count, uint64_t elementsStart);

  // Fields and arrays opened while their stack could not grow; closed before the stacks pop.
  uint32_t lostFrames_;
  uint32_t lostArrays_;
  // The plan, the tree it was recorded on (its node array, size and generation too, so a rebuilt
  // or changed tree at the same place starts a new plan) and the next step of the object being read.
  DynamicArray<PlanStep> plan_;
  LayoutTree* planTree_;
  const LayoutTreeNode* planNodes_;
  size_t planNodeCount_;
  int32_t planRootIndex_;
  // The root tree's name buffer, as Setup found it.
  const char* rootNames_;
  size_t rootNameBytes_;
  // dataStart + dataSize, as Setup found them.
  uint64_t dataEnd_;
  // The last string ReadStoredString read in this object: its node (-1 for none), where its data
  // starts and where it ends, so that skipping it reads nothing.
  int32_t knownIndex_;
  uint64_t knownStart_;
  uint64_t knownEnd_;
  uint32_t planCursor_;
  // Whether look-ups record themselves: the second object read through the plan's tree (by any
  // reader), and after it while the tree holds no plan.
  bool recording_;
  // The steps replayed: the reader's own plan, or the one the tree holds (never written then), and
  // their count, which stepCount_ also is while a frame is open (0 while none is, so that a replay
  // needs no test for a frame).
  const PlanStep* steps_;
  size_t planStepCount_;
  size_t stepCount_;
  PlanStep unplannedSlot_;
  // The root tree's scan entries (null when it has none), as Setup found them, and the generation of
  // the plan's tree.
  const LayoutTreeScanEntry* scanEntries_;
  uint64_t planGeneration_;
  // The run being taken (both null when none is): the next step and the end of the steps it takes,
  // the last field's bytes in the locked block and its width, and where the fields must end: the
  // locked block's end or the data's, whichever comes first.
  const PlanStep* runNext_;
  const PlanStep* runEnd_;
  const uint8_t* runAt_;
  const uint8_t* runLimit_;
  uint32_t runWidth_;
};

// Named reads of a 4-byte field (with the caller's type name, uint32 or int32), an 8-byte int64
// field and a 1-byte field. The meta flags belong to the common transfer signature and are ignored.
void ReadNamedWord(void* destination, const char* fieldName, const char* typeName, FieldMetaFlags metaFlags,
                   NamedFieldReader& reader);
void ReadNamedUInt32(uint32_t* destination, const char* fieldName, FieldMetaFlags metaFlags, NamedFieldReader& reader);
// entry point for named-field transfers of signed 32-bit fields; no transfer in game has one.
void ReadNamedInt32(int32_t* destination, const char* fieldName, FieldMetaFlags metaFlags, NamedFieldReader& reader);
// entry point for named-field transfers of signed 64-bit fields; no transfer in game has one.
void ReadNamedInt64(int64_t* destination, const char* fieldName, FieldMetaFlags metaFlags, NamedFieldReader& reader);
void ReadNamedByte(void* destination, const char* fieldName, const char* typeName, FieldMetaFlags metaFlags,
                   NamedFieldReader& reader);

// Strings (string_transfers.cpp): a string field under the caller's type name; the characters of
// an open string field (into either string kind); a shared string field's characters.
void ReadNamedStringField(CoreString& text, const char* fieldName, const char* typeName, FieldMetaFlags metaFlags,
                          NamedFieldReader& reader);
void ReadNamedString(CoreString& text, NamedFieldReader& reader);
void ReadNamedTempString(TempString& text, NamedFieldReader& reader);
void ReadNamedSharedString(SharedString& text, NamedFieldReader& reader);
// The characters of an open string field into a FlexString, and a whole FlexString field.
void ReadNamedFlexString(FlexString& text, NamedFieldReader& reader);
void ReadNamedFlexStringField(FlexString& text, const char* fieldName, NamedFieldReader& reader);

// Reads the two stored children of a reference field into reference.
void ReadNamedObjectReference(GlobalObjectId& reference, NamedFieldReader& reader);

inline int NamedFieldReader::FindInStoredOrder(const char* fieldName, size_t fieldNameLength, const char* typeName,
                                                size_t typeNameLength, bool acceptAnyType, uint32_t* positionOut,
                                                int32_t* matchOut) {
  FieldFrame& parent = *currentFrame;
  // Every frame of the object is on the root tree, whose entries Setup took; index 0, the root's,
  // is nobody's child and stands for a parent with no child left to scan.
  const LayoutTreeScanEntry* const entries = scanEntries_;
  const int32_t scanIndex = parent.scanNode.index;
  if (entries == nullptr || scanIndex == 0 || fieldName == nullptr || fieldNameLength >= kLayoutTreeNoNameLength) {
    return 0;
  }
  // A stored name equals the one asked for when its length does and then its bytes and NUL.
  const auto isFieldName = [&](const LayoutTreeScanEntry& entry) {
    return entry.nameLength == fieldNameLength && LayoutTree::SameBytes(entry.name, fieldName, fieldNameLength + 1);
  };
  uint64_t position = parent.scanPosition;
  int32_t skip = 0;
  bool alignedAfterScan = false;
  bool pastString = false;
  int32_t matchIndex = scanIndex;
  // The scan node first, as the plain look-up takes it, then the next one.
  const LayoutTreeScanEntry& scanned = entries[scanIndex];
  if (!isFieldName(scanned)) {
    const int32_t next = scanned.nextSibling;
    if (next == 0 || !isFieldName(entries[next])) return 0;
    skip = scanned.skipWidth;
    if (skip >= 0) {
      position += static_cast<uint64_t>(skip);
    } else {
      // A fixed-size field stored aligned after it is passed over by its size and the rounding.
      const LayoutTreeNode& node = planNodes_[scanIndex];
      if (node.byteSize >= 0 && (node.metaFlags & (kFieldAlignedAfter | kFieldHasAlignedChild)) == kFieldAlignedAfter) {
        skip = node.byteSize;
        alignedAfterScan = true;
        position = (position + static_cast<uint64_t>(skip) + 3) & ~uint64_t(3);
      } else {
        position = SkipStored(LayoutTreeIterator{root.tree, scanIndex}, position);
        // A string whose end its read keeps is passed over inline on replay.
        pastString = (scanned.stringShape & (kStoredStringShape | kStoredStringEndKnown)) ==
                     (kStoredStringShape | kStoredStringEndKnown);
      }
    }
    matchIndex = next;
  }
  const LayoutTreeScanEntry& stored = entries[matchIndex];
  const bool fixedSize = stored.skipWidth >= 0;
  // In an array the count, the first child, is a plain field; a fixed-size element is the one the
  // array cursor points at, placed by its index as the plain look-up places it. Other elements, and
  // elements of an array opened without a cursor, take the plain look-up.
  const bool element = parent.isArray != 0 && matchIndex != parent.node.index + 1;
  if (element && (currentArray == nullptr || !fixedSize)) return 0;
  if (!acceptAnyType) {
    // Scalar and string types are pool names, compared by pointer; records by their bytes, as one
    // block compare when the length is known.
    const uint32_t typeReference = static_cast<uint32_t>(stored.typeName);
    // Two pool names are one text when their references are one: the asked name's offset in the
    // pool is its reference, so no stored reference is resolved.
    const uintptr_t typeOffset =
        reinterpret_cast<uintptr_t>(typeName) - reinterpret_cast<uintptr_t>(kCommonNamePoolBegin);
    bool sameType;
    if ((typeReference & kCommonNameReferenceBit) != 0 && typeOffset < kCommonNamePoolSize) {
      sameType = typeReference == (static_cast<uint32_t>(typeOffset) | kCommonNameReferenceBit);
    } else if (typeNameLength != kUnknownLength) {
      // A local stored name never equals a pool text by pointer: the bytes decide.
      sameType = LayoutTree::NameIsIn(rootNames_, rootNameBytes_, stored.typeName, typeName, typeNameLength, false);
    } else {
      sameType = NamesEqual(root.tree->ResolveName(stored.typeName), typeName);
    }
    if (!sameType) return 0;
  }
  if (position > uint64_t(dataStart) + dataSize) return 0;
  const uint32_t found = static_cast<uint32_t>(position);
  const int result = fixedSize ? kFieldPresentFixedSize : kFieldPresent;
  if (recording_) {
    // A step records the distance as 32 bits; a longer one is left to the plain look-up.
    if (position - parent.scanPosition > uint64_t(INT32_MAX)) return 0;
    PlanStep& step = *StepSlot(planCursor_++);
    step = PlanStep{fieldName,
                    typeName,
                    scanIndex,
                    matchIndex,
                    skip,
                    static_cast<int8_t>(result),
                    PlanStep::Marks(planNodes_[matchIndex].isArray, acceptAnyType, element, skip, alignedAfterScan,
                                    pastString),
                    0};
  }
  parent.scanNode.index = matchIndex;  // a sibling: the tree stays
  parent.scanPosition = found;
  parent.scanNameLength = fieldNameLength;
  lastFieldFound = 0;
  *matchOut = matchIndex;
  if (element) {
    const uint32_t index = static_cast<uint32_t>(currentArray->elementIndex);
    *positionOut = ClampPosition(found + uint64_t(index) * uint64_t(stored.skipWidth));
    ++currentArray->elementIndex;
    return result;
  }
  *positionOut = found;
  return result;
}

inline bool NamedFieldReader::FindScalarInStoredOrder(const char* fieldName, size_t fieldNameLength,
                                                      const char* typeName, uint32_t* positionOut) {
  SettleRun();
  if (currentFrame == nullptr || fieldName == nullptr) return false;
  if (fieldNameLength == kUnknownLength) fieldNameLength = __builtin_strlen(fieldName);
  int32_t match;
  if (FindInStoredOrder(fieldName, fieldNameLength, typeName, kUnknownLength, false, positionOut, &match) == 0) {
    return false;
  }
  lastFieldFound = 1;
  return true;
}

template <class T>
void NamedFieldReader::TransferScalarLookedUp(T& value, const char* fieldName, size_t fieldNameLength) {
  // What the inline read leaves: a run to write back, the general replay, then the look-ups.
  uint8_t planned[sizeof(T)];
  if (ReadPlannedScalar(fieldName, ScalarTypeName<T>(), planned, sizeof(T))) {
    StoreScalarBytes(value, planned);
    return;
  }
  uint32_t position;
  if (FindScalarInStoredOrder(fieldName, fieldNameLength, ScalarTypeName<T>(), &position)) {
    uint8_t bytes[sizeof(T)];
    ReadFieldValueAt(position, bytes, sizeof(T));
    StoreScalarBytes(value, bytes);
    return;
  }
  NamedFieldConverter converter = nullptr;
  int found = BeginFieldOfLength(fieldName, fieldNameLength, ScalarTypeName<T>(), &converter, false);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    uint8_t bytes[sizeof(T)];
    ReadFieldValue(bytes, sizeof(T));
    StoreScalarBytes(value, bytes);
  } else if (converter != nullptr) {
    converter(&value, *this);
  }
  EndField();
}

template <class T>
inline void NamedFieldReader::Transfer(T& value, const char* fieldName, FieldMetaFlags metaFlags) {
  NamedFieldConverter converter = nullptr;
  if constexpr (TransferScalar<T>) {
    (void)metaFlags;
    (void)converter;
    if constexpr (std::is_same_v<T, bool>) {
      uint8_t planned[sizeof(T)];
      if (__builtin_expect(ReadPlannedScalarInline(fieldName, ScalarTypeName<T>(), planned, sizeof(T)), 1)) {
        StoreScalarBytes(value, planned);
        return;
      }
    } else if (__builtin_expect(ReadPlannedScalarInline(fieldName, ScalarTypeName<T>(), &value, sizeof(T)), 1)) {
      return;  // the stored bytes are the value's: read in place
    }
    TransferScalarLookedUp(value, fieldName, KnownLength(fieldName));
  } else if constexpr (std::is_same_v<T, CoreString>) {
    (void)metaFlags;
    if (ReadPlannedString(fieldName, value)) return;
    int found = BeginPlannedField(fieldName, kTypeNameString);
    if (found == 0) found = BeginField(fieldName, kTypeNameString, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      if (!ReadStoredString(value)) ReadNamedString(value, *this);
    } else if (converter != nullptr) {
      converter(&value, *this);
    }
    EndField();
  } else if constexpr (std::is_same_v<T, FlexString>) {
    ReadNamedFlexStringField(value, fieldName, *this);
  } else if constexpr (std::is_same_v<T, SharedString>) {
    (void)metaFlags;
    int found = BeginField(fieldName, kTypeNameString, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      ReadNamedSharedString(value, *this);
    } else if (converter != nullptr) {
      converter(&value, *this);
    }
    EndField();
  } else {
    (void)metaFlags;
    int found = BeginPlannedField(fieldName, RecordTypeName<T>());
    if (found == 0) found = BeginField(fieldName, RecordTypeName<T>(), &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      if constexpr (RecordVersion<T>() != 1) SetExpectedVersion(RecordVersion<T>());
      value.Transfer(*this);
    } else if (converter != nullptr) {
      converter(&value, *this);
    }
    EndField();
  }
}
