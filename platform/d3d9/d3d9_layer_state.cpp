/*
 * Keeps the one process-wide state of the Direct3D 9 layer: what its adapter claims to support,
 * which failures are to be injected, and what calls have been made. The constructor runs Reset,
 * which fills in a default adapter, caps and mode list that can then be overridden through config.
 * Draw and copy counts gather in atomics until ClosePresentedFrame moves them into lastFrame and
 * decides the result of the present. A lost device is then reported step by step through
 * NextCooperativeLevel. Configuration and log are used under one recursive mutex.
 */
#include "platform/d3d9/d3d9_layer_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/com/layer_call_log.h"

namespace {

// Clears the whole structure first, so a capability not named below reads as 0, that is,
// unsupported.
void FillDefaultCaps(D3DCAPS9& caps) {
  caps = D3DCAPS9{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                           D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                           D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  caps.RasterCaps = D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_SCISSORTEST |
                    D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  caps.SrcBlendCaps = 0x3FFF;
  caps.DestBlendCaps = 0x3FFF;
  caps.TextureCaps = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                     D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                           D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  caps.MaxTextureWidth = 8192;
  caps.MaxTextureHeight = 8192;
  caps.MaxVolumeExtent = 2048;
  caps.MaxAnisotropy = 16;
  caps.StencilCaps = D3DSTENCILCAPS_TWOSIDED | 0xFF;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxStreams = 16;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.MaxVertexShaderConst = 256;
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.DeclTypes = D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  caps.NumSimultaneousRTs = 4;
  caps.NumberOfAdaptersInGroup = 1;
}

void FillDefaultAdapter(D3D9LayerAdapter& adapter) {
  adapter = D3D9LayerAdapter{};
  snprintf(adapter.identifier.Driver, sizeof(adapter.identifier.Driver), "layer9.dll");
  snprintf(adapter.identifier.Description, sizeof(adapter.identifier.Description), "Layer Adapter 9");
  snprintf(adapter.identifier.DeviceName, sizeof(adapter.identifier.DeviceName), "\\\\.\\DISPLAY1");
  // The cast widens to 64 bits before the shift; shifting a 32-bit int by 32 would be undefined.
  adapter.identifier.DriverVersion = (static_cast<int64_t>(0x0006000E) << 32) | 0x000A0001;
  adapter.identifier.VendorId = 0x1AF4;
  adapter.identifier.DeviceId = 0x1050;
  adapter.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
  adapter.monitor = 1;
}

}  // namespace

D3D9LayerState::D3D9LayerState() { Reset(); }

// Leaves liveObjects, liveResources, presenter and nextId_ alone, so objects that outlive a reset
// stay counted and new ids carry on from the old ones.
void D3D9LayerState::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // Replacing the whole configuration also drops format overrides, pending failures and queued
  // cooperative levels.
  config = D3D9LayerConfiguration{};
  config.adapters.resize(1);
  FillDefaultAdapter(config.adapters[0]);
  FillDefaultCaps(config.caps);
  const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    // The key is adapter 0 plus the format, so each of the two formats gets its own list of five
    // modes.
    std::vector<D3DDISPLAYMODE>& list = config.modes[{0, format}];
    for (const auto& size : sizes) list.push_back(D3DDISPLAYMODE{size[0], size[1], 60, format});
  }
  lastCreate = D3D9LayerCreateRecord{};
  lastReset = D3D9LayerCreateRecord{};
  log.clear();
  concurrentEntries = 0;
  acceptedDraws = 0;
  rejectedDraws = 0;
  presents = 0;
  frameDraws = frameRejected = frameClears = frameCopies = 0;
  lastFrame = D3D9LayerFrameCounts{};
  // Read on every Reset, after the configuration was cleared, so the environment setting survives
  // a reset.
  if (const char* lose = std::getenv(kD3D9LayerLoseAtPresentVariable)) {
    char* end = nullptr;
    const long long present = std::strtoll(lose, &end, 10);
    // The text must be a positive decimal number to its last character: "12" gives 12, while "12x"
    // and "-3" give 0, which means no loss.
    config.loseAtPresent = end != lose && *end == 0 && present > 0 ? present : 0;
  }
}

HRESULT D3D9LayerState::ClosePresentedFrame() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // fetch_add returns the old count, so the first present is number 1, matching how loseAtPresent
  // counts.
  const int32_t frame = presents.fetch_add(1) + 1;
  // Each exchange reads and zeroes in one step, so a draw counted meanwhile on another thread
  // falls into this frame or the next but is not lost.
  lastFrame = D3D9LayerFrameCounts{frame, frameDraws.exchange(0), frameRejected.exchange(0), frameClears.exchange(0),
                                   frameCopies.exchange(0)};
  // The frame is already closed here, so a present that fails still counts. An injected failure
  // goes before the loss: if both fall on frame 5, presentResult is returned and the loss does not
  // happen, since frame 6 no longer matches.
  if (TakePendingFailure(config.failPresents)) return config.presentResult;
  if (config.loseAtPresent != 0 && frame == config.loseAtPresent) {
    // Lost until the device may be reset: one test still lost, the next one resettable.
    config.cooperativeLevels = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    return D3DERR_DEVICELOST;
  }
  return S_OK;
}

HRESULT D3D9LayerState::NextCooperativeLevel() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // After a loss, successive calls give D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET and from then on
  // S_OK.
  if (config.cooperativeLevels.empty()) return S_OK;
  const HRESULT answer = config.cooperativeLevels.front();
  config.cooperativeLevels.erase(config.cooperativeLevels.begin());
  return answer;
}

// The text is built before the mutex is taken, so other threads wait only while the entry is
// stored.
void D3D9LayerState::Log(const char* name, const char* format, ...) {
  va_list list;
  va_start(list, format);
  std::string entry = FormatLayerCall(name, format, list);
  va_end(list);
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // A long run (a fuzzer, a benchmark) keeps the newer half rather than growing without bound.
  if (log.size() >= kMaxLogEntries) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
  log.push_back(std::move(entry));
}

bool D3D9LayerState::TakeCreationFailure() {
  // Held while the pending count is used up, so two threads creating at once cannot both take the
  // same failure.
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return TakePendingFailure(config.failCreations);
}

D3D9LayerState& GetD3D9LayerState() {
  // Built on the first call, which C++ makes thread-safe; the environment variable is first read
  // then.
  static D3D9LayerState state;
  return state;
}

bool D3D9LayerFormatSupported(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type) {
  D3D9LayerState& state = GetD3D9LayerState();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  // An override applies only to the exact format, usage and type; the same format with another
  // usage falls through to the defaults below.
  const auto found = state.config.formats.find({format, usage, type});
  if (found != state.config.formats.end()) return found->second;
  switch (format) {
    case D3DFMT_DF16:
    case D3DFMT_INTZ:
    case D3DFMT_NULL:
    case D3DFMT_RESZ:
    case D3DFMT_ATOC:
      return false;
    default:
      return true;
  }
}
