// Arbitrary bytes read as a stored particle effect renderer (class 199) by the binary, the
// byte-swapping and the named reader, then validated, awoken, written, read back and remapped:
// nothing crashes or leaks, the settings end in range, mesh references to missing objects leave
// their slots empty, and the written form reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_module_registration.h"
#include "particles/rendering/particle_effect_renderer.h"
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
    if (!DefineRendererClass() || !DefineMeshClass()) return false;
    if (!StartObjectSystem(&RegisterParticleClasses)) return false;
    std::atexit(&StopObjectSystem);
    return FindTypeById(kClassIdParticleEffectRenderer) != nullptr;
  }();
  return started;
}

ParticleEffectRenderer* New() {
  Object* object =
      CreateObjectOfType(&ParticleEffectRenderer::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) std::abort();
  return static_cast<ParticleEffectRenderer*>(static_cast<Component*>(object));
}

DynamicArray<uint8_t> Write(ParticleEffectRenderer* renderer) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  renderer->WriteBinary(writer);
  writer.writer.Finish();
  return bytes;
}

void Check(ParticleEffectRenderer* renderer) {
  renderer->CheckConsistency();
  renderer->CompleteSetup(0);
  const ParticleRenderSettings& s = renderer->settings;
  if (s.renderMode > kParticleNoGeometry || s.sortMode > kParticleSortOldestFirst) std::abort();
  if (!(s.minScreenSize >= 0.0f) || !(s.maxScreenSize >= s.minScreenSize)) std::abort();
  if (!(s.normalCurvature >= 0.0f && s.normalCurvature <= 1.0f)) std::abort();
  if (renderer->GetMaterialCount() != 2) std::abort();
  for (int32_t slot = 0; slot < kParticleMeshSlots; ++slot) {
    if (renderer->GetCachedMesh(slot) != nullptr || renderer->GetTriangleList(slot).size != 0) std::abort();
  }
  DynamicArray<uint8_t> written = Write(renderer);
  ParticleEffectRenderer* copy = New();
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
  renderer->RemapReferences(remapper);
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  ParticleEffectRenderer* renderer = New();
  ReadFromFuzzBytes<Reader>(*renderer, data, size);
  Check(renderer);
  DestroyObjectNow(renderer);
}

void ReadNamedOnce(const uint8_t* data, size_t size) {
  ParticleEffectRenderer* described = New();
  ParticleEffectRenderer* renderer = New();
  LayoutTree tree;
  LayoutTreeBuilder builder;
  builder.Init(&tree, 0, described, sizeof *described);
  DescribeObjectLayout(*described, builder, "ParticleEffectRenderer");
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  renderer->ReadNamed(reader);
  reader.reader.Detach();
  Check(renderer);
  DestroyObjectNow(renderer);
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
