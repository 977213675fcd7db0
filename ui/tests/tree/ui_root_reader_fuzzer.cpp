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
#include "serialization/tests/fuzz_reading.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

void RegisterClasses() {
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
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

template <class T>
void ReadAll(const DynamicArray<uint8_t>& bytes, const char* className) {
  ReadObjectInEveryForm<T>(bytes, className, [](T* object) { Check(object); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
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
