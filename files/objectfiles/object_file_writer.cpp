/*
 * Turns live objects into the bytes of an object file. Adding an object serializes it at once and
 * keeps the data with a layout tree, so later changes to the object do not reach the file.
 * Building sorts the kept objects by local id, gathers their types, lays out the data and writes
 * the metadata, and fills the header last because it needs the final sizes. The format version
 * decides which fields the type and object tables carry. Building leaves the writer unchanged, so
 * the same objects can be written with several sets of options.
 */
#include "files/objectfiles/object_file_writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

namespace {

// Appends values in the chosen byte order.
class ByteOut {
 public:
  ByteOut(std::vector<uint8_t>& bytes, bool swap) : bytes_(bytes), swap_(swap) {}
  // Callers name T, which fixes the width of the field in the file whatever the type of the
  // argument.
  template <class T>
  void Put(T value) {
    if (swap_) value = ReverseScalarBytes(value);
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
  }
  // The terminating zero is written too; it marks the end, as no length is stored.
  void Text(const char* text) { bytes_.insert(bytes_.end(), text, text + std::strlen(text) + 1); }
  void Raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // Counts from the start of the byte vector, not of the file: 41 bytes gain three zeros and 44
  // gain none.
  void PadTo4() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t>& bytes_;
  bool swap_;
};

// The blob form of a tree in the file's byte order.
void AppendTreeBlob(const LayoutTree& tree, bool swap, std::vector<uint8_t>& out) {
  // The blob is first made in the running machine's order and then swapped in place: two 32-bit
  // words, then one record per tree node.
  DynamicArray<uint8_t> blob{nullptr, kMemoryTagObjectFile, 0, 0};
  tree.WriteBlob(blob);
  if (swap && blob.size >= 8) {
    auto swap32 = [&](size_t at) {
      uint32_t word;
      std::memcpy(&word, blob.data + at, 4);
      word = __builtin_bswap32(word);
      std::memcpy(blob.data + at, &word, 4);
    };
    swap32(0);
    swap32(4);
    for (size_t node = 0; node < tree.nodes.size; ++node) {
      // In each node the first two bytes are swapped as one 16-bit value, bytes 2 and 3 stay, and
      // the rest is swapped as 32-bit words. Whatever follows the last node is copied unchanged.
      size_t at = 8 + node * sizeof(LayoutTreeNode);
      std::swap(blob.data[at], blob.data[at + 1]);
      for (size_t word = 4; word < sizeof(LayoutTreeNode); word += 4) swap32(at + word);
    }
  }
  out.insert(out.end(), blob.data, blob.data + blob.size);
  blob.FreeStorage();
}

// FNV-1a over the tree's blob, spread over the 16 hash bytes: equal layouts, equal hashes.
void HashTree(const LayoutTree& tree, uint32_t out[4]) {
  std::vector<uint8_t> blob;
  // Hashed without swapping, so a layout has the same hash value in files of either byte order.
  AppendTreeBlob(tree, false, blob);
  for (uint32_t lane = 0; lane < 4; ++lane) {
    // The lane number alters the start value. Each hash step maps different values to different
    // values, so the four words of one blob always differ.
    uint32_t hash = 2166136261u ^ lane;
    for (uint8_t byte : blob) hash = (hash ^ byte) * 16777619u;
    out[lane] = hash;
  }
}

// What makes two objects share a type record. Build sets the members that a format version does
// not tell apart to fixed values, so plain equality works for every version.
struct TypeKey {
  ClassId classId;
  uint8_t stripped;
  int16_t scriptTypeIndex;
  bool operator==(const TypeKey&) const = default;
};

}  // namespace

bool ObjectFileWriter::StoreObject(int64_t localId, Object& object, StoredObjectData* out) {
  const TypeInfo* type = object.GetTypeInfo();
  if (type == nullptr) return false;
  out->localId = localId;
  out->classId = type->classId;
  // A tree set by the caller is kept, which is how AddObject shares one; otherwise the tree is
  // built from this very object.
  if (out->tree == nullptr) {
    auto tree = std::make_shared<LayoutTree>(kMemoryTagObjectFileLayoutTree);
    BuildLayoutTreeOf(object, *tree, kArchiveObjectFile | kArchiveCompareLayout);
    out->tree = tree;
  }
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagObjectFile, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(kArchiveObjectFile | kArchiveFromFile, kRunningPlatform, 0).Attach(&sink);
  object.WriteBinary(writer);
  // Finishing comes before the bytes are used, and its result decides whether they are taken at
  // all.
  bool written = writer.writer.Finish();
  if (written) out->data.assign(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  if (!written) ENGINE_ERROR("Could not write the data of object %lld", static_cast<long long>(localId));
  return written;
}

// Nothing is kept when storing fails. A repeated local id is accepted here and refused only by
// Build.
bool ObjectFileWriter::AddObject(int64_t localId, Object& object) {
  const TypeInfo* type = object.GetTypeInfo();
  if (type == nullptr) return false;
  StoredObjectData stored;
  // Objects of one class share the first one's layout (the class's, unless it varies per instance).
  for (const StoredObjectData& other : objects_) {
    // An object whose layout varies per instance skips the sharing and gets a tree of its own.
    if (other.classId == type->classId && other.tree != nullptr && !object.HasVariableLayout()) {
      stored.tree = other.tree;
      break;
    }
  }
  if (!StoreObject(localId, object, &stored)) return false;
  objects_.push_back(std::move(stored));
  return true;
}

// All checks come before out is touched, so a false return leaves the caller's bytes as they were.
bool ObjectFileWriter::Build(const ObjectFileWriteOptions& options, std::vector<uint8_t>& out) const {
  const uint32_t version = options.version;
  if (version < 14 || version > kObjectFileNewestVersion) {
    ENGINE_ERROR("Object files of format version %u are not written", version);
    return false;
  }
  std::vector<const StoredObjectData*> sorted;
  for (const StoredObjectData& object : objects_) sorted.push_back(&object);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const StoredObjectData* a, const StoredObjectData* b) { return a->localId < b->localId; });
  // After sorting, equal ids are neighbours, so comparing each with the one before finds every
  // duplicate.
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i]->localId == sorted[i - 1]->localId) {
      ENGINE_ERROR("Two objects of local id %lld", static_cast<long long>(sorted[i]->localId));
      return false;
    }
  }

  // Types: one per (class, stripped, script index) from version 17 on; below 16 one per class,
  // since the type key is the class id.
  std::vector<TypeKey> types;
  std::vector<const LayoutTree*> typeTrees;
  std::vector<int32_t> typeOf(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    const StoredObjectData& object = *sorted[i];
    TypeKey key{object.classId, version >= 16 ? object.stripped : uint8_t(0),
                version >= 17 ? object.scriptTypeIndex : int16_t(-1)};
    if (version < 16) key = {object.classId, 0, -1};
    auto found = std::find(types.begin(), types.end(), key);
    if (found == types.end()) {
      types.push_back(key);
      // The first object with a new key, the one of lowest local id, supplies the tree written for
      // the type.
      typeTrees.push_back(object.tree.get());
      found = types.end() - 1;
    }
    typeOf[i] = static_cast<int32_t>(found - types.begin());
  }

  // Object data offsets, each object at a multiple of 8 from the data start.
  std::vector<uint32_t> starts(sorted.size());
  uint64_t dataBytes = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Rounds up to the next multiple of 8: objects of 5, 12 and 3 bytes start at 0, 8 and 24. The
    // narrowing below loses nothing in a finished file, because the size check further down
    // refuses larger totals.
    dataBytes = (dataBytes + 7) & ~uint64_t(7);
    starts[i] = static_cast<uint32_t>(dataBytes);
    dataBytes += sorted[i]->data.size();
  }

  std::vector<uint8_t> metadata;
  ByteOut meta(metadata, options.bigEndian);
  CoreString versionText;
  // Only a null text selects the engine version and build id.
  if (options.versionText != nullptr) {
    versionText = options.versionText;
  } else {
    versionText = kEngineVersionText;
    versionText.Append("\n");
    versionText.Append(kRunningBuildId);
  }
  meta.Text(versionText.CStr());
  meta.Put<uint32_t>(options.targetPlatform);
  meta.Put<uint8_t>(options.storeTrees ? 1 : 0);
  meta.Put<uint32_t>(static_cast<uint32_t>(types.size()));
  for (size_t t = 0; t < types.size(); ++t) {
    const TypeKey& key = types[t];
    if (version >= 16) {
      meta.Put<int32_t>(key.classId);
      meta.Put<uint8_t>(key.stripped);
    } else {
      meta.Put<int32_t>(key.classId);
    }
    if (version >= 17) meta.Put<int16_t>(key.scriptTypeIndex);
    uint32_t hash[4] = {0, 0, 0, 0};
    if (typeTrees[t] != nullptr) HashTree(*typeTrees[t], hash);
    // These two kinds of type carry the 16 hash bytes twice. The bytes are not announced by a
    // count, so a reader must apply the same test to find the next type.
    if (key.classId == kClassIdScriptComponent || key.classId == -1) {
      for (uint32_t word : hash) meta.Put<uint32_t>(word);
    }
    for (uint32_t word : hash) meta.Put<uint32_t>(word);
    if (options.storeTrees) {
      if (typeTrees[t] != nullptr) {
        // Goes to the same vector that meta appends to, so the blob lands right behind the hash.
        AppendTreeBlob(*typeTrees[t], options.bigEndian, metadata);
      } else {
        // The flag above covers the whole file, so a type without a tree still gets the blob of an
        // empty one.
        LayoutTree empty(kMemoryTagObjectFileLayoutTree);
        AppendTreeBlob(empty, options.bigEndian, metadata);
      }
    }
  }
  meta.Put<uint32_t>(static_cast<uint32_t>(sorted.size()));
  for (size_t i = 0; i < sorted.size(); ++i) {
    const StoredObjectData& object = *sorted[i];
    // Entry length depends on the version: 24 bytes in 14, 25 in 15, 23 in 16 and 20 in 17. The
    // padding before each entry makes 25 take 28 and 23 take 24; none follows the last entry.
    meta.PadTo4();
    meta.Put<int64_t>(object.localId);
    meta.Put<uint32_t>(starts[i]);
    meta.Put<uint32_t>(static_cast<uint32_t>(object.data.size()));
    // Before version 16 an object names its class directly; from 16 on it gives its position in
    // the type table.
    if (version < 16) {
      meta.Put<uint32_t>(static_cast<uint32_t>(object.classId));
      meta.Put<uint16_t>(static_cast<uint16_t>(object.classId));
    } else {
      meta.Put<uint32_t>(static_cast<uint32_t>(typeOf[i]));
    }
    // The type record has no script index before version 17, so each object carries its own. The
    // stripped byte is likewise per object in 15 and 16, and version 14 does not store it.
    if (version <= 16) meta.Put<uint16_t>(static_cast<uint16_t>(object.scriptTypeIndex));
    if (version == 15 || version == 16) meta.Put<uint8_t>(object.stripped);
  }
  meta.Put<uint32_t>(static_cast<uint32_t>(options.scriptReferences.size()));
  for (const ObjectFileScriptReference& reference : options.scriptReferences) {
    meta.Put<int32_t>(reference.localFileIndex);
    meta.PadTo4();
    meta.Put<int64_t>(reference.localId);
  }
  // Order matters: the registry numbers a file's references from 1, with 0 for the file itself, so
  // the first one here is local index 1.
  meta.Put<uint32_t>(static_cast<uint32_t>(options.externals.size()));
  for (const ExternalFileReference& external : options.externals) {
    meta.Text("");
    for (uint32_t word : external.guid) meta.Put<uint32_t>(word);
    meta.Put<uint32_t>(external.kind);
    meta.Text(external.path.CStr());
  }
  meta.Text("");

  // The data starts at a multiple of 16: a sum of 100 becomes 112, and 112 stays.
  const uint64_t dataOffset = (kObjectFileHeaderSize + metadata.size() + 15) & ~uint64_t(15);
  const uint64_t fileSize = dataOffset + dataBytes;
  // The header stores sizes and offsets in 32 bits. The sum is made in 64 bits so that it cannot
  // wrap before this test.
  if (fileSize >= UINT32_MAX) {
    ENGINE_ERROR("An object file of %llu bytes cannot be written", static_cast<unsigned long long>(fileSize));
    return false;
  }
  // Filling with zeros gives every gap, before the data and between objects, a fixed content.
  out.assign(static_cast<size_t>(fileSize), 0);
  // These words are swapped whatever options.bigEndian says, since a reader needs them before it
  // knows the byte order, which stands in the byte right after them and applies to the metadata.
  const uint32_t header[4] = {__builtin_bswap32(static_cast<uint32_t>(metadata.size())),
                              __builtin_bswap32(static_cast<uint32_t>(fileSize)), __builtin_bswap32(version),
                              __builtin_bswap32(static_cast<uint32_t>(dataOffset))};
  std::memcpy(out.data(), header, sizeof header);
  out[16] = options.bigEndian ? 1 : 0;
  std::memcpy(out.data() + kObjectFileHeaderSize, metadata.data(), metadata.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!sorted[i]->data.empty()) {
      std::memcpy(out.data() + dataOffset + starts[i], sorted[i]->data.data(), sorted[i]->data.size());
    }
  }
  return true;
}

// The size fits the 32-bit parameter because Build refuses anything larger.
bool ObjectFileWriter::WriteToPath(const CoreString& path, const ObjectFileWriteOptions& options) const {
  std::vector<uint8_t> bytes;
  if (!Build(options, bytes)) return false;
  if (!WriteFileFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), path)) {
    ENGINE_ERROR("Could not write the object file '%s'", path.CStr());
    return false;
  }
  return true;
}
