/*
 * Keeps a type's layout as a flat, depth-first array of nodes, where a node's depth alone tells
 * its parent, beside one buffer of NUL-terminated local names. Names are held as references,
 * either into the common pool or as byte offsets in that buffer. Both stored forms are read into a
 * separate tree, whose arrays are taken over only on success; scan entries are then built and a
 * generation number is taken. Changes to nodes or names go through MarkChanged, and a read plan is
 * accepted only for the generation it was made from.
 */
#include "serialization/layouts/layout_tree.h"

#include <atomic>
#include <cstring>

#include "foundation/reporting/report.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/common_names.h"

namespace {

constexpr LayoutTreeNode kFreshNode = {1, 0, 0, 0, 0, -1, -1, 0};
// Below this many local names a linear scan of the name buffer is cheaper than an index.
constexpr uint32_t kNameIndexThreshold = 32;
// The depth is kept in one byte: a child below depth 255 would wrap to 0 and look like a root, so
// AddChild refuses it. BuildScanEntries also sizes its table by this.
constexpr uint8_t kDeepestDepth = 255;
// Two 32-bit words: the node count, then the size of the name buffer in bytes.
constexpr size_t kBlobHeaderSize = 8;

// 32-bit FNV-1a. Bytes are taken as unsigned, so the result does not depend on the signedness of
// char.
uint32_t HashName(const char* text, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<uint8_t>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

uint32_t LoadWord(const uint8_t* bytes, bool swap) {
  uint32_t value;
  // Copied rather than read through a pointer, because names of varying length leave the words at
  // unaligned addresses.
  std::memcpy(&value, bytes, 4);
  return swap ? __builtin_bswap32(value) : value;
}

// Grows at least twofold, so adding one element at a time stays cheap: from capacity 8, a count of
// 9 reserves 16 and a count of 20 reserves 20.
template <class T>
bool GrowFor(DynamicArray<T>& array, size_t count) {
  if (array.Capacity() >= count) return true;
  size_t doubled = array.Capacity() * 2;
  return array.ReserveElements(doubled > count ? doubled : count);
}

template <class T>
bool CopyArray(DynamicArray<T>& to, const DynamicArray<T>& from) {
  // Emptied first, so a failed reservation leaves an empty array and not a partial copy. For the
  // same reason to and from must be different arrays.
  to.size = 0;
  if (from.size == 0) return true;
  if (!to.ReserveElements(from.size)) return false;
  std::memcpy(to.data, from.data, from.size * sizeof(T));
  to.size = from.size;
  return true;
}

bool ReferenceResolves(int32_t reference, size_t nameBytes) {
  uint32_t value = static_cast<uint32_t>(reference);
  // With the high bit set, the rest is an offset in the pool; otherwise the value is an offset in
  // the local names. An offset into the middle of a name also resolves, to that name's tail.
  if ((value & kCommonNameReferenceBit) != 0) return (value & ~kCommonNameReferenceBit) < GetCommonNamePoolSize();
  return value < nameBytes;
}

// What a stored tree must be before it is taken: a root at depth 0, every later node one level
// below it or deeper by at most one step, names NUL-terminated and every reference resolving.
bool IsWellFormedTree(const LayoutTreeNode* nodes, size_t nodeCount, const char* names, size_t nameBytes) {
  if (nodeCount == 0 || nodes[0].depth != 0) return false;
  // One NUL at the very end is enough: a string starting at any offset inside the buffer then ends
  // inside it.
  if (nameBytes > 0 && names[nameBytes - 1] != 0) return false;
  for (size_t i = 0; i < nodeCount; ++i) {
    const LayoutTreeNode& node = nodes[i];
    // Depths 0, 1, 2, 1 pass. 0, 1, 3 fails for the skipped level, and 0, 1, 0 for the second
    // root.
    if (i > 0 && (node.depth == 0 || node.depth > nodes[i - 1].depth + 1)) return false;
    if (!ReferenceResolves(node.typeName, nameBytes) || !ReferenceResolves(node.fieldName, nameBytes)) return false;
  }
  return true;
}

// The cursor of the node-by-node reader; every read checks that the field fits before end.
struct NodeStream {
  const uint8_t* cursor;
  const uint8_t* end;
  bool swap;

  bool Word(uint32_t* value) {
    if (end - cursor < 4) return false;
    *value = LoadWord(cursor, swap);
    cursor += 4;
    return true;
  }
  // The text is not copied: it points into the stored bytes and lives only as long as they do.
  bool Text(const char** text, size_t* length) {
    if (cursor >= end) return false;
    const void* terminator = std::memchr(cursor, 0, static_cast<size_t>(end - cursor));
    if (terminator == nullptr) return false;
    *text = reinterpret_cast<const char*>(cursor);
    *length = static_cast<size_t>(static_cast<const uint8_t*>(terminator) - cursor);
    cursor += *length + 1;
    return true;
  }
};

// The kStoredString* bits of node index: its first child an array named as every string's is,
// whose children are the common count and the 1-byte characters.
uint8_t StoredStringShape(const LayoutTreeNode* nodes, size_t nodeCount, size_t index) {
  // The shape takes four nodes in a row: the string, its array, the count and the element.
  // Depth-first order puts them next to each other.
  if (index + 3 >= nodeCount) return 0;
  const LayoutTreeNode& string = nodes[index];
  const LayoutTreeNode& array = nodes[index + 1];
  const LayoutTreeNode& count = nodes[index + 2];
  const LayoutTreeNode& element = nodes[index + 3];
  if (array.depth != string.depth + 1 || array.isArray == 0 || array.fieldName != CommonNameReference(kArrayFieldName) ||
      count.depth != array.depth + 1 || element.depth != count.depth ||
      count.fieldName != CommonNameReference(kArraySizeFieldName) ||
      count.typeName != CommonNameReference(kTypeNameInt32) || count.byteSize != 4 || !HasFixedStoredSize(count) ||
      element.fieldName != CommonNameReference(kArrayElementFieldName) ||
      element.typeName != CommonNameReference(kTypeNameChar) || element.byteSize != 1 || !HasFixedStoredSize(element)) {
    return 0;
  }
  uint8_t shape = kStoredStringShape;
  const size_t next = index + 4;
  // The end is known only when nothing follows the characters inside the string. For a string at
  // depth 2, a next node at depth 2 or less passes, while one at depth 3 is a further member and
  // leaves just the basic shape bit.
  if ((next >= nodeCount || nodes[next].depth <= string.depth) && string.byteSize < 0 && string.isArray == 0 &&
      array.byteSize < 0) {
    shape |= kStoredStringEndKnown;
    if ((array.metaFlags & kFieldAlignedAfter) != 0) shape |= kStoredStringArrayAligned;
    if ((string.metaFlags & kFieldAlignedAfter) != 0) shape |= kStoredStringAligned;
  }
  return shape;
}

}  // namespace

// ---- Iterator -----------------------------------------------------------------------------------

LayoutTreeIterator LayoutTreeIterator::Parent() const {
  const DynamicArray<LayoutTreeNode>& nodes = tree->nodes;
  int32_t depth = nodes[static_cast<size_t>(index)].depth;
  if (depth == 0) return {};
  // In depth-first order the nearest earlier node one level up is the parent. With depths 0, 1, 2,
  // 2, 1, node 3 steps back over node 2 to node 1. The cost grows with the distance.
  for (int32_t i = index - 1; i >= 0; --i) {
    if (nodes[static_cast<size_t>(i)].depth == depth - 1) return {tree, i};
  }
  return {};
}

LayoutTreeIterator LayoutTreeIterator::LastSibling() const {
  LayoutTreeIterator last = *this;
  for (LayoutTreeIterator next = NextSibling(); !next.IsNull(); next = next.NextSibling()) last = next;
  return last;
}

// ---- Tree ---------------------------------------------------------------------------------------

LayoutTree::LayoutTree(MemoryTag memoryLabel) { Construct(memoryLabel); }

LayoutTree::LayoutTree(const LayoutTree& other) {
  // Tags come first so that the copies are allocated under the source's tag; assignment keeps the
  // target's own tag.
  nodes.tag = names.tag = offsets.tag = nameIndex_.tag = scanEntries_.tag = other.nodes.tag;
  CopyFrom(other);
}

LayoutTree& LayoutTree::operator=(const LayoutTree& other) {
  // Self-assignment has to stop here, since CopyArray empties its target before it reads the
  // source.
  if (this != &other) CopyFrom(other);
  return *this;
}

LayoutTree::~LayoutTree() { FreeArrays(); }

// Leaves the tree without even a root but with its tags kept, so a caller that goes on using the
// tree must refill it.
void LayoutTree::FreeArrays() {
  nodes.FreeStorage();
  names.FreeStorage();
  offsets.FreeStorage();
  nameIndex_.FreeStorage();
  scanEntries_.FreeStorage();
  scanEntries_ = {nullptr, scanEntries_.tag, 0, 0};
  MarkChanged();
  nodes = {nullptr, nodes.tag, 0, 0};
  names = {nullptr, names.tag, 0, 0};
  offsets = {nullptr, offsets.tag, 0, 0};
  nameIndex_ = {nullptr, nameIndex_.tag, 0, 0};
  localNameCount_ = 0;
}

void LayoutTree::CopyFrom(const LayoutTree& other) {
  // The index is rebuilt on demand; the names it would index are the same.
  nameIndex_.size = 0;
  MarkChanged();
  if (!CopyArray(nodes, other.nodes) || !CopyArray(names, other.names) || !CopyArray(offsets, other.offsets)) {
    Construct(nodes.tag);  // out of memory (reported): at least a valid tree
    return;
  }
  localNameCount_ = other.localNameCount_;
  // The copy's scan entries and generation are taken when a reader first asks: a copy is most often
  // read once, on the thread that made it.
}

// Moves the buffers by copying the array headers and then clearing those of other, so each buffer
// keeps one owner. other must be a different tree, because this one's arrays are freed first. Scan
// entries are not moved; the readers build them anew afterwards.
void LayoutTree::TakeArrays(LayoutTree& other) {
  FreeArrays();
  nodes = other.nodes;
  names = other.names;
  offsets = other.offsets;
  nameIndex_ = other.nameIndex_;
  localNameCount_ = other.localNameCount_;
  other.nodes = {nullptr, other.nodes.tag, 0, 0};
  other.names = {nullptr, other.names.tag, 0, 0};
  other.offsets = {nullptr, other.offsets.tag, 0, 0};
  other.nameIndex_ = {nullptr, other.nameIndex_.tag, 0, 0};
  other.localNameCount_ = 0;
  other.MarkChanged();
}

void LayoutTree::Construct(MemoryTag memoryLabel) {
  // Frees before the tags change, so old buffers are released under the tag they had. If the
  // reservation below fails, the tree stays without a root, which ReadNodes checks for.
  FreeArrays();
  nodes.tag = names.tag = offsets.tag = nameIndex_.tag = scanEntries_.tag = memoryLabel;
  if (nodes.ReserveElements(1)) nodes.PushBack(kFreshNode);
}

// The node goes to the end of the array, so it belongs to parentIndex only if no later branch has
// been started. With depths 0, 1, 1, adding a child to node 1 appends depth 2 after node 2 and
// thereby makes it node 2's child. Growth may move the array, so references to nodes do not
// survive this call.
int32_t LayoutTree::AddChild(int32_t parentIndex) {
  uint8_t parentDepth = nodes[static_cast<size_t>(parentIndex)].depth;
  if (parentDepth == kDeepestDepth || nodes.size >= static_cast<size_t>(INT32_MAX)) return -1;
  if (!GrowFor(nodes, nodes.size + 1)) return -1;
  LayoutTreeNode node = kFreshNode;
  node.depth = static_cast<uint8_t>(parentDepth + 1);
  nodes.PushBack(node);
  MarkChanged();
  return static_cast<int32_t>(nodes.size - 1);
}

// Returns a reference, or -1 on failure. Pool references have the high bit set and are therefore
// negative too, so callers must compare with -1 and not test for a value below 0.
int32_t LayoutTree::InternName(const char* text) {
  if (text == nullptr) text = kEmptyName;
  // The pool goes first, so a common name has the same reference in every tree that interns it,
  // and StoredStringShape can compare plain integers.
  if (const char* common = FindCommonName(text)) return CommonNameReference(common);
  size_t length = std::strlen(text);
  int32_t found = FindLocalName(text, length);
  if (found >= 0) return found;
  int32_t reference = -1;
  if (!AppendLocalName(text, length, &reference)) return -1;
  return reference;
}

int32_t LayoutTree::FindLocalName(const char* text, size_t length) {
  if (nameIndex_.size == 0 && localNameCount_ >= kNameIndexThreshold) RebuildNameIndex(localNameCount_ * 4);
  if (nameIndex_.size > 0) {
    size_t mask = nameIndex_.size - 1;
    // Linear probing; the mask works as a modulo because the slot count is a power of two. A
    // negative slot is empty and ends the search.
    for (size_t slot = HashName(text, length) & mask;; slot = (slot + 1) & mask) {
      int32_t offset = nameIndex_[slot];
      if (offset < 0) return -1;
      const char* name = names.data + offset;
      // strncmp stops at a NUL in name, so name[length] is read only when the first length
      // characters match and lies within that name. It then rejects longer names that merely begin
      // with text.
      if (std::strncmp(name, text, length) == 0 && name[length] == 0) return offset;
    }
  }
  // The names end with a NUL (checked when a stored tree is read), so each scan stays inside.
  for (size_t offset = 0; offset < names.size;) {
    const char* name = names.data + offset;
    size_t nameLength = std::strlen(name);
    if (nameLength == length && std::memcmp(name, text, length) == 0) return static_cast<int32_t>(offset);
    offset += nameLength + 1;
  }
  return -1;
}

// The new name's reference is the old end of the buffer: with 3 bytes in use, adding "cd" gives
// reference 3 and a size of 6. text must not point into names, which may move while growing.
bool LayoutTree::AppendLocalName(const char* text, size_t length, int32_t* reference) {
  size_t offset = names.size;
  // Keeps offsets below the high bit, which would turn a local reference into a pool reference.
  if (offset + length + 1 > static_cast<size_t>(INT32_MAX)) return false;
  if (!GrowFor(names, offset + length + 1)) return false;
  std::memcpy(names.data + offset, text, length + 1);
  names.size = offset + length + 1;
  MarkChanged();
  *reference = static_cast<int32_t>(offset);
  ++localNameCount_;
  if (nameIndex_.size > 0) {
    // With 128 slots, a count of 65 asks for 256. The rebuild walks the whole name buffer and so
    // takes in the new name; otherwise that name is indexed alone.
    if (localNameCount_ * 2 > nameIndex_.size) {
      RebuildNameIndex(nameIndex_.size * 2);
    } else {
      IndexLocalName(*reference);
    }
  }
  return true;
}

void LayoutTree::IndexLocalName(int32_t reference) {
  const char* name = names.data + reference;
  size_t length = std::strlen(name);
  size_t mask = nameIndex_.size - 1;
  for (size_t slot = HashName(name, length) & mask;; slot = (slot + 1) & mask) {
    int32_t offset = nameIndex_[slot];
    if (offset < 0) {
      nameIndex_[slot] = reference;
      return;
    }
    // A stored buffer may hold a text twice; the first one is the one a scan would find.
    if (std::strcmp(names.data + offset, name) == 0) return;
  }
}

bool LayoutTree::RebuildNameIndex(size_t slotCount) {
  // Rounds up to a power of two, at least 64: a request for 130 gives 256.
  size_t slots = 64;
  while (slots < slotCount) slots *= 2;
  // Size 0 means no index to FindLocalName, so a failed reservation falls back to scanning.
  nameIndex_.size = 0;
  if (!nameIndex_.ReserveElements(slots)) return false;  // scanning still works
  nameIndex_.size = slots;
  // Empty slots hold -1 because 0 is a valid offset, that of the first name.
  for (size_t i = 0; i < slots; ++i) nameIndex_[i] = -1;
  uint32_t count = 0;
  for (size_t offset = 0; offset < names.size; offset += std::strlen(names.data + offset) + 1) {
    IndexLocalName(static_cast<int32_t>(offset));
    ++count;
  }
  localNameCount_ = count;
  return true;
}

void LayoutTree::SetOffset(int32_t nodeIndex, int32_t value) {
  if (nodeIndex < 0) return;
  size_t index = static_cast<size_t>(nodeIndex);
  if (index >= offsets.size) {
    if (!GrowFor(offsets, index + 1)) return;
    // Skipped nodes get -1, the value GetOffset also returns beyond the end. Setting node 5 when 2
    // offsets exist fills 2 to 5 with -1 before 5 gets its value.
    for (size_t i = offsets.size; i <= index; ++i) offsets.data[i] = -1;
    offsets.size = index + 1;
  }
  offsets[index] = value;
}

bool LayoutTree::OfferReadPlan(DynamicArray<NamedReadStep>& steps, uint64_t generation) {
  // Generation 0 is refused because TakeGeneration counts from 1. The buffer must be owned by
  // steps, since DropReadPlan later frees it. On any false return steps stays with the caller.
  if (generation == 0 || generation != generation_ || steps.size == 0 || !steps.OwnsBuffer()) return false;
  uint8_t expected = kNoReadPlan;
  // Of several threads offering at once, one moves the state on and may write the plan; the others
  // fail here.
  if (!readPlanState_.compare_exchange_strong(expected, kReadPlanOffered, std::memory_order_acquire)) return false;
  readPlan_ = steps;
  readPlanGeneration_ = generation;
  steps = {nullptr, steps.tag, 0, 0};
  // Stored last with release order, so a thread that sees the held state through an acquire load
  // also sees the plan and its generation.
  readPlanState_.store(kReadPlanHeld, std::memory_order_release);
  return true;
}

void LayoutTree::DropReadPlan() {
  // Only while no reader reads the tree: a change or its end.
  readPlan_.FreeStorage();
  readPlan_ = {nullptr, kMemoryTagDefault, 0, 0};
  readPlanGeneration_ = 0;
  readPlanState_.store(kNoReadPlan, std::memory_order_relaxed);
}

void LayoutTree::TakeGeneration() {
  // One counter for all trees, so a plan made for one tree does not match another. Relaxed order
  // is enough, as only the uniqueness of the number matters.
  static std::atomic<uint64_t> lastGeneration{0};
  generation_ = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

const LayoutTreeScanEntry* LayoutTree::BuildScanEntries() {
  // Set before the work, so a failed build also counts as known, with a null result.
  scanEntriesKnown_ = true;
  // Records which buffers the entries describe: entry names point into the local names or the
  // pool, so moving the name buffer would leave them dangling.
  scanNodes_ = nodes.data;
  scanNodeCount_ = nodes.size;
  scanNames_ = names.data;
  scanNameBytes_ = names.size;
  scanEntriesBuilt_ = nullptr;
  scanEntries_.size = 0;
  if (nodes.size == 0 || !scanEntries_.ReserveElements(nodes.size)) return nullptr;  // reported
  // From the last node back: the next node at each depth, forgotten below a shallower node.
  int32_t nextAt[kDeepestDepth + 1];
  uint32_t deepestKnown = 0;
  nextAt[0] = 0;
  for (size_t i = nodes.size; i-- > 0;) {
    const LayoutTreeNode& node = nodes.data[i];
    const uint32_t depth = node.depth;
    // Levels deeper than the node handled just before hold positions from another branch and are
    // cleared. Depths 0, 1, 2, 1 give next siblings 0, 3, 0, 0, where 0 means none, since the root
    // is nobody's sibling.
    if (depth > deepestKnown) {
      for (uint32_t d = deepestKnown + 1; d <= depth; ++d) nextAt[d] = 0;
    }
    LayoutTreeScanEntry& entry = scanEntries_.data[i];
    entry.stringShape = StoredStringShape(nodes.data, nodes.size, i);
    entry.unused = 0;
    entry.nextSibling = nextAt[depth];
    nextAt[depth] = static_cast<int32_t>(i);
    deepestKnown = depth;
    entry.skipWidth = HasFixedStoredSize(node) ? node.byteSize : -1;
    entry.typeName = node.typeName;
    entry.name = nullptr;
    entry.nameLength = kLayoutTreeNoNameLength;
    const uint32_t reference = static_cast<uint32_t>(node.fieldName);
    const char* name = nullptr;
    size_t available = 0;
    if ((reference & kCommonNameReferenceBit) != 0) {
      uint32_t offset = reference & ~kCommonNameReferenceBit;
      if (offset < GetCommonNamePoolSize()) {
        name = GetCommonNamePool() + offset;
        available = GetCommonNamePoolSize() - offset;
      }
    } else if (reference < names.size) {
      name = names.data + reference;
      available = names.size - reference;
    }
    // The search is bounded by the bytes left in the block. A name that does not resolve, has no
    // NUL or is too long for the length field keeps the null pointer and the no-name length set
    // above.
    const void* end = name != nullptr ? std::memchr(name, 0, available) : nullptr;
    if (end != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(end) - name);
      if (length < kLayoutTreeNoNameLength) {
        entry.name = name;
        entry.nameLength = static_cast<uint16_t>(length);
      }
    }
  }
  scanEntries_.size = nodes.size;
  scanEntriesBuilt_ = scanEntries_.data;
  return scanEntriesBuilt_;
}

int32_t LayoutTree::GetOffset(int32_t nodeIndex) const {
  if (nodeIndex < 0 || static_cast<size_t>(nodeIndex) >= offsets.size) return -1;
  return offsets[static_cast<size_t>(nodeIndex)];
}

// Compares both subtrees in step, child by child in order. The running index, isArray and all meta
// flags except the alignment bit are left out, so trees differing only in those are equal.
bool LayoutTree::Equals(LayoutTreeIterator a, LayoutTreeIterator b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  const LayoutTreeNode& x = a.Node();
  const LayoutTreeNode& y = b.Node();
  if (x.byteSize != y.byteSize || x.version != y.version) return false;
  if (!NamesEqual(a.FieldName(), b.FieldName()) || !NamesEqual(a.TypeName(), b.TypeName())) return false;
  if (((x.metaFlags ^ y.metaFlags) & kFieldAlignedAfter) != 0) return false;
  LayoutTreeIterator childA = a.FirstChild();
  LayoutTreeIterator childB = b.FirstChild();
  while (!childA.IsNull() && !childB.IsNull()) {
    if (!Equals(childA, childB)) return false;
    childA = childA.NextSibling();
    childB = childB.NextSibling();
  }
  // Both must run out together; otherwise one node has more children.
  return childA.IsNull() && childB.IsNull();
}

// ---- Stored forms -------------------------------------------------------------------------------

bool LayoutTree::ReadBlob(const uint8_t*& cursor, const uint8_t* end, bool swap) {
  if (end < cursor || static_cast<size_t>(end - cursor) < kBlobHeaderSize) return false;
  uint64_t available = static_cast<uint64_t>(end - cursor);
  uint32_t nodeCount = LoadWord(cursor, swap);
  uint32_t nameBytes = LoadWord(cursor + 4, swap);
  // Computed in 64 bits, so a huge node count cannot wrap round and pass the size check below.
  uint64_t nodeBytes = uint64_t(nodeCount) * sizeof(LayoutTreeNode);
  if (kBlobHeaderSize + nodeBytes + nameBytes > available) return false;

  // Everything is read into this separate tree; on failure neither the present tree nor the cursor
  // has changed.
  LayoutTree read(nodes.tag);
  // Drops the root that the constructor adds, as the stored nodes bring their own.
  read.nodes.size = 0;
  if (!read.nodes.ReserveElements(nodeCount) || !read.names.ReserveElements(nameBytes)) return false;
  const uint8_t* bytes = cursor + kBlobHeaderSize;
  if (nodeCount > 0) std::memcpy(read.nodes.data, bytes, nodeBytes);
  if (nameBytes > 0) std::memcpy(read.names.data, bytes + nodeBytes, nameBytes);
  read.nodes.size = nodeCount;
  read.names.size = nameBytes;
  // The nodes were copied whole, so each field wider than a byte is swapped by its own width.
  if (swap) {
    for (LayoutTreeNode& node : read.nodes) {
      node.version = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(node.version)));
      node.typeName = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(node.typeName)));
      node.fieldName = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(node.fieldName)));
      node.byteSize = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(node.byteSize)));
      node.index = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(node.index)));
      node.metaFlags = __builtin_bswap32(node.metaFlags);
    }
  }
  // The size check alone would let a damaged file's references and depths reach past the arrays.
  if (!IsWellFormedTree(read.nodes.data, read.nodes.size, read.names.data, read.names.size)) return false;
  TakeArrays(read);
  // Here, on the reading thread, before the tree is shared.
  BuildScanEntries();
  TakeGeneration();
  cursor = bytes + nodeBytes + nameBytes;
  return true;
}

namespace {

// Reads one node and its subtree into tree.nodes[index]; depth counts the root as 1.
bool ReadStoredNode(LayoutTree& tree, int32_t index, NodeStream& stream, int32_t formatVersion, int32_t depth) {
  // Bounds the recursion, whose depth is set by the stored data.
  if (depth > kLayoutTreeMaxNodeDepth) {
    ENGINE_ERROR("A stored type layout nests deeper than %d levels; the type table is unreadable",
                 kLayoutTreeMaxNodeDepth);
    return false;
  }
  const char* text;
  size_t length;
  if (!stream.Text(&text, &length)) return false;
  int32_t typeName = tree.InternName(text);
  if (typeName == -1) return false;
  // Works on the reference, after interning has found the retired names in the pool. Field names
  // are not mapped.
  typeName = MapLegacyTypeName(typeName);
  if (!stream.Text(&text, &length)) return false;
  int32_t fieldName = tree.InternName(text);
  if (fieldName == -1) return false;

  uint32_t byteSize;
  uint32_t nodeIndex = static_cast<uint32_t>(-1);
  uint32_t isArray;
  uint32_t version;
  uint32_t metaFlags = 0;
  uint32_t childCount;
  if (!stream.Word(&byteSize)) return false;
  // The word order depends on the format: 2 has an extra word after the byte size, which is
  // dropped, and 3 has neither index nor meta flags, which keep -1 and 0.
  if (formatVersion == 2) {
    uint32_t skipped;
    if (!stream.Word(&skipped)) return false;
  }
  if (formatVersion != 3 && !stream.Word(&nodeIndex)) return false;
  if (!stream.Word(&isArray) || !stream.Word(&version)) return false;
  if (formatVersion != 3 && !stream.Word(&metaFlags)) return false;
  if (!stream.Word(&childCount)) return false;

  // Taken only now and not used once the loop below starts, since AddChild may move the nodes. The
  // recursion therefore passes indices.
  LayoutTreeNode& node = tree.nodes[static_cast<size_t>(index)];
  node.typeName = typeName;
  node.fieldName = fieldName;
  node.byteSize = static_cast<int32_t>(byteSize);
  node.index = static_cast<int32_t>(nodeIndex);
  // Only the low byte of the stored word counts, so 256 would read as 0.
  node.isArray = static_cast<uint8_t>(isArray & 0xFF);
  node.version = static_cast<int16_t>(version & 0xFFFF);
  node.metaFlags = metaFlags;

  if (childCount > kLayoutTreeMaxChildCount) {
    ENGINE_ERROR("A stored type layout has a field with %u children (at most %u); the type table is unreadable",
                 childCount, kLayoutTreeMaxChildCount);
    return false;
  }
  // Each child's subtree is read completely before its next sibling is added, the order AddChild
  // relies on.
  for (uint32_t i = 0; i < childCount; ++i) {
    int32_t child = tree.AddChild(index);
    if (child < 0 || !ReadStoredNode(tree, child, stream, formatVersion, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool LayoutTree::ReadNodes(const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion, bool swap) {
  if (end < cursor) return false;
  // Read into a fresh tree, so a failed read leaves this one as it was.
  LayoutTree read(nodes.tag);
  // The constructor could not allocate the root that node 0 is read into.
  if (read.nodes.size == 0) return false;
  NodeStream stream{cursor, end, swap};
  if (!ReadStoredNode(read, 0, stream, formatVersion, 1)) return false;
  TakeArrays(read);
  BuildScanEntries();
  TakeGeneration();
  cursor = stream.cursor;
  return true;
}

bool LayoutTree::Read(const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion, bool swap) {
  // Formats 10, 12 and later are blobs; 11 is read node by node, like those below 10.
  if (formatVersion == 10 || formatVersion > 11) return ReadBlob(cursor, end, swap);
  return ReadNodes(cursor, end, formatVersion, swap);
}

// Appends to out in the machine's own byte order, in the layout ReadBlob takes: header, nodes,
// names. Offsets, name index and scan entries are not stored. If out cannot grow, its size stays
// as it was.
bool LayoutTree::WriteBlob(DynamicArray<uint8_t>& out) const {
  size_t nodeBytes = nodes.size * sizeof(LayoutTreeNode);
  size_t total = out.size + kBlobHeaderSize + nodeBytes + names.size;
  if (!GrowFor(out, total)) return false;
  uint32_t header[2] = {static_cast<uint32_t>(nodes.size), static_cast<uint32_t>(names.size)};
  uint8_t* bytes = out.data + out.size;
  std::memcpy(bytes, header, kBlobHeaderSize);
  if (nodeBytes > 0) std::memcpy(bytes + kBlobHeaderSize, nodes.data, nodeBytes);
  if (names.size > 0) std::memcpy(bytes + kBlobHeaderSize + nodeBytes, names.data, names.size);
  out.size = total;
  return true;
}
