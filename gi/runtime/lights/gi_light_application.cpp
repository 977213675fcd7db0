/*
 * Forwards light transfers for objects, positions and volumes to the engine services, and turns a
 * sampling source into the pointer view the kernels read. No lighting is computed here: blocks are
 * checked for null, form picks one of two service slots, and views add byte offsets. The volume
 * refresh keeps one value between calls, the descriptor count, which decides whether the next
 * update is reported as changed.
 */
#include "gi/runtime/lights/gi_light_application.h"

#include <cstring>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

namespace {

// Folds a nonzero form to 1, so form cannot index past the second service slot.
int Form(int form) { return form != 0 ? 1 : 0; }

const uint8_t* Offset(const uint8_t* block, uint32_t bytes) { return block != nullptr ? block + bytes : nullptr; }

void MakeView(GiSamplingView& out, const GiSamplingSource& source, int blockCount) {
  std::memcpy(out.words, source.words, sizeof out.words);
  std::memcpy(out.vector, source.vector, sizeof out.vector);
  out.count = source.count;
  out.parameters = Offset(source.parameterBlock, 64);
  for (int i = 0; i < 3; ++i) out.data[i] = i < blockCount ? Offset(source.blocks[i], 32) : nullptr;
  uint32_t payloadOffset = 0;
  // The block's first word moves the payload: 96 puts it at byte 128, while parameters stays at
  // byte 64. A null block gives a null payload.
  if (source.parameterBlock != nullptr) std::memcpy(&payloadOffset, source.parameterBlock, sizeof payloadOffset);
  out.payload = Offset(source.parameterBlock, payloadOffset + 32);
  out.lastWord = source.lastWord;
}

}  // namespace

void ApplyLightsToObjects(int form, GiLightTransferObject* objects, int32_t objectCount,
                          const GiLightPositionObject* positions, int32_t positionCount, const void* lightContext) {
  const GiEngineServices& services = GiGetEngineServices();
  for (int32_t i = 0; i < objectCount; ++i) {
    GiLightTransferObject& object = objects[i];
    if (object.sourceBlock == nullptr || object.targetBlock == nullptr) continue;
    services.objectLightTransfer[Form(form)](object.sourceBlock, object.targetBlock, lightContext);
    object.updated = 1;
  }
  for (int32_t i = 0; i < positionCount; ++i) {
    if (positions[i].block != nullptr) {
      services.perLightTransfer[Form(form)](positions[i].key, positions[i].block, lightContext);
    }
  }
}

bool RefreshVolumeLight(int form, GiVolumeLightState& state, const GiUpdateScheduler& scheduler, bool force) {
  if (state.hasValidInput || state.lightData == nullptr || state.lightBlock == nullptr) return false;
  const int32_t count = static_cast<int32_t>(scheduler.volumeDescriptors.Size());
  // Just the count is compared, so descriptors edited in place need force.
  const bool changed = force || count != state.cachedDescriptorCount;
  const GiVolumeDescriptorListenerBase* listener = scheduler.descriptorListener;
  // A listener replaces the descriptor array, which is then passed as null; count still goes
  // along.
  GiGetEngineServices().volumeLightUpdate[Form(form)](state.lightData, state.lightBlock,
                                                      listener != nullptr ? nullptr : scheduler.volumeDescriptors.begin,
                                                      listener, count, changed);
  state.cachedDescriptorCount = count;
  return true;
}

void MakeSamplingViewA(GiSamplingView& out, const GiSamplingSource& source) { MakeView(out, source, 3); }
void MakeSamplingViewB(GiSamplingView& out, const GiSamplingSource& source) { MakeView(out, source, 2); }
void MakeSamplingViewC(GiSamplingView& out, const GiSamplingSource& source) { MakeView(out, source, 1); }
