/*
 * Holds the one shared LayerState and puts it back to its defaults. Reset builds the default
 * configuration under the mutex, and Log and the two failure takers lock that same mutex, so none
 * of them may be called while it is held. The first GetLayerState call constructs the state, and
 * its constructor runs Reset.
 */
#include "platform/d3d11/d3d11_layer_state.h"

#include <cstdio>
#include <cstring>

#include "platform/com/layer_call_log.h"

namespace {

void FillDefaultAdapter(D3D11LayerAdapter& adapter) {
  adapter = D3D11LayerAdapter{};
  const char* name = "Layer Adapter";
  for (int i = 0; name[i] != 0; ++i) adapter.name[i] = static_cast<char16_t>(name[i]);
  adapter.vendorId = 0x1AF4;
  adapter.deviceId = 0x1050;
  adapter.dedicatedVideoBytes = 1024ull << 20;
  adapter.sharedSystemBytes = 2048ull << 20;
  adapter.luid = LUID{0x1234, 0};
  adapter.outputCount = 1;
  adapter.maxLevel = D3D_FEATURE_LEVEL_11_0;
}

}  // namespace

LayerState::LayerState() { Reset(); }

// Leaves liveObjects, presenter, inside and nextId_ as they are, so object ids go on rising across
// a reset.
void LayerState::Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  config = LayerConfiguration{};
  config.adapters.resize(1);
  FillDefaultAdapter(config.adapters[0]);
  for (uint32_t format = 1; format < kDxgiFormatLimit; ++format) {
    config.formatSupport[format] = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_TEXTURE2D |
                                   D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
                                   D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                                   D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    // Bit n stands for a count of n samples, so 1, 2, 4 and 8 give the mask 0x116.
    config.sampleCounts[format] = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 8);
  }
  lastCreate = D3D11LayerCreateRecord{};
  log.clear();
  BeginFrame();
  lastFrameDraws = D3D11LayerDrawCounters{};
  presentedFrames = 0;
  dispatches = 0;
  concurrentEntries = 0;
}

void LayerState::Log(const char* name, const char* format, ...) {
  va_list list;
  va_start(list, format);
  // Formatted before the lock is taken, so the mutex is held only for the append.
  std::string entry = FormatLayerCall(name, format, list);
  va_end(list);
  std::lock_guard<std::mutex> lock(mutex);
  log.push_back(std::move(entry));
}

bool LayerState::TakeCreationFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  return TakePendingFailure(config.failCreations);
}

bool LayerState::TakeMapFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  return TakePendingFailure(config.failMaps);
}

LayerState& GetLayerState() {
  static LayerState state;
  return state;
}
