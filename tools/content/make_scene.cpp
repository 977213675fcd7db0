// The content tool that makes our sample scenes: an object file holding entities, each with a
// transform (position, rotation, scale, parent), written by the engine's own object-file writer.
//
//   make_scene --out PATH [--entities N] [--version V] [--big-endian] [--no-layouts] [--pack PACK]
//   make_scene --data-folder FOLDER [--entities N]
//
// With --pack the scene is also packed into the pack archive PACK (LZ4 blocks) as its one member,
// named after the scene file.
// With --data-folder the tool writes a whole sample data folder the program starts from: the
// global-managers file naming the scene as the first one, and the main archive holding the scene.
// Entities are numbered 1, 3, 5, ... and their transforms 2, 4, 6, ...; the transform of every fourth
// entity is a child of the transform before it. References are stored as the engine stores them, so
// the loaded Entities own their transforms and the hierarchy is linked. The file holds the layouts of
// both types, so any later build reads it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/archives/pack_writer.h"
#include "files/objectfiles/object_file_writer.h"
#include "foundation/files/path_operations.h"
#include "foundation/files/file_system.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "app/startup/data_folder.h"
#include "tools/content/sample_data_folder.h"
#include "tools/content/scene_records.h"
#include "tools/content/sample_scripts.h"
#include "scripting/assets/script_asset.h"

namespace {

size_t SubtreeEnd(const LayoutTree& layout, size_t index) {
  size_t end = index + 1;
  while (end < layout.nodes.size && layout.nodes[end].depth > layout.nodes[index].depth) ++end;
  return end;
}

// Reverses the scalars of the data of node index at *at, walking the stored layout as a reader does:
// an array node holds a 4-byte count and that many elements of its second child.
void SwapNode(const LayoutTree& layout, size_t index, std::vector<uint8_t>& data, size_t* at) {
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

// The pack archive holding the scene as its one member, named after the scene file.
bool PackScene(const char* packPath, const char* scenePath, const std::vector<uint8_t>& bytes) {
  std::string name = scenePath;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  PackWriter writer;
  return writer.Open(packPath, false) && writer.ConfigureBlocks(kCompressionLz4, 5, 65536) &&
         writer.WriteData(bytes.data(), bytes.size()) && writer.AddEntry(name.c_str(), 0, 0, bytes.size()) &&
         writer.Finalize(nullptr);
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_scene --out PATH [--entities N] [--version V] [--big-endian] [--no-layouts]"
               " [--pack PACK]\n       make_scene --data-folder FOLDER [--entities N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* pack = nullptr;
  const char* dataFolder = nullptr;
  long entities = 8;
  ObjectFileWriteOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (argument == "--entities" && i + 1 < argc) {
      entities = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--version" && i + 1 < argc) {
      options.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--data-folder" && i + 1 < argc) {
      dataFolder = argv[++i];
    } else if (argument == "--pack" && i + 1 < argc) {
      pack = argv[++i];
    } else if (argument == "--big-endian") {
      options.bigEndian = true;
    } else if (argument == "--no-layouts") {
      options.storeTrees = false;
    } else {
      return Usage();
    }
  }
  if (dataFolder != nullptr && out == nullptr) out = "scene0";
  if (out == nullptr || entities < 0 || entities > 10000000) return Usage();

  ObjectFileWriter writer;
  // A data folder's scene also holds the sample script's asset and a script component on its first
  // entity, after the entities' and transforms' ids.
  const bool withScript = dataFolder != nullptr && entities > 0;
  const int64_t scriptAssetId = 2 * entities + 1;
  const int64_t scriptComponentId = scriptAssetId + 1;
  std::shared_ptr<const LayoutTree> entityTree;
  std::shared_ptr<const LayoutTree> transformTree;
  for (long e = 0; e < entities; ++e) {
    const int64_t entityId = 2 * e + 1;
    const int64_t transformId = entityId + 1;
    EntityRecord entity;
    entity.name = ("Entity " + std::to_string(e)).c_str();
    entity.layer = static_cast<int32_t>(e % 8);
    entity.components.push_back({0, transformId});
    if (withScript && e == 0) entity.components.push_back({0, scriptComponentId});
    TransformRecord transform;
    transform.owner = {0, entityId};
    transform.position = {static_cast<float>(e), 0.5f * static_cast<float>(e % 10), -static_cast<float>(e % 7)};
    transform.scale = {1, 1, 1};
    if (e % 4 == 3) transform.parent = {0, transformId - 2};
    if (e % 4 == 2 && e + 1 < entities) transform.children.push_back({0, transformId + 2});
    StoredObjectData storedEntity = Store(entity, "Entity", kClassIdEntity, entityId, options.bigEndian);
    StoredObjectData storedTransform =
        Store(transform, "TransformComponent", kClassIdTransformComponent, transformId, options.bigEndian);
    // One layout per type.
    if (entityTree == nullptr) entityTree = storedEntity.tree;
    if (transformTree == nullptr) transformTree = storedTransform.tree;
    storedEntity.tree = entityTree;
    storedTransform.tree = transformTree;
    writer.AddStored(std::move(storedEntity));
    writer.AddStored(std::move(storedTransform));
  }
  if (withScript) {
    ScriptAsset asset(kMemoryTagDefault, 0);
    FillSampleScriptAsset(asset);
    writer.AddStored(Store(asset, "ScriptAsset", kClassIdScriptAsset, scriptAssetId, options.bigEndian));
    ScriptComponentRecord component;
    component.owner = {0, 1};
    component.script = {0, scriptAssetId};
    writer.AddStored(Store(component, "ScriptComponent", kClassIdScriptComponent, scriptComponentId, options.bigEndian));
  }
  std::vector<uint8_t> bytes;
  if (!writer.Build(options, bytes)) return 1;
  CreateFileSystem();
  if (dataFolder != nullptr) {
    const bool folderWritten = WriteSampleDataFolder(dataFolder, out, bytes);
    DestroyFileSystem();
    if (!folderWritten) return 1;
    std::printf("%s: global managers and %s (%ld entities with transforms) in %s\n", dataFolder, out, entities,
                kMainArchiveName);
    return 0;
  }
  bool written = WriteFileFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), CoreString(out));
  if (written && pack != nullptr) written = PackScene(pack, out, bytes);
  DestroyFileSystem();
  if (!written) {
    std::fprintf(stderr, "make_scene: could not write %s\n", pack != nullptr ? pack : out);
    return 1;
  }
  std::printf("%s: %ld entities with transforms\n", out, entities);
  return 0;
}
