// Layout trees: the description of one serialized type as a flat pre-order array of 24-byte nodes
// (field name, type name, byte size, array mark, version, meta flags, running index), the names
// that are not in the common-name pool, and where each field lives in the described object. The
// running program builds one per type with the LayoutTreeBuilder; object files store one per type
// in one of two forms, read here. Comparing two trees decides whether an object can be read with
// the binary readers or needs the NamedFieldReader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/common_names.h"
#include "serialization/layouts/named_read_step.h"

// Trees that belong to object files.
constexpr MemoryTag kMemoryTagObjectFileLayoutTree = 75;

// One field. This is also the stored record of the blob form, so its layout is fixed: 24 bytes,
// little-endian in files of the running byte order. Names are 32-bit references, never pointers:
// with the high bit set the offset of a pool name, else the offset in the tree's name buffer.
struct LayoutTreeNode {
  int16_t version;     // transfer version of the field's type; 1 by default
  uint8_t depth;       // 0 for the root, parent depth + 1 for children
  uint8_t isArray;     // 1: the first child is the 4-byte count, the second the element
  int32_t typeName;    // name reference
  int32_t fieldName;   // name reference
  int32_t byteSize;    // stored size in bytes, -1 when variable
  int32_t index;       // running number given by the describer, -1 for none
  uint32_t metaFlags;  // FieldMetaFlags
};
static_assert(sizeof(LayoutTreeNode) == 24);
static_assert(offsetof(LayoutTreeNode, version) == 0);
static_assert(offsetof(LayoutTreeNode, depth) == 2);
static_assert(offsetof(LayoutTreeNode, isArray) == 3);
static_assert(offsetof(LayoutTreeNode, typeName) == 4);
static_assert(offsetof(LayoutTreeNode, fieldName) == 8);
static_assert(offsetof(LayoutTreeNode, byteSize) == 12);
static_assert(offsetof(LayoutTreeNode, index) == 16);
static_assert(offsetof(LayoutTreeNode, metaFlags) == 20);

// Whether a node's stored form is its byte size alone: fixed, nothing aligned inside it or after it.
inline bool HasFixedStoredSize(const LayoutTreeNode& node) {
  return node.byteSize >= 0 && (node.metaFlags & (kFieldAlignedAfter | kFieldHasAlignedChild)) == 0;
}

// Limits of the node-by-node form: nesting levels (the root counts as 1) and children per node.
constexpr int32_t kLayoutTreeMaxNodeDepth = 50;
constexpr uint32_t kLayoutTreeMaxChildCount = 5000;

class LayoutTree;

// What the in-order look-up reads of a node, in one place: the next node at the same depth, the
// field name's text and length and the fixed width, so that finding the next stored field follows
// no depths and compares a length before any byte; and whether the node has the shape every string
// is stored in. Derived from the nodes and names, never stored.
struct LayoutTreeScanEntry {
  const char* name;      // the field name's text in the pool or the tree's name buffer
  int32_t nextSibling;   // 0 for none: the root is nobody's sibling
  int32_t skipWidth;     // the byte size when the field is skipped by its size alone, else -1
  int32_t typeName;      // the node's type name reference
  uint16_t nameLength;   // kLayoutTreeNoNameLength when the name points nowhere or is longer
  uint8_t stringShape;   // kStoredString* bits
  uint8_t unused;
};
static_assert(sizeof(LayoutTreeScanEntry) == 24);
constexpr uint16_t kLayoutTreeNoNameLength = UINT16_MAX;
// The node's only child is an array of the common 4-byte int32 count and 1-byte characters.
constexpr uint8_t kStoredStringShape = 1;
// Also: the node and its array are of variable size and the node is no array itself, so the string
// ends where its characters do, rounded up to 4 bytes as the two next bits say.
constexpr uint8_t kStoredStringEndKnown = 2;
constexpr uint8_t kStoredStringArrayAligned = 4;
constexpr uint8_t kStoredStringAligned = 8;

// A node of a tree; the null iterator has a null tree and index 0. Navigation compares depths: a
// node's children follow it directly and each subtree is contiguous.
struct LayoutTreeIterator {
  LayoutTree* tree = nullptr;
  int32_t index = 0;

  bool IsNull() const { return tree == nullptr; }
  LayoutTreeNode& Node() const;
  // The first earlier node one level up; null for the root.
  LayoutTreeIterator Parent() const;
  // The next node when it is one level down, else null.
  LayoutTreeIterator FirstChild() const;
  // The next node at this depth before any shallower node, else null.
  LayoutTreeIterator NextSibling() const;
  // The last node NextSibling reaches from here (this node when it has no next sibling).
  // entry point for tests' checks: the last node NextSibling reaches; game has no reader.
  LayoutTreeIterator LastSibling() const;
  // The node's names; null for a reference that points nowhere.
  const char* TypeName() const;
  const char* FieldName() const;

  bool operator==(const LayoutTreeIterator&) const = default;
};

// Null names are equal only to themselves; two pool names are equal when they are one pointer;
// other names compare byte by byte.
inline bool NamesEqual(const char* a, const char* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || (IsCommonName(a) && IsCommonName(b))) return false;
  // Stored names are short: a loop here beats a call.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

class LayoutTree {
 public:
  explicit LayoutTree(MemoryTag memoryLabel = kMemoryTagDefault);
  LayoutTree(const LayoutTree& other);
  LayoutTree& operator=(const LayoutTree& other);
  ~LayoutTree();

  // Back to the one root node {version 1, depth 0, byte size -1, index -1}, no names, no offsets;
  // all three arrays are allocated under memoryLabel.
  void Construct(MemoryTag memoryLabel);

  // Appends a child of parentIndex at the end (only while building in pre-order) and returns its
  // index; -1 when the node cannot be added (no memory, or the parent is at the deepest depth a
  // node can record).
  int32_t AddChild(int32_t parentIndex);
  // The reference of text: its pool reference when the pool has it, else the offset of an equal
  // name in the name buffer, appended when there is none (-1 when it could not be).
  int32_t InternName(const char* text);
  // Where field nodeIndex lives in the described object (high bit: in its second range).
  void SetOffset(int32_t nodeIndex, int32_t value);
  // -1 when none was recorded.
  int32_t GetOffset(int32_t nodeIndex) const;

  // Byte size, version, both names and the aligned-after flag equal, and the children equal
  // pairwise with both lists ending together.
  static bool Equals(LayoutTreeIterator a, LayoutTreeIterator b);

  // The stored forms. cursor advances past what was read; on false the tree is unchanged.
  // Blob form: u32 node count, u32 name bytes, the nodes, the names; checked to be a well-formed
  // tree whose names all resolve before it is taken.
  bool ReadBlob(const uint8_t*& cursor, const uint8_t* end, bool swap);
  // Node-by-node form of older files (format version 2: a skipped word before the index; 3: no
  // index and no flags). Excessive nesting or child counts are reported.
  bool ReadNodes(const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion, bool swap);
  // The form of formatVersion: the blob for 10 and above 11, else node by node.
  bool Read(const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion, bool swap);
  // Appends the blob form in the running byte order; false when out could not grow.
  bool WriteBlob(DynamicArray<uint8_t>& out) const;

  // One entry per node, built when first asked for and kept until the nodes or names change
  // through the tree; null when they could not be built. Asking writes the tree the first time, so
  // a tree that several threads read has its entries and generation before it is shared: a stored
  // tree takes both when it is read.
  const LayoutTreeScanEntry* ScanEntries() {
    if (scanEntriesKnown_ && scanNodes_ == nodes.data && scanNodeCount_ == nodes.size && scanNames_ == names.data &&
        scanNameBytes_ == names.size) {
      return scanEntriesBuilt_;
    }
    return BuildScanEntries();
  }
  // Code that edits nodes or names in place calls this afterwards: what readers derived from the
  // tree (its scan entries, a reader's recorded look-ups) is derived again.
  void MarkChanged() {
    scanEntriesKnown_ = false;
    generation_ = 0;
    readCount_.store(0, std::memory_order_relaxed);
    if (readPlanState_.load(std::memory_order_relaxed) != kNoReadPlan) DropReadPlan();
  }

  // The look-ups a named reader recorded on the tree as it now is, left for every reader after it:
  // handed over once, read-only from then on, dropped when the tree changes. Readers on several
  // threads may take and offer it at once.
  struct ReadPlan {
    const NamedReadStep* steps;
    size_t count;  // 0: none
  };
  // The plan recorded for generation (GetGeneration's), if the tree holds one.
  ReadPlan GetReadPlan(uint64_t generation) const {
    if (readPlanState_.load(std::memory_order_acquire) != kReadPlanHeld || readPlanGeneration_ != generation) {
      return ReadPlan{nullptr, 0};
    }
    return ReadPlan{readPlan_.data, readPlan_.size};
  }
  // Takes steps (recorded for generation) as the tree's plan, leaving steps empty; false (steps
  // kept) when the tree holds a plan already, is being handed one or has changed since.
  bool OfferReadPlan(DynamicArray<NamedReadStep>& steps, uint64_t generation);
  // The reads begun through the tree as it now is before this one, counted up to 2.
  uint32_t NoteRead() {
    const uint32_t count = readCount_.load(std::memory_order_relaxed);
    if (count < 2) readCount_.store(static_cast<uint8_t>(count + 1), std::memory_order_relaxed);
    return count;
  }
  // A number no other tree and no earlier state of this one has had (taken from a count shared by
  // all trees when first asked for after a change), so that a tree built where a destroyed one was
  // is not taken for it.
  uint64_t GetGeneration() {
    if (generation_ == 0) TakeGeneration();
    return generation_;
  }

  LayoutTreeIterator Root() { return LayoutTreeIterator{this, 0}; }
  MemoryTag GetMemoryLabel() const { return nodes.tag; }
  // The name a reference stands for; null when it points nowhere.
  const char* ResolveName(int32_t reference) const {
    uint32_t value = static_cast<uint32_t>(reference);
    if ((value & kCommonNameReferenceBit) != 0) return ResolveCommonNameReference(reference);
    return value < names.size ? names.data + value : nullptr;
  }
  // NamesEqual(ResolveName(reference), text) for a text of length bytes (its NUL excluded) that
  // lies in the pool when textIsCommon: one bounded block compare instead of a byte loop. A name
  // with fewer bytes left in its buffer than the text and its NUL cannot equal it.
  bool NameIs(int32_t reference, const char* text, size_t length, bool textIsCommon) const {
    return NameIsIn(names.data, names.size, reference, text, length, textIsCommon);
  }
  // The same over a name buffer of nameBytes bytes at localNames, as a reader keeps it at hand.
  static bool NameIsIn(const char* localNames, size_t nameBytes, int32_t reference, const char* text, size_t length,
                       bool textIsCommon) {
    uint32_t value = static_cast<uint32_t>(reference);
    const char* name;
    size_t available;
    if ((value & kCommonNameReferenceBit) != 0) {
      uint32_t offset = value & ~kCommonNameReferenceBit;
      if (offset >= kCommonNamePoolSize) return false;
      name = kCommonNamePoolBegin + offset;
      if (textIsCommon) return name == text;
      available = kCommonNamePoolSize - offset;
    } else {
      if (value >= nameBytes) return false;
      name = localNames + value;
      available = nameBytes - value;
    }
    return length < available && SameBytes(name, text, length + 1);
  }
  // Whether the n bytes at a and b are equal; both must have n bytes to read. Names are short:
  // up to 32 bytes are two or four overlapping word compares, without a call or a byte loop.
  static bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
      if (n > 32) return std::memcmp(a, b, n) == 0;
      uint64_t difference = Word64(a) ^ Word64(b);
      difference |= Word64(a + n - 8) ^ Word64(b + n - 8);
      if (n > 16) {
        difference |= Word64(a + 8) ^ Word64(b + 8);
        difference |= Word64(a + n - 16) ^ Word64(b + n - 16);
      }
      return difference == 0;
    }
    if (n >= 4) return ((Word32(a) ^ Word32(b)) | (Word32(a + n - 4) ^ Word32(b + n - 4))) == 0;
    // 1 to 3 bytes: the first, middle and last cover them all.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }

  DynamicArray<LayoutTreeNode> nodes;  // pre-order; there is always the root
  DynamicArray<char> names;            // NUL-terminated names that are not pool names
  DynamicArray<int32_t> offsets;       // per node index; may be shorter than nodes

 private:
  int32_t FindLocalName(const char* text, size_t length);
  bool AppendLocalName(const char* text, size_t length, int32_t* reference);
  void IndexLocalName(int32_t reference);
  bool RebuildNameIndex(size_t slotCount);
  void FreeArrays();
  void CopyFrom(const LayoutTree& other);
  void TakeArrays(LayoutTree& other);

  static uint64_t Word64(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
  }
  static uint32_t Word32(const char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
  }

  // Open-addressing index over the name buffer (offsets, -1 for empty slots), built once a tree
  // has enough names that scanning them for every intern would cost more; not stored, not copied.
  DynamicArray<int32_t> nameIndex_;
  uint32_t localNameCount_ = 0;

  const LayoutTreeScanEntry* BuildScanEntries();
  // The entries, the arrays they were built from, and the result of the last build (null when it
  // failed, so that a tree out of memory is not rebuilt for every object).
  DynamicArray<LayoutTreeScanEntry> scanEntries_;
  const LayoutTreeScanEntry* scanEntriesBuilt_ = nullptr;
  const LayoutTreeNode* scanNodes_ = nullptr;
  size_t scanNodeCount_ = 0;
  const char* scanNames_ = nullptr;
  size_t scanNameBytes_ = 0;
  bool scanEntriesKnown_ = false;
  void TakeGeneration();
  uint64_t generation_ = 0;  // 0: none taken since the last change

  void DropReadPlan();
  static constexpr uint8_t kNoReadPlan = 0;
  static constexpr uint8_t kReadPlanOffered = 1;  // being handed over
  static constexpr uint8_t kReadPlanHeld = 2;
  DynamicArray<NamedReadStep> readPlan_;
  uint64_t readPlanGeneration_ = 0;
  std::atomic<uint8_t> readPlanState_{kNoReadPlan};
  std::atomic<uint8_t> readCount_{0};
};

// The navigation the readers run for every field, inline.
inline LayoutTreeNode& LayoutTreeIterator::Node() const { return tree->nodes[static_cast<size_t>(index)]; }

inline LayoutTreeIterator LayoutTreeIterator::FirstChild() const {
  const DynamicArray<LayoutTreeNode>& nodes = tree->nodes;
  size_t next = static_cast<size_t>(index) + 1;
  if (next < nodes.size && nodes[next].depth == nodes[static_cast<size_t>(index)].depth + 1) {
    return {tree, static_cast<int32_t>(next)};
  }
  return {};
}

inline LayoutTreeIterator LayoutTreeIterator::NextSibling() const {
  const DynamicArray<LayoutTreeNode>& nodes = tree->nodes;
  uint8_t depth = nodes[static_cast<size_t>(index)].depth;
  for (size_t i = static_cast<size_t>(index) + 1; i < nodes.size; ++i) {
    if (nodes[i].depth <= depth) {
      return nodes[i].depth == depth ? LayoutTreeIterator{tree, static_cast<int32_t>(i)} : LayoutTreeIterator{};
    }
  }
  return {};
}

inline const char* LayoutTreeIterator::TypeName() const { return tree->ResolveName(Node().typeName); }
inline const char* LayoutTreeIterator::FieldName() const { return tree->ResolveName(Node().fieldName); }
