// Reads a stored layout tree from arbitrary bytes, in the form the first byte chooses, then reads a
// test record by name from the bytes after the tree with that tree. A damaged tree must be refused
// or, once accepted, be a well-formed tree: every name resolves, navigation stays inside, it
// equals its copy and its blob form reads back to the same nodes. A damaged object must end in
// zeros, kept values or a failed reader, never a crash, a hang or a huge allocation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/vector_list_transfer.h"

namespace {

struct Part {
  static constexpr const char* kTransferTypeName = "Part";
  static constexpr int16_t kTransferVersion = 2;
  uint8_t kind = 0;
  int16_t level = 0;
  CoreString label;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(kind, "kind");
    archive.Transfer(level, "level");
    archive.Align();
    archive.Transfer(label, "label");
    archive.Align();
  }
};

struct FuzzSample {
  static constexpr const char* kTransferTypeName = "FuzzSample";
  bool enabled = false;
  uint32_t flags = 0;
  int64_t stamp = 0;
  double weight = 0;
  float scale = 0;
  Part part;
  std::vector<uint32_t> values;
  std::vector<Part> parts;
  std::vector<CoreString> names;
  SharedString title;
  GlobalObjectId target = 0;

  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(flags, "flags");
    archive.Transfer(stamp, "stamp");
    archive.Transfer(weight, "weight");
    archive.Transfer(scale, "scale");
    archive.Transfer(part, "part");
    TransferList(archive, values, "values");
    TransferList(archive, parts, "parts");
    TransferList(archive, names, "names");
    archive.Transfer(title, "title");
    archive.TransferReference(target, "target");
  }
};

void CheckTree(LayoutTree& tree) {
  for (size_t i = 0; i < tree.nodes.size; ++i) {
    LayoutTreeIterator node{&tree, static_cast<int32_t>(i)};
    const char* typeName = node.TypeName();
    const char* fieldName = node.FieldName();
    if (typeName == nullptr || fieldName == nullptr) std::abort();
    volatile size_t lengths = std::strlen(typeName) + std::strlen(fieldName);
    (void)lengths;
    LayoutTreeIterator parent = node.Parent();
    if (i > 0 && (parent.IsNull() || parent.index >= node.index)) std::abort();
    LayoutTreeIterator child = node.FirstChild();
    if (!child.IsNull() && child.index != node.index + 1) std::abort();
    LayoutTreeIterator sibling = node.NextSibling();
    if (!sibling.IsNull() && sibling.index <= node.index) std::abort();
  }
  LayoutTree copy = tree;
  if (!LayoutTree::Equals(tree.Root(), copy.Root())) std::abort();
  DynamicArray<uint8_t> blob;
  blob.tag = kMemoryTagDefault;
  if (!tree.WriteBlob(blob)) std::abort();
  LayoutTree reread;
  const uint8_t* cursor = blob.data;
  if (!reread.ReadBlob(cursor, blob.data + blob.size, false)) std::abort();
  if (reread.nodes.size != tree.nodes.size ||
      std::memcmp(reread.nodes.data, tree.nodes.data, tree.nodes.size * sizeof(LayoutTreeNode)) != 0) {
    std::abort();
  }
  blob.FreeStorage();
}

void ReadNamedSample(LayoutTree& tree, const uint8_t* data, size_t size, bool swap) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  uint32_t length = static_cast<uint32_t>(size);
  reader.Setup(tree.Root(), 0, length, swap ? kArchiveSwapBytes : 0, kMemoryTagDefault).Attach(&source, 0, length);
  FuzzSample sample;
  ReadObjectNamed(sample, reader, FuzzSample::kTransferTypeName);
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0 || source.GetLockCount() != 0) std::abort();
  // Stored counts are bounded by the bytes left, or for elements that can take no bytes by a
  // small limit.
  const size_t limit = size > 4096 ? size : 4096;
  if (sample.values.size() > limit || sample.parts.size() > limit || sample.names.size() > limit) std::abort();
  for (const CoreString& name : sample.names) {
    if (name.Size() > limit) std::abort();
  }
  if (sample.part.label.Size() > limit) std::abort();
}

const bool gConvertersRegistered = (RegisterStandardTypeConverters(), true);

}  // namespace

// Byte 0: bits 0-1 choose the form (blob, node form of version 2, 3 or 5), bit 2 the byte order,
// bit 3 whether the rest is read as an object with the tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)gConvertersRegistered;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const bool swap = (mode & 4) != 0;
  const int32_t formatVersions[] = {12, 2, 3, 5};
  const int32_t formatVersion = formatVersions[mode & 3];
  const uint8_t* cursor = data + 1;
  const uint8_t* end = data + size;
  LayoutTree tree;
  if (!tree.Read(cursor, end, formatVersion, swap)) {
    if (tree.nodes.size != 1) std::abort();  // a refused tree leaves the tree as it was
    return 0;
  }
  if (cursor < data + 1 || cursor > end) std::abort();
  CheckTree(tree);
  if ((mode & 8) != 0) {
    // Fresh readers in turn, as loaders read objects of one type: the first looks every field up,
    // the second records its look-ups for the tree, the third replays them (runs of plain fields
    // included) over the same damaged tree and bytes.
    for (int read = 0; read < 3; ++read) ReadNamedSample(tree, cursor, static_cast<size_t>(end - cursor), swap);
  }
  return 0;
}
