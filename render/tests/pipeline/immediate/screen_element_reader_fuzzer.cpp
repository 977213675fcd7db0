// Arbitrary bytes read as a stored camera sky component, screen-element layer and screen texture
// element by the binary reader, the byte-swapping reader and the named reader over each class's
// described layout (both byte orders): the readers never go past the data and every object read is
// destroyed cleanly; a texture element's reference resolves to nothing or to a texture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/immediate/screen_texture_element.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/textures/materials/material.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

template <class T>
void Check(T* object) {
  object->CheckConsistency();
  if constexpr (std::is_same_v<T, CameraSkyComponent>) {
    // Nothing is loaded for the fuzzed id: it resolves to nothing.
    if (object->GetMaterial() != nullptr) std::abort();
  }
  if constexpr (std::is_same_v<T, ScreenTextureElement>) {
    if (object->GetTexture() != nullptr) std::abort();
    (void)object->GetScreenRect({0, 0, 640, 480});
  }
  DestroyObjectNow(object);
}

template <class T>
void ReadAll(const DynamicArray<uint8_t>& bytes, const char* className) {
  ReadObjectInEveryForm<T>(bytes, className, [](T* object) { Check(object); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    DefineMaterialClass();
    DefineCameraSkyComponentClass();
    DefineScreenElementClasses();
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
  ReadAll<CameraSkyComponent>(bytes, "CameraSkyComponent");
  ReadAll<ScreenElementLayer>(bytes, "ScreenElementLayer");
  ReadAll<ScreenTextureElement>(bytes, "ScreenTextureElement");
  return 0;
}
