// Opens arbitrary bytes as an object file and, when they are accepted, reads every listed object into
// a probe object whose layout differs from most stored ones, so that the named-field reader walks
// whatever trees the metadata holds. Damaged headers, metadata, trees and object data must end in a
// refused file or a reported read, never a crash, a hang or a huge allocation; an accepted file's
// objects must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/objectfiles/object_file.h"
#include "files/objectfiles/object_file_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "serialization/archives/archives.h"
#include "serialization/tests/test_support.h"

namespace {

class Probe : public Object {
 public:
  Probe(MemoryTag memoryTag, int32_t creationMode) : Object(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  CoreString name;
  uint32_t layer = 0;
  uint8_t active = 0;
  int64_t transform = 0;
  float x = 0;
  uint16_t small = 0;
  double wide = 0;
};
TypeInfo Probe::typeInfo;

template <class Archive>
void Probe::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  archive.Transfer(layer, "layer");
  archive.Transfer(active, "active", kFieldBool);
  archive.Align();
  archive.Transfer(transform, "transform");
  archive.Transfer(x, "x");
  archive.Transfer(small, "small");
  archive.Align();
  archive.Transfer(wide, "wide");
}
ENGINE_DEFINE_TRANSFER_OPERATIONS(Probe, "Probe")

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

bool StartOnce() {
  StartObjectSystem([] {
    RegisterType(MakeTypeRegistration<Probe>(340, "Probe", Object::GetRootTypeInfo(), &Probe::typeInfo));
  });
  static ObjectFileRegistry converters;  // its constructor registers the field type converters
  SetReportHandler(&Quiet);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = StartOnce();
  (void)started;
  std::vector<uint8_t> bytes(data, data + size);
  ObjectFile* file = NewObjectFile();
  int32_t result = file->OpenSource(new VectorBlockSource(bytes, 256), CoreString("fuzz input"), 0, 0, -1);
  if (result == kObjectFileValid) {
    int64_t previous = INT64_MIN;
    for (const ObjectFileObjectEntry& entry : file->GetObjects()) {
      if (uint64_t(entry.start) + entry.size > size) std::abort();
      if (entry.typeIndex < 0 || static_cast<size_t>(entry.typeIndex) >= file->GetTypes().size()) std::abort();
      (void)previous;
      previous = entry.localId;
      Probe* probe = static_cast<Probe*>(CreateObjectInstance<Probe>(kMemoryTagDefault, 0));
      file->ReadObject(entry.localId, 1, false, nullptr, nullptr, *probe);
      probe->~Probe();
      FreeTagged(probe, kMemoryTagDefault);
    }
  }
  file->Release();
  return 0;
}
