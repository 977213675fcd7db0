// Writes object files of our own content in the format the ObjectFile reads: the big-endian header,
// the metadata block (build, target platform, the type table with layout trees, the object table
// sorted by local id, external references) and the object data. The current format version is
// written unless another one from 14 on is asked for (test fixtures of older files).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "files/objectfiles/object_file.h"
#include "foundation/text/core_string.h"

// The target platform recorded in the files we write.
constexpr uint32_t kWrittenTargetPlatform = 24;

// One object as stored: its class, the layout of its type and its data (in the file's byte order).
struct StoredObjectData {
  int64_t localId = 0;
  ClassId classId = -1;
  std::shared_ptr<const LayoutTree> tree;  // objects of one class share their first object's tree
  std::vector<uint8_t> data;
  uint8_t stripped = 0;            // written in versions 15 and 16
  int16_t scriptTypeIndex = -1;    // written in versions 11 to 16 (objects) and 17 (types)
};

struct ObjectFileWriteOptions {
  uint32_t version = kObjectFileNewestVersion;  // 14 to 17
  bool bigEndian = false;  // the metadata only: object data is stored as given
  bool storeTrees = true;
  // Null: the engine version text, a line feed and the running build id.
  const char* versionText = nullptr;
  uint32_t targetPlatform = kWrittenTargetPlatform;
  std::vector<ExternalFileReference> externals;
  std::vector<ObjectFileScriptReference> scriptReferences;
};

class ObjectFileWriter {
 public:
  // Describes the object's layout and writes its data with the binary writer, as local id localId.
  // False when the object has no class.
  bool AddObject(int64_t localId, Object& object);
  // The stored form of the object, without adding it (its own layout tree).
  static bool StoreObject(int64_t localId, Object& object, StoredObjectData* out);
  void AddStored(StoredObjectData stored) { objects_.push_back(std::move(stored)); }
  size_t GetObjectCount() const { return objects_.size(); }
  // The largest local id added so far (0 with none): a writer adding objects after others of
  // several kinds takes the ids after it.
  int64_t GetLargestLocalId() const {
    int64_t largest = 0;
    for (const StoredObjectData& stored : objects_) largest = stored.localId > largest ? stored.localId : largest;
    return largest;
  }

  // The whole file. False (reported) for an unsupported version, two objects of one id, or a file
  // of 4 GiB or more.
  bool Build(const ObjectFileWriteOptions& options, std::vector<uint8_t>& out) const;
  // Build, then the file at path (resolved through the front end).
  bool WriteToPath(const CoreString& path, const ObjectFileWriteOptions& options) const;

 private:
  std::vector<StoredObjectData> objects_;
};
