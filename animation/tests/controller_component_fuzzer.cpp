// Reads a controller animation component from arbitrary bytes through both binary readers and the
// named reader (in both byte orders). Whatever it holds, the component stays unbound (no entity),
// its stages and graph clock answer for any stored update mode, and a bind attempt does nothing.
#include <cstdint>
#include <cstdlib>

#include "animation/controller/controller_animation_component.h"
#include "animation/tests/region_records_fuzzing.h"
#include "objects/core/object_system_lifecycle.h"

namespace {

constexpr char kClassName[] = "ControllerAnimationComponent";

void Walk(ControllerAnimationComponent& component) {
  DynamicArray<GraphPostStageRequest> requests;
  component.GetPostStageCallbacks(requests);
  if (requests.size != 2) std::abort();
  const int32_t expectedUpdate = component.updateMode == kUpdatePerFixedStep ? 0 : 3;
  if (requests[0].stage != expectedUpdate || requests[1].stage != expectedUpdate + 1) std::abort();
  requests.FreeStorage();
  const int32_t timeSource = component.GetUpdateMode();
  if (timeSource != 1 && timeSource != 2) std::abort();
  component.Bind();
  if (component.IsBound()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    SetReportHandler(&DropFuzzReport);
    DefineGraphDrivenComponentClass();
    return StartObjectSystem(&RegisterControllerAnimationComponentClass);
  }();
  (void)started;
  return FuzzAssetReads<ControllerAnimationComponent, kClassName, &Walk>(data, size);
}
