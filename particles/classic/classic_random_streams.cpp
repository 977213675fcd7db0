// The four module streams. Seeded at start so that a program that never replaces a scene still
// draws the same sequences.
#include "particles/classic/classic_particle.h"

namespace {
ClassicRandomStream MakeStream(uint32_t seed) {
  ClassicRandomStream stream{};
  stream.Seed(seed);
  return stream;
}
ClassicRandomStream gAffectorStream = MakeStream(kAffectorStreamSeed);
ClassicRandomStream gVolumeStream = MakeStream(kVolumeStreamSeed);
ClassicRandomStream gMeshStream = MakeStream(kMeshStreamSeed);
ClassicRandomStream gEmitterStream = MakeStream(kEmitterStreamSeed);
}  // namespace

ClassicRandomStream& GetClassicAffectorStream() { return gAffectorStream; }
ClassicRandomStream& GetClassicVolumeStream() { return gVolumeStream; }
ClassicRandomStream& GetClassicMeshStream() { return gMeshStream; }
ClassicRandomStream& GetClassicEmitterStream() { return gEmitterStream; }
int32_t SeedClassicAffectorStream() {
  gAffectorStream.Seed(kAffectorStreamSeed);
  return 0;
}
int32_t SeedClassicVolumeStream() {
  gVolumeStream.Seed(kVolumeStreamSeed);
  return 0;
}
int32_t SeedClassicMeshStream() {
  gMeshStream.Seed(kMeshStreamSeed);
  return 0;
}
int32_t SeedClassicEmitterStream() {
  gEmitterStream.Seed(kEmitterStreamSeed);
  return 0;
}
