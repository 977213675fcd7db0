#include "serialization/layouts/named_field_reader.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_table.h"

namespace {

constexpr size_t kReservedStackEntries = 64;
// Elements whose stored form can be empty are not bounded by the bytes left; up to this many of
// them (or as many as bytes are left) are taken, a larger count is taken as damage.
constexpr uint32_t kMaxEmptyElementCount = 4096;

// The element node of an array node: its second child.
LayoutTreeIterator ArrayElement(LayoutTreeIterator arrayNode) {
  LayoutTreeIterator count = arrayNode.FirstChild();
  return count.IsNull() ? count : count.NextSibling();
}

// The fewest bytes a stored field can take.
uint64_t MinimumStoredSize(LayoutTreeIterator node) {
  const LayoutTreeNode& stored = node.Node();
  if (stored.byteSize >= 0 && (stored.metaFlags & kFieldHasAlignedChild) == 0) return uint64_t(stored.byteSize);
  if (stored.isArray != 0) return 4;
  uint64_t total = 0;
  for (LayoutTreeIterator child = node.FirstChild(); !child.IsNull() && total <= UINT32_MAX;
       child = child.NextSibling()) {
    total += MinimumStoredSize(child);
  }
  return total;
}

bool IsOldName(const DynamicArray<const char*>* oldNames, const char* name) {
  if (oldNames == nullptr || name == nullptr) return false;
  for (const char* oldName : *oldNames) {
    if (std::strcmp(oldName, name) == 0) return true;
  }
  return false;
}

template <class T>
bool Reserve(DynamicArray<T>& array, size_t count) {
  if (array.Capacity() >= count) return true;
  size_t doubled = array.Capacity() * 2;
  return array.ReserveElements(doubled > count ? doubled : count);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void NamedFieldReader::Init() {
  flags = 0;
  reserved = 0;
  memoryLabel = 0;
  reader.Reset();
  dataStart = 0;
  dataSize = 0;
  dataEnd_ = 0;
  root = LayoutTreeIterator{};
  currentFrame = nullptr;
  currentArray = nullptr;
  // Not the thread's temporary heap: the reader lives with its object file, which may be closed on
  // another thread than the one that read from it.
  frames = {nullptr, kMemoryTagDefault, 0, 0};
  arrays = {nullptr, kMemoryTagDefault, 0, 0};
  frames.ReserveElements(kReservedStackEntries);
  arrays.ReserveElements(kReservedStackEntries);
  lastFieldFound = 0;
  renames = nullptr;
  lostFrames_ = 0;
  lostArrays_ = 0;
  plan_ = {nullptr, kMemoryTagDefault, 0, 0};
  planTree_ = nullptr;
  planNodes_ = nullptr;
  planNodeCount_ = 0;
  planRootIndex_ = 0;
  planGeneration_ = 0;
  rootNames_ = nullptr;
  rootNameBytes_ = 0;
  scanEntries_ = nullptr;
  knownIndex_ = -1;
  knownStart_ = 0;
  knownEnd_ = 0;
  planCursor_ = 0;
  recording_ = false;
  steps_ = nullptr;
  planStepCount_ = 0;
  stepCount_ = 0;
  runNext_ = nullptr;
  runEnd_ = nullptr;
  runAt_ = nullptr;
  runLimit_ = nullptr;
  runWidth_ = 0;
}

void NamedFieldReader::Destroy() {
  plan_.FreeStorage();
  plan_ = {nullptr, kMemoryTagDefault, 0, 0};
  planTree_ = nullptr;
  steps_ = nullptr;
  planStepCount_ = 0;
  stepCount_ = 0;
  arrays.FreeStorage();
  frames.FreeStorage();
  frames = {nullptr, kMemoryTagDefault, 0, 0};
  arrays = {nullptr, kMemoryTagDefault, 0, 0};
  currentFrame = nullptr;
  currentArray = nullptr;
}

BufferedBlockReader& NamedFieldReader::Setup(LayoutTreeIterator rootNode, uint32_t start, uint32_t size,
                                             ArchiveFlags archiveFlags, MemoryTag label) {
  flags = archiveFlags;
  memoryLabel = static_cast<uint32_t>(label);
  root = rootNode;
  dataStart = start;
  dataSize = size;
  dataEnd_ = uint64_t(start) + size;
  frames.size = 0;
  arrays.size = 0;
  currentFrame = nullptr;
  currentArray = nullptr;
  lastFieldFound = 0;
  renames = nullptr;
  lostFrames_ = 0;
  lostArrays_ = 0;
  // The plan holds while the tree is the one it was recorded on.
  LayoutTree* tree = rootNode.tree;
  const LayoutTreeNode* nodes = tree != nullptr ? tree->nodes.data : nullptr;
  size_t nodeCount = tree != nullptr ? tree->nodes.size : 0;
  const uint64_t generation = tree != nullptr ? tree->GetGeneration() : 0;
  if (tree != planTree_ || nodes != planNodes_ || nodeCount != planNodeCount_ || rootNode.index != planRootIndex_ ||
      generation != planGeneration_) {
    plan_.size = 0;
    planTree_ = tree;
    planNodes_ = nodes;
    planNodeCount_ = nodeCount;
    planRootIndex_ = rootNode.index;
    planGeneration_ = generation;
    rootNames_ = tree != nullptr ? tree->names.data : nullptr;
    rootNameBytes_ = tree != nullptr ? tree->names.size : 0;
    scanEntries_ = tree != nullptr ? tree->ScanEntries() : nullptr;
    // Many types have a single object in a file, and recording costs nearly as much as the
    // look-ups: the first read through a tree records nothing, the second records for all readers.
    recording_ = tree != nullptr && tree->NoteRead() == 1;
  } else {
    // The same tree, unchanged since: its names and entries are where they were.
    recording_ = true;
  }
  // A plan the tree holds serves every reader as it is; otherwise the reader replays its own.
  const LayoutTree::ReadPlan held = tree != nullptr ? tree->GetReadPlan(generation) : LayoutTree::ReadPlan{};
  if (held.count != 0) {
    steps_ = held.steps;
    planStepCount_ = held.count;
    recording_ = false;
  } else {
    steps_ = plan_.data;
    planStepCount_ = plan_.size;
  }
  stepCount_ = 0;  // until the root's frame opens
  knownIndex_ = -1;
  planCursor_ = 0;
  runNext_ = nullptr;
  runEnd_ = nullptr;
  reader.Reset();
  return reader;
}

const char NamedFieldReader::kUnplannedStep[] = "";

namespace {
// Objects with more look-ups than this (large arrays read element by element) are planned only up
// to here: 8 MiB of steps.
constexpr size_t kMaxPlanSteps = size_t{1} << 18;
// A first plan takes room for this many steps at once (2 KiB), so that a fresh reader's first object
// does not grow it step by step.
constexpr size_t kFirstPlanSteps = 64;
}  // namespace

NamedFieldReader::PlanStep* NamedFieldReader::GrowPlanForStep(uint32_t stepIndex) {
  if (stepIndex == plan_.size && plan_.size < kMaxPlanSteps &&
      Reserve(plan_, plan_.size + 1 > kFirstPlanSteps ? plan_.size + 1 : kFirstPlanSteps)) {
    steps_ = plan_.data;
    stepCount_ = planStepCount_ = ++plan_.size;
    return &plan_.data[plan_.size - 1];
  }
  return &unplannedSlot_;  // past the plan's end or out of memory: recorded nowhere
}

void NamedFieldReader::OfferPlanToTree() {
  recording_ = false;
  if (planTree_ == nullptr || plan_.size == 0 || planTree_->GetReadPlan(planGeneration_).count != 0) return;
  // The tree keeps the steps as long as it lives: without room beyond them. Its plan is never
  // rewritten, so its runs hold for every reader; the reader's own plan, rewritten step by step
  // while it records, has none.
  plan_.ShrinkToSize();
  steps_ = plan_.data;
  MarkNamedStepRuns(plan_.data, plan_.size, planNodes_, planNodeCount_);
  if (!planTree_->OfferReadPlan(plan_, planGeneration_)) {
    for (PlanStep& step : plan_) step.runLength = 0;
    return;
  }
  // The steps now live with the tree, unchanged; the reader replays them from there.
  const LayoutTree::ReadPlan held = planTree_->GetReadPlan(planGeneration_);
  steps_ = held.steps;
  planStepCount_ = held.count;
  stepCount_ = frames.size > 0 ? planStepCount_ : 0;
}

// ---- Field look-up ------------------------------------------------------------------------------

bool NamedFieldReader::GrowFrames() { return Reserve(frames, frames.size + 1); }

void NamedFieldReader::FailStoredData(const char* what) {
  if (!reader.HasFailed()) {
    ENGINE_REPORT(kReportDataError, "The stored data of an object is damaged: %s reaches past its end", what);
  }
  reader.failed = 1;
}

uint32_t NamedFieldReader::ClampPositionPastEnd(uint64_t) {
  uint64_t limit = uint64_t(dataStart) + dataSize;
  FailStoredData("a field position");
  return static_cast<uint32_t>(limit > UINT32_MAX ? UINT32_MAX : limit);
}

uint64_t NamedFieldReader::SkipStored(LayoutTreeIterator node, uint64_t position) {
  const uint64_t limit = uint64_t(dataStart) + dataSize;
  if (position > limit) return position;
  if (node.index == knownIndex_ && position == knownStart_ && node.tree == root.tree && !reader.HasFailed()) {
    return knownEnd_;  // the string read last, whose end its read found
  }
  const LayoutTreeNode& stored = node.Node();
  if (stored.byteSize >= 0 && (stored.metaFlags & kFieldHasAlignedChild) == 0) {
    position += uint64_t(stored.byteSize);
  } else if (stored.isArray != 0) {
    if (position + 4 > limit) {
      FailStoredData("an array count");
      return limit + 1;
    }
    uint32_t count = 0;
    reader.ReadAt(static_cast<uint32_t>(position), &count, 4);
    if ((flags & kArchiveSwapBytes) != 0) count = __builtin_bswap32(count);
    position += 4;
    LayoutTreeIterator element = ArrayElement(node);
    if (!element.IsNull() && count > 0) {
      if (HasFixedStoredSize(element.Node())) {
        position += uint64_t(count) * uint64_t(element.Node().byteSize);
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          uint64_t next = SkipStored(element, position);
          // An element that takes no bytes here takes none at the same place again.
          if (next == position) break;
          position = next;
          if (position > limit) break;
        }
      }
      if (position > limit) FailStoredData("an array");
    }
  } else {
    for (LayoutTreeIterator child = node.FirstChild(); !child.IsNull() && position <= limit;
         child = child.NextSibling()) {
      position = SkipStored(child, position);
    }
  }
  if ((stored.metaFlags & kFieldAlignedAfter) != 0) position = (position + 3) & ~uint64_t(3);
  return position;
}

void NamedFieldReader::SkipField(LayoutTreeIterator node, uint32_t& position) {
  SettleRun();
  position = ClampPosition(SkipStored(node, position));
}

int NamedFieldReader::BeginFieldOfLength(const char* fieldName, size_t fieldNameLength, const char* typeName,
                                         NamedFieldConverter* converterOut, bool acceptAnyType,
                                         size_t typeNameLength) {
  SettleRun();
  if (converterOut != nullptr) *converterOut = nullptr;
  lastFieldFound = 0;
  if (currentFrame == nullptr) {
    // The object itself; its stored type name is not compared.
    if (root.IsNull()) return kFieldAbsent;
    if (!NamesEqual(root.FieldName(), fieldName)) {
      ENGINE_ERROR("The stored layout of '%s' does not start with field '%s'", typeName != nullptr ? typeName : "",
                   fieldName != nullptr ? fieldName : "");
    }
    PushFrame(root.tree, root.index, typeName, dataStart, root.Node().isArray);
    if (currentFrame != nullptr) stepCount_ = planStepCount_;
    return kFieldPresent;
  }

  if (const PlanStep* step = PlannedStep(fieldName, typeName, acceptAnyType)) {
    ++planCursor_;
    uint32_t found = ReplayPosition(*step);
    LayoutTreeIterator match{root.tree, step->matchIndex};
    if (step->IsElement() && currentArray != nullptr) {
      // As the plain look-up places a fixed-size element: by the cursor's index.
      uint64_t size = static_cast<uint64_t>(match.Node().byteSize);
      found = ClampPosition(found + uint64_t(static_cast<uint32_t>(currentArray->elementIndex)) * size);
      ++currentArray->elementIndex;
    }
    PushFrame(root.tree, step->matchIndex, typeName, found, step->marks & kStepMatchIsArray);
    return step->result;
  }
  if (fieldName != nullptr && fieldNameLength == kUnknownLength) fieldNameLength = std::strlen(fieldName);
  uint32_t inOrderPosition;
  int32_t inOrderMatch;
  if (int result = FindInStoredOrder(fieldName, fieldNameLength, typeName, typeNameLength, acceptAnyType,
                                     &inOrderPosition, &inOrderMatch)) {
    PushFrame(root.tree, inOrderMatch, typeName, inOrderPosition,
              root.tree->nodes[static_cast<size_t>(inOrderMatch)].isArray);
    return result;
  }
  // The plain look-up; what it finds becomes this step of the plan.
  // The step is written in place: building it aside and copying it in cost as much as the look-up.
  // It is unplanned until a replayable match fills it in.
  PlanStep& step = recording_ ? *StepSlot(planCursor_++) : unplannedSlot_;
  step = PlanStep{kUnplannedStep, typeName, currentFrame->scanNode.IsNull() ? -1 : currentFrame->scanNode.index,
                  -1, -1, kFieldAbsent, static_cast<uint8_t>(acceptAnyType ? kStepAcceptAnyType : 0), 0};
  FieldFrame& parent = *currentFrame;
  // Names compare through their references: the text's length is taken once, and each stored name
  // is one bounded block compare.
  const LayoutTree& tree = *parent.node.tree;
  const bool fieldNameIsCommon = IsCommonName(fieldName);
  auto isFieldName = [&](LayoutTreeIterator child) {
    if (fieldName == nullptr) return child.FieldName() == nullptr;
    return tree.NameIs(child.Node().fieldName, fieldName, fieldNameLength, fieldNameIsCommon);
  };
  LayoutTreeIterator match{};
  bool firstScan = true;
  bool skippedBySize = true;
  uint64_t position = parent.scanPosition;
  LayoutTreeIterator child = parent.ScanNode();
  if (!child.IsNull() && fieldName != nullptr && parent.scanNameLength != kUnknownLength &&
      parent.scanNameLength != fieldNameLength) {
    // The scan node's name has another length: passed over without a compare.
    skippedBySize = SkipsBySize(child.Node());
    position = SkipChild(child, position);
    child = child.NextSibling();
  }
  for (; !child.IsNull(); child = child.NextSibling()) {
    if (isFieldName(child)) {
      match = child;
      break;
    }
    skippedBySize = skippedBySize && SkipsBySize(child.Node());
    position = SkipChild(child, position);
  }
  if (!match.IsNull() && skippedBySize && position - parent.scanPosition <= uint64_t(INT32_MAX)) {
    step.skip = static_cast<int32_t>(position - parent.scanPosition);
  }
  if (match.IsNull()) {
    // Again from the first child, accepting the registered old names too. Without any, the
    // children from the scan node on were compared already.
    const DynamicArray<const char*>* globalNames = GetFieldRenameRegistry().Find(parent.expectedTypeName, fieldName);
    const DynamicArray<const char*>* readerNames =
        renames != nullptr ? renames->Find(parent.expectedTypeName, fieldName) : nullptr;
    bool anyOldName = globalNames != nullptr || readerNames != nullptr;
    position = parent.dataPosition;
    for (LayoutTreeIterator child = parent.node.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
      if (!anyOldName && child == parent.scanNode) break;
      if (isFieldName(child) || IsOldName(globalNames, child.FieldName()) ||
          IsOldName(readerNames, child.FieldName())) {
        match = child;
        break;
      }
      position = SkipChild(child, position);
    }
    firstScan = false;
    if (match.IsNull()) {
      return kFieldAbsent;  // the scan state stays as it was
    }
  }

  uint32_t found = ClampPosition(position);
  parent.scanNode = match;
  parent.scanPosition = found;
  // Found under fieldName itself only in the first scan; a rename pass may have taken an old name.
  parent.scanNameLength = firstScan && fieldName != nullptr ? fieldNameLength : kUnknownLength;
  const LayoutTreeNode& stored = match.Node();
  bool fixedSize = HasFixedStoredSize(stored);
  // Taken before the frame is pushed: a growing frame stack moves the parent.
  const bool inArray = parent.isArray != 0 && match != parent.node.FirstChild();
  const bool element = inArray && currentArray != nullptr;
  if (element) {
    // An element: the one the array cursor points at.
    int32_t n = currentArray->elementIndex;
    if (fixedSize) {
      position = found + uint64_t(static_cast<uint32_t>(n)) * uint64_t(stored.byteSize);
    } else {
      int32_t i = 0;
      position = found;
      if (currentArray->cachedIndex <= n) {
        i = currentArray->cachedIndex;
        position = currentArray->cachedPosition;
      }
      for (; i < n; ++i) {
        uint64_t next = SkipStored(match, position);
        if (next == position) break;  // elements that take no bytes here all start at one place
        position = next;
        if (position > uint64_t(dataStart) + dataSize) break;
      }
    }
    found = ClampPosition(position);
    if (!fixedSize) {
      currentArray->cachedIndex = n;
      currentArray->cachedPosition = found;
    }
    ++currentArray->elementIndex;
  }

  PushFrame(match.tree, match.index, typeName, found, stored.isArray);
  if (acceptAnyType || NamesEqual(match.TypeName(), typeName)) {
    const int result = fixedSize ? kFieldPresentFixedSize : kFieldPresent;
    // Renamed matches depend on the registries and variable-size elements on the cursor's cache:
    // never replayed. An array's count, its first child, is a plain field; a fixed-size element
    // is placed by the cursor's index alone.
    if (firstScan && match.tree == root.tree && (!inArray || (element && fixedSize))) {
      step.fieldName = fieldName;
      step.matchIndex = match.index;
      step.result = static_cast<int8_t>(result);
      step.marks = PlanStep::Marks(stored.isArray, acceptAnyType, inArray, step.skip);
    }
    return result;
  }
  if (converterOut != nullptr) {
    const char* storedType = match.TypeName();
    *converterOut = storedType != nullptr && typeName != nullptr ? FindTypeConverter(storedType, typeName) : nullptr;
  }
  return kFieldOtherType;
}

uint32_t NamedFieldReader::BoundStoredCount(LayoutTreeIterator arrayNode, uint32_t count, uint64_t elementsStart) {
  if (count == 0) return 0;
  uint64_t limit = uint64_t(dataStart) + dataSize;
  uint64_t left = elementsStart < limit ? limit - elementsStart : 0;
  LayoutTreeIterator element = ArrayElement(arrayNode);
  // Without an element node every element reads as absent; the count still sizes the array.
  uint64_t elementSize = 1;
  if (!element.IsNull()) {
    // A fixed-size element (the characters of a string) without the walk.
    const LayoutTreeNode& stored = element.Node();
    elementSize = stored.byteSize >= 0 && (stored.metaFlags & kFieldHasAlignedChild) == 0
                      ? uint64_t(stored.byteSize)
                      : MinimumStoredSize(element);
  }
  bool fits = elementSize == 0 ? count <= kMaxEmptyElementCount || count <= left
                                : uint64_t(count) * elementSize <= left;
  if (fits) return count;
  FailStoredData("an array count");
  return 0;
}

bool NamedFieldReader::ReadStoredCount(int32_t* countOut) {
  FieldFrame& frame = *currentFrame;
  if (lostFrames_ != 0 || frame.isArray == 0 || frame.scanNode.tree != root.tree) return false;
  const LayoutTree& tree = *frame.scanNode.tree;
  const size_t index = static_cast<size_t>(frame.scanNode.index);
  if (index != static_cast<size_t>(frame.node.index) + 1 || index >= tree.nodes.size) return false;
  const LayoutTreeNode& count = tree.nodes.data[index];
  if (count.fieldName != CommonNameReference(kArraySizeFieldName) ||
      count.typeName != CommonNameReference(kTypeNameInt32) || count.byteSize != 4 || !SkipsBySize(count) ||
      frame.scanPosition > uint64_t(dataStart) + dataSize) {
    return false;
  }
  // What the look-up of the count and the end of its field leave: the scan on the count.
  ReadFieldValueAt(frame.scanPosition, countOut, 4);
  frame.scanNameLength = 4;
  lastFieldFound = 1;
  return true;
}

bool NamedFieldReader::ReadStoredString(CoreString& text) {
  if (currentFrame == nullptr || lostFrames_ != 0 || scanEntries_ == nullptr) return false;
  const FieldFrame& frame = *currentFrame;
  // The frame is the string's, just opened: its scan stands on its first child. Every frame is on
  // the root tree, whose entries say whether the node has the common string shape.
  const int32_t index = frame.node.index;
  const uint8_t shape = scanEntries_[index].stringShape;
  if ((shape & kStoredStringShape) == 0 || frame.scanNode.index != index + 1 ||
      frame.scanNameLength != kUnknownLength) {
    return false;
  }
  if (frame.scanPosition > dataEnd_) return false;
  ReadStoredStringAt(index, shape, frame.scanPosition, text);
  return true;
}

void NamedFieldReader::ReadStoredStringAt(int32_t index, uint8_t shape, uint32_t position, CoreString& text) {
  const uint64_t limit = dataEnd_;
  // The array starts where the string does; its count is checked against the bytes left, as
  // BeginArray checks it, and the characters follow it contiguously.
  uint32_t length = 0;
  ReadFieldValueAt(position, &length, 4);
  const uint64_t charactersStart = uint64_t(position) + 4;
  if (length != 0 && (charactersStart > limit || length > limit - charactersStart)) {
    FailStoredData("an array count");
    length = 0;
  }
  const uint8_t* characters = reader.BytesAt(charactersStart);
  if (length != 0 && !reader.HasFailed() && reader.InLockedBlock(characters, length)) {
    // Every character is read from the locked block: none needs a first value.
    if (text.ResizeForOverwrite(length)) {
      std::memcpy(text.Data(), characters, length);
      reader.cursor = const_cast<uint8_t*>(characters) + length;
    }
  } else if (text.Resize(length, 1) && length != 0) {
    // New characters start as 1, as in the field-by-field read.
    ReadBytesAt(position + 4, text.Data(), length);
  }
  // A string whose array is its only child ends where its characters do, aligned as each node says:
  // the look-up after it skips it without reading its count again.
  if ((shape & kStoredStringEndKnown) != 0 && charactersStart <= limit && !reader.HasFailed()) {
    uint64_t end = charactersStart + length;
    if ((shape & kStoredStringArrayAligned) != 0) end = (end + 3) & ~uint64_t(3);
    if ((shape & kStoredStringAligned) != 0) end = (end + 3) & ~uint64_t(3);
    knownIndex_ = index;
    knownStart_ = position;
    knownEnd_ = end;
  }
  lastFieldFound = 1;
}

bool NamedFieldReader::BeginArray(const char* fieldName, const char* typeName, int32_t* countOut) {
  // Arrays are never converted: any stored type name is accepted.
  if (BeginField(fieldName, typeName, nullptr, true) == kFieldAbsent) return false;
  LayoutTreeIterator arrayNode{currentFrame->node.tree, currentFrame->node.index};  // field by field, as written
  int32_t count = countOut != nullptr ? *countOut : 0;
  uint64_t elementsStart = 0;
  bool counted = false;
  if (ReadStoredCount(&count)) {
    elementsStart = uint64_t(currentFrame->scanPosition) + 4;
    counted = true;
  } else {
    NamedFieldConverter converter = nullptr;
    int found = BeginField(kArraySizeFieldName, kTypeNameInt32, &converter, false);
    if (found != kFieldAbsent) {
      elementsStart = uint64_t(currentFrame->dataPosition) + 4;
      if (found > 0) {
        ReadWord(&count);
      } else if (converter != nullptr) {
        converter(&count, *this);
      }
      EndField();
      counted = true;
    }
  }
  if (counted) {
    // A stored count is checked against the bytes left before anything is sized to it.
    count = static_cast<int32_t>(BoundStoredCount(arrayNode, static_cast<uint32_t>(count), elementsStart));
    if (countOut != nullptr) *countOut = count;
  }
  if (Reserve(arrays, arrays.size + 1)) {
    arrays.PushBack(ArrayCursor{0, UINT32_MAX, INT32_MAX});
    currentArray = &arrays[arrays.size - 1];
  } else {
    ++lostArrays_;
  }
  return true;
}

void NamedFieldReader::EndArray() {
  if (lostArrays_ > 0) {
    --lostArrays_;
  } else if (arrays.size > 0) {
    --arrays.size;
  }
  currentArray = arrays.size > 0 ? &arrays[arrays.size - 1] : nullptr;
  EndField();
}

// ---- Versions, values ---------------------------------------------------------------------------

void NamedFieldReader::SetExpectedVersion(int32_t version) {
  if (currentFrame != nullptr) currentFrame->expectedVersion = version;
}

bool NamedFieldReader::IsCurrentVersion() const {
  return currentFrame != nullptr && currentFrame->node.Node().version == currentFrame->expectedVersion;
}

bool NamedFieldReader::IsStoredVersion(int16_t version) const {
  return currentFrame != nullptr && currentFrame->node.Node().version == version;
}

bool NamedFieldReader::IsStoredVersionAtMost(int16_t version) const {
  return currentFrame != nullptr && currentFrame->node.Node().version <= version;
}

void NamedFieldReader::SetCurrentTypeName(const char* typeName) {
  if (currentFrame != nullptr) currentFrame->expectedTypeName = typeName;
}

void NamedFieldReader::ReadBytesAt(uint32_t position, void* destination, uint32_t n) {
  SettleRun();
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  if (reader.HasFailed() || uint64_t(position) + n > uint64_t(dataStart) + dataSize) {
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t at = uint64_t(position) + i;
      reader.ReadAt(at > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(at), bytes + i, 1);
    }
    return;
  }
  if (n <= reader.blockSize) {
    reader.ReadAt(position, bytes, n);  // inside the locked block, or across one block end
    return;
  }
  reader.Seek(position);
  reader.ReadLarge(bytes, n);
}

void NamedFieldReader::ReverseBytes(void* destination, uint32_t n) {
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  for (uint32_t i = 0; i < n / 2; ++i) {
    uint8_t swapped = bytes[i];
    bytes[i] = bytes[n - 1 - i];
    bytes[n - 1 - i] = swapped;
  }
}

// ---- Named reads of scalars and references ------------------------------------------------------

namespace {
void ReadNamedValue(void* destination, uint32_t width, const char* fieldName, const char* typeName,
                    NamedFieldReader& reader) {
  if (reader.ReadPlannedScalar(fieldName, typeName, destination, width)) return;
  uint32_t position;
  if (reader.FindScalarInStoredOrder(fieldName, NamedFieldReader::kUnknownLength, typeName, &position)) {
    reader.ReadFieldValueAt(position, destination, width);
    return;
  }
  NamedFieldConverter converter = nullptr;
  int found = reader.BeginField(fieldName, typeName, &converter, false);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    reader.ReadFieldValue(destination, width);
  } else if (converter != nullptr) {
    converter(destination, reader);
  }
  reader.EndField();
}
}  // namespace

void ReadNamedWord(void* destination, const char* fieldName, const char* typeName, FieldMetaFlags,
                   NamedFieldReader& reader) {
  ReadNamedValue(destination, 4, fieldName, typeName, reader);
}

void ReadNamedUInt32(uint32_t* destination, const char* fieldName, FieldMetaFlags, NamedFieldReader& reader) {
  ReadNamedValue(destination, 4, fieldName, kTypeNameUInt32, reader);
}

void ReadNamedInt32(int32_t* destination, const char* fieldName, FieldMetaFlags, NamedFieldReader& reader) {
  ReadNamedValue(destination, 4, fieldName, kTypeNameInt32, reader);
}

void ReadNamedInt64(int64_t* destination, const char* fieldName, FieldMetaFlags, NamedFieldReader& reader) {
  ReadNamedValue(destination, 8, fieldName, kTypeNameInt64, reader);
}

void ReadNamedByte(void* destination, const char* fieldName, const char* typeName, FieldMetaFlags,
                   NamedFieldReader& reader) {
  ReadNamedValue(destination, 1, fieldName, typeName, reader);
}

void NamedFieldReader::TransferReference(GlobalObjectId& reference, const char* fieldName, FieldMetaFlags,
                                         const char* typeName) {
  NamedFieldConverter converter = nullptr;
  int found = BeginField(fieldName, typeName != nullptr ? typeName : kTypeNameGenericReference, &converter, true);
  if (found == kFieldAbsent) return;
  if (found > 0) {
    ReadNamedObjectReference(reference, *this);
  } else if (converter != nullptr) {
    converter(&reference, *this);
  }
  EndField();
}

void ReadNamedObjectReference(GlobalObjectId& reference, NamedFieldReader& reader) {
  if ((reader.flags & kArchiveFromFile) != 0) {
    int32_t fileIndex = 0;
    int64_t objectId = 0;
    reader.Transfer(fileIndex, kReferenceFileIndexFieldName);
    reader.Transfer(objectId, kReferenceObjectIdFieldName);
    FileReferenceToObjectId(ObjectFileReference{fileIndex, objectId}, &reference);
    return;
  }
  reader.Transfer(reference, kReferenceFileIndexFieldName);
  int64_t ignored = 0;
  reader.Transfer(ignored, kReferenceObjectIdFieldName);
}
