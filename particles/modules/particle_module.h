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
  // Fills the header to 16 bytes, so that a module's fields never share its tail: without it a
  // derived module's first fields would go into the header's tail padding. Never read: it is there
  // for the layout alone.
  [[maybe_unused]] uint8_t headerPadding_[7] = {};
};
static_assert(sizeof(ParticleModule) == 16 && alignof(ParticleModule) == 16,
              "module fields start at the next 16-byte boundary after the header");

// The transfers of a module record: the Transfer template, one function per archive kind and the
// post-load step the module set runs after each of them.
#define ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS      \
  template <class Archive>                            \
  void Transfer(Archive& archive);                    \
  void TransferLayout(LayoutTreeBuilder& builder);    \
  void ReadBinary(BinaryReader& reader);              \
  void ReadSwapped(SwappedBinaryReader& reader);      \
  void WriteBinary(BinaryWriter& writer);             \
  void ReadNamed(NamedFieldReader& reader);           \
  void RemapReferences(ReferenceRemapper& remapper); \
  void ValidateAfterLoad()

// The five functions that run Transfer in their archive kind (the reference pass is each module's).
#define ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(Module)                                 \
  void Module::TransferLayout(LayoutTreeBuilder& builder) { Transfer(builder); }       \
  void Module::ReadBinary(BinaryReader& reader) { Transfer(reader); }                  \
  void Module::ReadSwapped(SwappedBinaryReader& reader) { Transfer(reader); }          \
  void Module::WriteBinary(BinaryWriter& writer) { Transfer(writer); }                 \
  void Module::ReadNamed(NamedFieldReader& reader) { Transfer(reader); }
