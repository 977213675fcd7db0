// The stored form of a particle system's modules: slot 1 (the core settings, straight in the
// component's node), the run-time state (nothing), then slots 2 to 22 each as one field whose name
// and type name are the module's name, each followed by its post-load step; the readers then
// refresh the bounds flags and note a changed scale source, and the named reader converts version-1
// emitter-velocity factors.
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"

class ParticleEffectComponent;

// The stored name of the module in slot (2..22); null outside.
const char* ParticleModuleStoredName(int32_t slot);

class ParticleModuleSet {
 public:
  explicit ParticleModuleSet(ParticleEffectComponent& component) : component_(component) {}

  void TransferLayout(LayoutTreeBuilder& builder);
  void ReadBinary(BinaryReader& reader);
  void ReadBinarySwapped(SwappedBinaryReader& reader);
  void WriteBinary(BinaryWriter& writer);
  void RemapReferences(ReferenceRemapper& remapper);
  void ReadNamed(NamedFieldReader& reader);

  template <class Archive>
  void Transfer(Archive& archive);
  // Every module back to its defaults (after damaged data).
  void ResetModules();

 private:
  template <class Archive>
  void TransferSlot(Archive& archive, int32_t slot);

  ParticleEffectComponent& component_;
};
