// Arbitrary bytes read as stored physics settings by every reader (the binary and byte-swapping
// readers, and the named reader over the running layout): whatever is read, the layer matrix stays
// readable, the iteration counts stay in range and the contact offset stays above 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(Physics3DSystem& system) {
  if (system.defaultContactOffset <= 0.0f) std::abort();
  if (system.solverIterationCount < 1 || system.solverIterationCount > 255) std::abort();
  for (int32_t a = 0; a < 32; ++a) system.IsLayerCollisionIgnored(a, 31 - a);
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  Physics3DSystem system(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(system, data, size);
  Check(system);
  system.CleanupBeforeDestroy();
}

void ReadNamedOnce(const uint8_t* data, size_t size) {
  static LayoutTree* tree = [] {
    auto* built = new LayoutTree();
    Physics3DSystem model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, kPhysics3DSystemTypeName);
    model.CleanupBeforeDestroy();
    return built;
  }();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Physics3DSystem system(kMemoryTagDefault, 0);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(size));
  ReadObjectNamed(system, reader, kPhysics3DSystemTypeName);
  reader.reader.Detach();
  Check(system);
  system.CleanupBeforeDestroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce([] {})) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  ReadNamedOnce(data, size);
  return 0;
}
