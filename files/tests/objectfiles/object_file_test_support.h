// Test helpers for object files: two small classes with transfers, the object system with them
// registered, and opening file bytes held in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/objectfiles/object_file.h"
#include "files/objectfiles/object_file_writer.h"
#include "foundation/text/core_string.h"
#include "objects/core/object.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "tools/content/scene_records.h"

constexpr ClassId kMarkerClassId = 340;
constexpr ClassId kNarrowClassId = 341;
constexpr ClassId kRenamedClassId = 240;
constexpr ClassId kSceneTransformClassId = 342;
constexpr ClassId kLinkerClassId = 343;
constexpr ClassId kShapedClassId = 344;

// A few fields of every kind. With storesExtra set, its layout gains one byte field, so files
// written that way differ from the running layout.
class Marker : public Object {
 public:
  Marker(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override { ++resetCount; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
  static inline bool storesExtra = false;
  int32_t count = 0;
  float weight = 0;
  uint16_t flags = 0;
  uint8_t extra = 0;
  CoreString label;
  int64_t big = 0;
  int resetCount = 0;
};

// Scalars read from stored fields of other widths.
class Narrow : public Object {
 public:
  Narrow(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
  int32_t fromU16 = 0;
  int32_t fromS16 = 0;
  uint16_t fromS8 = 0;
  uint8_t fromU16Narrowed = 0;
};

// The transform the scene content tool stores, read back from its files.
class SceneTransform : public Object {
 public:
  SceneTransform(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
  TransformRecord record;
};

// An object that references others: target is followed (created and read with it when loaded,
// followed when dependencies are gathered), lazy and plain are ids only, plain without the follow
// mark. It counts its finishing calls.
class Linker : public Object {
 public:
  Linker(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CompleteSetup(int32_t mode) override;
  void AfterDataRead() override { ++readCount; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
  // Run while a binary reader reads any Linker.
  static inline void (*duringRead)(Linker*) = nullptr;
  // Ids of the Linkers in the order they were finished.
  static std::vector<GlobalObjectId>& FinishOrder();
  int32_t value = 0;
  Linker* target = nullptr;
  GlobalObjectId lazy = 0;
  GlobalObjectId plain = 0;
  int finishCount = 0;
  int32_t lastMode = -1;
  int readCount = 0;
};

// A class whose stored fields may depend on the instance: with hasExtra set it stores one more field.
// It counts the layout descriptions made of any Shaped.
class Shaped : public Object {
 public:
  Shaped(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  bool HasVariableLayout() const override { return variable; }
  void CheckConsistency() override { ++checkCount; }
  void CompleteSetup(int32_t mode) override { setupModes.push_back(mode); }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;
  static inline int describeCount = 0;
  bool variable = false;
  bool hasExtra = false;
  int32_t number = 0;
  int32_t extra = 0;
  CoreString text;
  int checkCount = 0;
  std::vector<int32_t> setupModes;
};

// A class without fields of its own, standing for a class that replaced an obsolete id.
class Renamed : public Object {
 public:
  using Object::Object;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// The object system with the classes above, around every test.
class ObjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// An object made by CreateAndReadObject (never registered): destructor, then its memory.
void DeleteLoadedObject(Object* object);

// Destroys every registered object: what a test's loads left.
void DestroyEveryObject();

// A Marker with distinct values per seed.
Marker* NewMarker(int32_t seed);

// An ObjectFile over the bytes (as a block source the file owns); release it with Release.
ObjectFile* OpenBytes(const std::vector<uint8_t>& bytes, int32_t* result, ArchiveFlags flags = 0);

// The stored form of a layout and data made by describing and writing record, whose Transfer
// names the stored fields.
template <class Record>
StoredObjectData StoreRecord(Record& record, const char* className, int64_t localId, ClassId classId) {
  StoredObjectData stored;
  stored.localId = localId;
  stored.classId = classId;
  auto tree = std::make_shared<LayoutTree>(kMemoryTagObjectFileLayoutTree);
  LayoutTreeBuilder builder;
  builder.Init(tree.get(), 0, &record, sizeof record);
  DescribeObjectLayout(record, builder, className);
  stored.tree = tree;
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  record.Transfer(writer);
  EXPECT_TRUE(writer.writer.Finish());
  stored.data.assign(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return stored;
}
