// The content tools' stored form of a record: its layout tree from the describer and its bytes from
// the binary writer, as an object of a class of an object file, in either byte order.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace content_tools {

inline size_t SubtreeEnd(const LayoutTree& layout, size_t index) {
  size_t end = index + 1;
  while (end < layout.nodes.size && layout.nodes[end].depth > layout.nodes[index].depth) ++end;
  return end;
}

// Reverses the scalars of the data of node index at *at, walking the stored layout as a reader does:
// an array node holds a 4-byte count and that many elements of its second child.
inline void SwapNode(const LayoutTree& layout, size_t index, std::vector<uint8_t>& data, size_t* at) {
  const LayoutTreeNode& node = layout.nodes[index];
  const size_t end = SubtreeEnd(layout, index);
  if (node.isArray != 0) {
    if (*at + 4 > data.size() || index + 2 >= end) return;
    uint32_t count;
    std::memcpy(&count, data.data() + *at, 4);
    std::reverse(data.begin() + static_cast<std::ptrdiff_t>(*at), data.begin() + static_cast<std::ptrdiff_t>(*at + 4));
    *at += 4;
    for (uint32_t i = 0; i < count && *at <= data.size(); ++i) SwapNode(layout, index + 2, data, at);
  } else if (end > index + 1) {
    for (size_t child = index + 1; child < end; child = SubtreeEnd(layout, child)) SwapNode(layout, child, data, at);
  } else if (node.byteSize > 0 && *at + static_cast<size_t>(node.byteSize) <= data.size()) {
    std::reverse(data.begin() + static_cast<std::ptrdiff_t>(*at),
                 data.begin() + static_cast<std::ptrdiff_t>(*at + static_cast<size_t>(node.byteSize)));
    *at += static_cast<size_t>(node.byteSize);
  }
  if ((node.metaFlags & kFieldAlignedAfter) != 0) *at = (*at + 3) & ~size_t(3);
}

// The stored form of a record as an object of classId, its data in the file's byte order.
template <class Record>
StoredObjectData Store(Record& record, const char* className, ClassId classId, int64_t localId, bool bigEndian) {
  StoredObjectData stored;
  stored.localId = localId;
  stored.classId = classId;
  auto tree = std::make_shared<LayoutTree>(kMemoryTagObjectFileLayoutTree);
  LayoutTreeBuilder builder;
  builder.Init(tree.get(), kArchiveObjectFile, &record, sizeof record);
  DescribeObjectLayout(record, builder, className);
  stored.tree = tree;
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(kArchiveObjectFile | kArchiveFromFile, kRunningPlatform, 0).Attach(&sink);
  record.Transfer(writer);
  writer.writer.Finish();
  stored.data.assign(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  if (bigEndian) {
    size_t at = 0;
    SwapNode(*stored.tree, 0, stored.data, &at);
  }
  return stored;
}

// While the content tool stores a record that holds object references, the ids in it are the
// local ids of this file: the engine's reference writer asks the registry for that mapping.
class LocalIdRegistry final : public ObjectFileRegistryInterface {
 public:
  ObjectFileReference IdToFileReference(GlobalObjectId id) override { return {0, static_cast<int64_t>(id)}; }
};

template <class Record>
StoredObjectData StoreWithLocalReferences(Record& record, const char* className, ClassId classId, int64_t localId,
                                          bool bigEndian = false) {
  static LocalIdRegistry registry;
  SetObjectFileRegistryInterface(&registry);
  StoredObjectData stored = Store(record, className, classId, localId, bigEndian);
  SetObjectFileRegistryInterface(nullptr);
  return stored;
}

}  // namespace content_tools
