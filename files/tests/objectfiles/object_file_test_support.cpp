#include "files/tests/objectfiles/object_file_test_support.h"

#include "objects/core/object_system_lifecycle.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/tests/test_support.h"

TypeInfo Marker::typeInfo;
TypeInfo Narrow::typeInfo;
TypeInfo Renamed::typeInfo;
TypeInfo SceneTransform::typeInfo;

template <class Archive>
void SceneTransform::Transfer(Archive& archive) {
  record.Transfer(archive);
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(SceneTransform, "SceneTransform")

template <class Archive>
void Marker::Transfer(Archive& archive) {
  archive.Transfer(count, "count");
  archive.Transfer(weight, "weight");
  archive.Transfer(flags, "flags");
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
  ASSERT_TRUE(StartObjectSystem([] {
    TypeInfo* root = Object::GetRootTypeInfo();
    RegisterType(MakeTypeRegistration<Marker>(kMarkerClassId, "Marker", root, &Marker::typeInfo));
    RegisterType(MakeTypeRegistration<Narrow>(kNarrowClassId, "Narrow", root, &Narrow::typeInfo));
    RegisterType(MakeTypeRegistration<Renamed>(kRenamedClassId, "Renamed", root, &Renamed::typeInfo));
    RegisterType(MakeTypeRegistration<SceneTransform>(kSceneTransformClassId, "SceneTransform", root,
                                                      &SceneTransform::typeInfo));
  }));
}

void ObjectFileTest::TearDown() {
  Marker::storesExtra = false;
  StopObjectSystem();
}

void DeleteLoadedObject(Object* object) {
  if (object == nullptr) return;
  MemoryTag tag = object->GetMemoryTag();
  object->~Object();
  FreeTagged(object, tag);
}

Marker* NewMarker(int32_t seed) {
  Marker* marker = static_cast<Marker*>(CreateObjectInstance<Marker>(kMemoryTagDefault, 0));
  marker->count = seed * 3 + 1;
  marker->weight = 0.5f * static_cast<float>(seed);
  marker->flags = static_cast<uint16_t>(0xF000 + seed);
  marker->extra = static_cast<uint8_t>(seed);
  marker->label = ("marker " + std::to_string(seed)).c_str();
  marker->big = -(int64_t(1) << 40) - seed;
  return marker;
}

ObjectFile* OpenBytes(const std::vector<uint8_t>& bytes, int32_t* result, ArchiveFlags flags) {
  ObjectFile* file = NewObjectFile();
  *result = file->OpenSource(new VectorBlockSource(bytes, 7168), CoreString("memory.objects"), flags, 0, -1);
  return file;
}
