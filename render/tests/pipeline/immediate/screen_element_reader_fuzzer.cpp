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
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

template <class T>
T* NewObject() {
  auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
  if (object == nullptr) std::abort();
  object->ResetToDefaults();
  return object;
}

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

template <class Reader, class T>
void ReadBinary(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags) {
  T* object = NewObject<T>();
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(flags, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  object->Transfer(reader);
  reader.reader.Detach();
  if (source.GetLockCount() != 0) std::abort();
  Check(object);
}

template <class T>
void ReadNamed(const DynamicArray<uint8_t>& bytes, ArchiveFlags flags, const char* className) {
  static LayoutTree* tree = [className] {
    auto* described = new LayoutTree;
    T* shape = NewObject<T>();
    LayoutTreeBuilder builder;
    builder.Init(described, 0, shape, sizeof(T));
    DescribeObjectLayout(*shape, builder, className);
    DestroyObjectNow(shape);
    return described;
  }();
  T* object = NewObject<T>();
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(bytes.size), flags, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(bytes.size));
  ReadObjectNamed(*object, reader, className);
  reader.reader.Detach();
  if (reader.frames.size != 0 || reader.arrays.size != 0) std::abort();
  Check(object);
}

template <class T>
void ReadAll(const DynamicArray<uint8_t>& bytes, const char* className) {
  ReadBinary<BinaryReader, T>(bytes, kArchiveMemoryCopy);
  ReadBinary<SwappedBinaryReader, T>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes);
  ReadNamed<T>(bytes, kArchiveMemoryCopy, className);
  ReadNamed<T>(bytes, kArchiveMemoryCopy | kArchiveSwapBytes, className);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool started = [] {
    SetReportHandler(&Quiet);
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
