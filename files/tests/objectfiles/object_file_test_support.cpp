/*
 * Implements the classes and helpers that the object file tests share. Each serialized class has
 * one Transfer template that describes, writes or reads its fields depending on the archive, so
 * the order and names of its calls are the stored format. ObjectFileTest::SetUp resets the static
 * switches and registers the classes, which the tests then store, open and read through NewMarker,
 * OpenBytes and DeleteLoadedObject.
 */
#include "files/tests/objectfiles/object_file_test_support.h"

#include <mutex>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/tests/test_support.h"

TypeInfo Marker::typeInfo;
TypeInfo Narrow::typeInfo;
TypeInfo Renamed::typeInfo;
TypeInfo SceneTransform::typeInfo;
TypeInfo Linker::typeInfo;
TypeInfo Shaped::typeInfo;

template <class Archive>
void Shaped::Transfer(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) ++describeCount;
  archive.Transfer(number, "number");
  if (hasExtra) archive.Transfer(extra, "extra");
  archive.Transfer(text, "text");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Shaped, "Shaped")

template <class Archive>
void Linker::Transfer(Archive& archive) {
  // The hook runs before the first field is read, and for the plain binary reader only; swapped
  // and named reads skip it.
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader) {
    if (duringRead != nullptr) duringRead(this);
  }
  archive.Transfer(value, "value");
  // The pointer travels as a reference; a read from a file resolves it the deferred way, so that a
  // load creates the target and reads it with this object.
  GlobalObjectId targetId = GetGlobalObjectIdOf(target);
  archive.TransferReference(targetId, "target", kFieldFollowReference, "PPtr<Linker>");
  constexpr ArchiveKind kKind = Archive::kKind;
  // Only readers resolve the id, which by now is the stored one and no longer that of the old
  // target.
  if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                kKind == ArchiveKind::kNamedFieldReader) {
    const bool deferred =
        (archive.flags & kArchiveFromFile) != 0 && (archive.flags & kArchiveSecondReadMode) != 0;
    Object* object = targetId != 0 ? ResolveReadReference(targetId, deferred) : nullptr;
    // An id of 0, an unresolved id or an object of another class leaves target null, so the cast
    // is reached only for a Linker.
    target = object != nullptr && IsA(object, &Linker::typeInfo) ? static_cast<Linker*>(object) : nullptr;
  }
  archive.TransferReference(lazy, "lazy", kFieldFollowReference, "PPtr<Object>");
  archive.TransferReference(plain, "plain", 0, "PPtr<Object>");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Linker, "Linker")

void Linker::CompleteSetup(int32_t mode) {
  ++finishCount;
  lastMode = mode;
  // Objects of a file loaded in the background finish there while the main thread loads others.
  static std::mutex orderLock;
  // finishCount and lastMode belong to this object; the order list is shared by all Linkers and is
  // what the lock is for.
  std::lock_guard<std::mutex> hold(orderLock);
  FinishOrder().push_back(GetObjectId());
}

std::vector<GlobalObjectId>& Linker::FinishOrder() {
  static std::vector<GlobalObjectId> order;
  return order;
}

template <class Archive>
void SceneTransform::Transfer(Archive& archive) {
  // Forwarding puts the record's fields directly into the object's layout, without a level named
  // record around them.
  record.Transfer(archive);
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(SceneTransform, "SceneTransform")

template <class Archive>
void Marker::Transfer(Archive& archive) {
  archive.Transfer(count, "count");
  archive.Transfer(weight, "weight");
  archive.Transfer(flags, "flags");
  // The flag must hold the same value while the layout is described and the data is written, or
  // the two disagree from here on.
  if (storesExtra) archive.Transfer(extra, "extra");
  archive.Align();
  archive.Transfer(label, "label");
  archive.Transfer(big, "big");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Marker, "Marker")

template <class Archive>
void Narrow::Transfer(Archive& archive) {
  archive.Transfer(fromU16, "a");
  archive.Transfer(fromS16, "b");
  archive.Transfer(fromS8, "c");
  archive.Transfer(fromU16Narrowed, "d");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Narrow, "Narrow")

void ObjectFileTest::SetUp() {
  Marker::storesExtra = false;
  Linker::duringRead = nullptr;
  Linker::FinishOrder().clear();
  Shaped::describeCount = 0;
  ASSERT_TRUE(StartObjectSystem([] {
    TypeInfo* root = Object::GetRootTypeInfo();
    RegisterType(MakeTypeRegistration<Marker>(kMarkerClassId, "Marker", root, &Marker::typeInfo));
    RegisterType(MakeTypeRegistration<Narrow>(kNarrowClassId, "Narrow", root, &Narrow::typeInfo));
    RegisterType(MakeTypeRegistration<Renamed>(kRenamedClassId, "Renamed", root, &Renamed::typeInfo));
    RegisterType(MakeTypeRegistration<SceneTransform>(kSceneTransformClassId, "SceneTransform", root,
                                                      &SceneTransform::typeInfo));
    RegisterType(MakeTypeRegistration<Linker>(kLinkerClassId, "Linker", root, &Linker::typeInfo));
    RegisterType(MakeTypeRegistration<Shaped>(kShapedClassId, "Shaped", root, &Shaped::typeInfo));
  }));
}

void ObjectFileTest::TearDown() {
  // Needed when an ASSERT left the test before it could clear the flag itself.
  Marker::storesExtra = false;
  StopObjectSystem();
}

void DestroyEveryObject() {
  DynamicArray<Object*> left;
  left.tag = kMemoryTagDefault;
  // Collected first and destroyed afterwards, so the object table is not walked while it shrinks.
  CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
  for (Object* object : left) DestroyObjectNow(object);
  left.FreeStorage();
}

void DeleteLoadedObject(Object* object) {
  if (object == nullptr) return;
  // Taken ahead of the destructor, because the object may not be asked afterwards.
  MemoryTag tag = object->GetMemoryTag();
  object->~Object();
  FreeTagged(object, tag);
}

Marker* NewMarker(int32_t seed) {
  Marker* marker = static_cast<Marker*>(CreateObjectInstance<Marker>(kMemoryTagDefault, 0));
  // Seed 1 gives count 4, weight 0.5, flags 0xF001, label "marker 1" and big -(2^40) - 1: flags
  // has its top bit set, and big needs more than 32 bits.
  marker->count = seed * 3 + 1;
  marker->weight = 0.5f * static_cast<float>(seed);
  marker->flags = static_cast<uint16_t>(0xF000 + seed);
  marker->extra = static_cast<uint8_t>(seed);
  marker->label = ("marker " + std::to_string(seed)).c_str();
  marker->big = -(int64_t(1) << 40) - seed;
  return marker;
}

ObjectFile* OpenBytes(const std::vector<uint8_t>& bytes, int32_t* result, ArchiveFlags flags) {
  // Returned even when the open fails: the caller releases it either way and learns the outcome
  // from *result, which must not be null.
  ObjectFile* file = NewObjectFile();
  *result = file->OpenSource(new VectorBlockSource(bytes, 7168), CoreString("memory.objects"), flags, 0, -1);
  return file;
}
