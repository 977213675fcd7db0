// Arbitrary bytes read as a stored UI root and a stored geometry renderer (or, built with
// UI_FUZZ_ALPHA_GROUP, as a stored alpha group) by the binary reader, the byte-swapping reader and
// the named reader over each class's described layout (both byte orders): the readers never go past
// the data, and an object read from any bytes passes its check with its settings in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

void Quiet(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}

void RegisterClasses() {
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
}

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
  if constexpr (std::is_same_v<T, UiRoot>) {
    if (!(object->GetScaleFactor() >= kUiMinScaleFactor)) std::abort();
    if (object->GetParentRoot() != nullptr) std::abort();
  }
  if constexpr (std::is_same_v<T, UiAlphaGroup>) {
    if (!(object->GetAlpha() >= 0.0f && object->GetAlpha() <= 1.0f)) std::abort();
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
    SetModuleClassRegistration(&RegisterClasses);
    return StartObjectSystem();
  }();
  if (!started) std::abort();
  std::vector<uint8_t> content(data, data + size);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(content.data(), content.size());
#ifdef UI_FUZZ_ALPHA_GROUP
  ReadAll<UiAlphaGroup>(bytes, "UiAlphaGroup");
#else
  ReadAll<UiRoot>(bytes, "UiRoot");
  ReadAll<UiGeometryRenderer>(bytes, "UiGeometryRenderer");
#endif
  return 0;
}
