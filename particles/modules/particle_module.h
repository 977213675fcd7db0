// The header every optional particle module begins with: a virtual destructor (the component
// destroys each module through it and frees the memory with kMemoryTagParticles) and the enabled
// byte. A module's own fields start at the next 16-byte boundary, since most hold value curves whose
// segment blocks are 16-byte SIMD values.
#pragma once

#include <cstdint>

#include "serialization/archives/transfer.h"

class alignas(16) ParticleModule {
 public:
  ParticleModule() = default;
  virtual ~ParticleModule();

  // The enabled byte in every archive kind (then alignment to 4); the reference pass has no header
  // part. Every module's transfer calls it first.
  template <class Archive>
  void TransferHeader(Archive& archive) {
    if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
      archive.Transfer(enabled, "enabled");
      archive.Align();
    }
  }

  bool enabled = false;

 private:
  // Fills the header to 16 bytes, so that a module's fields never share its tail.
  uint8_t headerPadding_[7] = {};
};
static_assert(sizeof(ParticleModule) == 16 && alignof(ParticleModule) == 16,
              "module fields start at the next 16-byte boundary after the header");
