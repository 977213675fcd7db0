// Arbitrary bytes read as a stored particle effect component (class 198) by the binary, the
// byte-swapping and the named reader, then written, read back and remapped: whatever was read,
// nothing crashes or leaks, the post-load steps keep every module in range, and the written form
// reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

class KeepReferences final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override { return reference; }
};

bool Start() {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    if (!StartObjectSystem(&RegisterParticleClasses)) return false;
    std::atexit(&StopObjectSystem);
    return true;
  }();
  return started;
}

ParticleEffectComponent* New() {
  Object* object = CreateObjectOfType(&ParticleEffectComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) std::abort();
  return static_cast<ParticleEffectComponent*>(static_cast<Component*>(object));
}

DynamicArray<uint8_t> Write(ParticleEffectComponent* system) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  system->WriteBinary(writer);
  writer.writer.Finish();
  return bytes;
}

void Check(ParticleEffectComponent* system) {
  const StartValuesModule& start = *system->GetStartValues();
  if (system->emission.burstsInUse < 0 || system->emission.burstsInUse > kMaxBursts) std::abort();
  if (start.particleLimit < 0 || !(start.flipRotationChance >= 0.0f && start.flipRotationChance <= 1.0f)) std::abort();
  DynamicArray<uint8_t> written = Write(system);
  ParticleEffectComponent* copy = New();
  {
    MemoryBlockSource source(written);
    BinaryReader reader;
    reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(written.size));
    copy->ReadBinary(reader);
    if (reader.reader.HasFailed()) std::abort();
    reader.reader.Detach();
  }
  DynamicArray<uint8_t> again = Write(copy);
  if (again.size != written.size || std::memcmp(again.data, written.data, written.size) != 0) std::abort();
  DestroyObjectNow(copy);
  again.FreeStorage();
  written.FreeStorage();
  KeepReferences functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  system->RemapReferences(remapper);
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  ParticleEffectComponent* system = New();
  ReadFromFuzzBytes<Reader>(*system, data, size);
  Check(system);
  DestroyObjectNow(system);
}

void ReadNamedOnce(const uint8_t* data, size_t size) {
  ParticleEffectComponent* described = New();
  ParticleEffectComponent* system = New();
  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, described, sizeof *described);
  DescribeObjectLayout(*described, builder, "ParticleEffectComponent");
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  system->ReadNamed(reader);
  reader.reader.Detach();
  Check(system);
  DestroyObjectNow(system);
  DestroyObjectNow(described);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!Start()) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  ReadNamedOnce(data, size);
  return 0;
}
