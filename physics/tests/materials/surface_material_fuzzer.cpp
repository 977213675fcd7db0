// Arbitrary bytes read as a stored surface material by the binary, byte-swapping and named readers:
// whatever is read, the frictions are finite and not negative, the restitution lies in [0, 1] and
// both combines are stored modes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/materials/surface_material.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(const SurfaceMaterial& material) {
  for (float friction : {material.GetDynamicFriction(), material.GetStaticFriction()}) {
    if (!(friction >= 0.0f) || !std::isfinite(friction)) std::abort();
  }
  if (!(material.GetRestitution() >= 0.0f && material.GetRestitution() <= 1.0f)) std::abort();
  for (int32_t combine : {material.GetStoredFrictionCombine(), material.GetStoredRestitutionCombine()}) {
    if (combine < 0 || combine > 3) std::abort();
  }
}

void ReadNamed(const uint8_t* data, size_t size) {
  static LayoutTree* tree = [] {
    auto* built = new LayoutTree();
    SurfaceMaterial model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, "SurfaceMaterial");
    return built;
  }();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  SurfaceMaterial material(kMemoryTagDefault, 0);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  ReadObjectNamed(material, reader, "SurfaceMaterial");
  reader.reader.Detach();
  Check(material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce([] {})) std::abort();
  {
    SurfaceMaterial material(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<BinaryReader>(material, data, size);
    Check(material);
  }
  {
    SurfaceMaterial material(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<SwappedBinaryReader>(material, data, size);
    Check(material);
  }
  ReadNamed(data, size);
  return 0;
}
