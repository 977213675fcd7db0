// Swap chains: checked descriptions, a back buffer that is a real texture of the device, resizes
// refused while the buffer is held elsewhere, and presents that keep the image shown (multisampled
// buffers resolved by averaging their samples). Full-screen state is recorded, never entered.
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/d3d11/d3d11_layer_objects.h"

namespace {

// All four formats take 4 bytes a pixel with one byte a channel; Present's size and averaging
// arithmetic depends on that, so a format of another layout cannot simply be added here.
bool IsSwapChainFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
         format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}

bool IsFlipEffect(DXGI_SWAP_EFFECT effect) { return effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL; }

// Both creation calls log through here before their checks, so refused requests appear in the log
// too. The refresh rate comes separately because DXGI_SWAP_CHAIN_DESC1 has no field for it.
void LogSwapChain(const char* name, const DXGI_SWAP_CHAIN_DESC1& desc, DXGI_WINDOW window, DXGI_RATIONAL refresh) {
  GetLayerState().Log(name, "%ux%u,%u,samples %u,buffers %u,effect %u,stereo %d,usage 0x%x,flags 0x%x,refresh %u/%u,window %llu",
                      desc.Width, desc.Height, desc.Format, desc.SampleDesc.Count, desc.BufferCount, desc.SwapEffect,
                      desc.Stereo, desc.BufferUsage, desc.Flags, refresh.Numerator, refresh.Denominator,
                      static_cast<unsigned long long>(window));
}

HRESULT MakeSwapChain(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1& desc, DXGI_RATIONAL refresh,
                      LayerSwapChain** out) {
  *out = nullptr;
  // Must come before the constructor, which calls AddRef on the device without a null test; the
  // check proves that the cast below succeeds.
  const HRESULT checked = CheckLayerSwapChain(device, window, desc);
  if (!Succeeded(checked)) return checked;
  auto* chain = new LayerSwapChain(dynamic_cast<LayerDevice*>(device), window, desc, refresh);
  // The buffer is made outside the constructor so that its failure can be returned. The destructor
  // accepts a chain that has no buffer yet.
  if (!chain->CreateBackBuffer()) {
    chain->Release();
    return E_OUTOFMEMORY;
  }
  *out = chain;
  return S_OK;
}

}  // namespace

// Shared by creation and ResizeBuffers, so a resize cannot reach a shape that creation would
// refuse. A zero width or height is an error here; ResizeBuffers fills in its zeros before it
// calls.
HRESULT CheckLayerSwapChain(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1& desc) {
  if (dynamic_cast<LayerDevice*>(device) == nullptr || window == 0) return DXGI_ERROR_INVALID_CALL;
  if (desc.Width == 0 || desc.Height == 0 || !IsSwapChainFormat(desc.Format)) return DXGI_ERROR_INVALID_CALL;
  if ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0) return DXGI_ERROR_INVALID_CALL;
  if (desc.BufferCount < 1 || desc.BufferCount > 16 || desc.SampleDesc.Count < 1) return DXGI_ERROR_INVALID_CALL;
  // Flip chains present whole buffers: at least two, never multisampled.
  if (IsFlipEffect(desc.SwapEffect) && (desc.BufferCount < 2 || desc.SampleDesc.Count != 1)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  // Stereo needs both the configuration switch and a flip chain; CreateBackBuffer then makes a
  // texture of two array slices.
  if (desc.Stereo != 0 && (!GetLayerState().config.windowedStereo || !IsFlipEffect(desc.SwapEffect))) {
    return DXGI_ERROR_INVALID_CALL;
  }
  if (desc.SampleDesc.Count > 1 &&
      (desc.SampleDesc.Count > 32 ||
       (GetLayerState().config.sampleCounts[desc.Format] & (1u << desc.SampleDesc.Count)) == 0)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  return S_OK;
}

LayerSwapChain::LayerSwapChain(LayerDevice* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1& desc,
                               DXGI_RATIONAL refresh)
    : LayerObjectCore("swapchain"), device_(device), window_(window), desc_(desc), refresh_(refresh) {
  // The chain keeps its device alive; the destructor gives this reference back last, after the
  // buffer and the output.
  device_->AddRef();
}

LayerSwapChain::~LayerSwapChain() {
  if (buffer_ != nullptr) buffer_->Release();
  if (output_ != nullptr) output_->Release();
  device_->Release();
}

// Builds the texture from desc_, so a caller that wants a new shape must store it there first. The
// new texture is created before the old one is released, and a failure therefore leaves the chain
// with its earlier buffer.
bool LayerSwapChain::CreateBackBuffer() {
  D3D11_TEXTURE2D_DESC texture{};
  texture.Width = desc_.Width;
  texture.Height = desc_.Height;
  texture.MipLevels = 1;
  texture.ArraySize = desc_.Stereo != 0 ? 2 : 1;
  texture.Format = desc_.Format;
  texture.SampleDesc = desc_.SampleDesc;
  texture.Usage = D3D11_USAGE_DEFAULT;
  texture.BindFlags = D3D11_BIND_RENDER_TARGET |
                      ((desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0 ? D3D11_BIND_SHADER_RESOURCE : 0);
  ID3D11Texture2D* created = nullptr;
  if (!Succeeded(device_->CreateTexture2D(&texture, nullptr, &created))) return false;
  if (buffer_ != nullptr) buffer_->Release();
  buffer_ = static_cast<LayerTexture2D*>(created);
  return true;
}

HRESULT LayerSwapChain::GetParent(const GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}

// Averages the back buffer into presented_, puts the channels in the presenter's order, hands the
// image over and ends the frame. A refused interval or a failed allocation returns before
// RollFrame, so the current frame's draw counters keep running.
HRESULT LayerSwapChain::Present(uint32_t syncInterval, uint32_t flags) {
  LayerEntryGuard guard;
  GetLayerState().Log("Present", "%s,%u,0x%x", Label().c_str(), syncInterval, flags);
  if (syncInterval > 4) return DXGI_ERROR_INVALID_CALL;
  // Only subresource 0 is shown, which for a stereo chain is the first of its two slices.
  const LayerResource::Subresource& source = buffer_->subresources[0];
  const size_t pixels = static_cast<size_t>(source.width) * source.height;
  if (!presented_.Allocate(pixels * 4, false)) return E_OUTOFMEMORY;
  // Samples lie one plane after another; each byte of the image is the mean of its samples.
  const uint32_t samples = buffer_->samples;
  // The distance from a byte of one sample to the same byte of the next. It counts whole rows with
  // their pitch, while the kept image is packed at width * 4 bytes a row.
  const size_t plane = static_cast<size_t>(source.rowPitch) * source.rows;
  for (uint32_t y = 0; y < source.height; ++y) {
    const uint8_t* row = source.bytes.data() + static_cast<size_t>(y) * source.rowPitch;
    uint8_t* out = presented_.data() + static_cast<size_t>(y) * source.width * 4;
    for (uint32_t x = 0; x < source.width * 4; ++x) {
      uint32_t sum = 0;
      for (uint32_t s = 0; s < samples; ++s) sum += row[s * plane + x];
      // Adding half the count rounds to the nearest value: samples 10, 10, 11 and 11 sum to 42,
      // and (42 + 2) / 4 gives 11 where plain division would give 10. With one sample the byte
      // passes unchanged.
      out[x] = static_cast<uint8_t>((sum + samples / 2) / samples);
    }
  }
  presentedWidth_ = source.width;
  presentedHeight_ = source.height;
  // The presenter takes red first: blue-first buffers are exchanged in the kept image.
  if (desc_.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc_.Format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB) {
    // Bytes 0 and 2 change places, so 10, 20, 30, 255 becomes 30, 20, 10, 255. The back buffer
    // itself keeps its order.
    for (size_t i = 0; i < pixels; ++i) std::swap(presented_.data()[4 * i], presented_.data()[4 * i + 2]);
  }
  // The pointer is loaded once, so the test and the call use the same presenter even if another
  // thread replaces it. The image stays the chain's own, and the next Present writes over it.
  if (D3D11LayerPresenter presenter = GetLayerState().presenter.load()) {
    presenter(window_, presented_.data(), presentedWidth_, presentedHeight_);
  }
  GetLayerState().RollFrame();
  return S_OK;
}

// A chain that is not a flip chain offers index 0 alone; a flip chain accepts each index below
// BufferCount and returns the same texture. The reference given out makes ResizeBuffers refuse
// until it is released.
HRESULT LayerSwapChain::GetBuffer(uint32_t index, const GUID& id, void** out) {
  GetLayerState().Log("GetBuffer", "%s,%u", Label().c_str(), index);
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (index != 0 && !IsFlipEffect(desc_.SwapEffect)) return DXGI_ERROR_INVALID_CALL;
  if (index >= desc_.BufferCount) return DXGI_ERROR_INVALID_CALL;
  // Only the current buffer is ever drawn into; a flip chain's others alias it here.
  return buffer_->QueryInterface(id, out);
}

HRESULT LayerSwapChain::SetFullscreenState(int32_t fullscreen, IDXGIOutput* output) {
  GetLayerState().Log("SetFullscreenState", "%s,%d,%s", Label().c_str(), fullscreen, LayerLabel(output).c_str());
  fullscreen_ = fullscreen != 0;
  // Leaving full screen drops the output, so GetFullscreenState reports one only while the flag is
  // set. The chain's reference to it ends in the destructor at the latest.
  RebindLayerObject(output_, fullscreen_ ? output : nullptr);
  return S_OK;
}

HRESULT LayerSwapChain::GetFullscreenState(int32_t* fullscreen, IDXGIOutput** output) {
  GetLayerState().Log("GetFullscreenState", "%s", Label().c_str());
  if (fullscreen != nullptr) *fullscreen = fullscreen_ ? 1 : 0;
  if (output != nullptr) {
    *output = output_;
    // The caller receives a reference of its own and must release it.
    if (output_ != nullptr) output_->AddRef();
  }
  return S_OK;
}

HRESULT LayerSwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = DXGI_SWAP_CHAIN_DESC{};
  // The size and format come from desc_, but the refresh rate, the window and the windowed flag
  // are kept beside it. ResizeTarget and SetFullscreenState therefore show up here and not in
  // GetDesc1.
  out->BufferDesc = DXGI_MODE_DESC{desc_.Width, desc_.Height, refresh_, desc_.Format, 0, 0};
  out->SampleDesc = desc_.SampleDesc;
  out->BufferUsage = desc_.BufferUsage;
  out->BufferCount = desc_.BufferCount;
  out->OutputWindow = window_;
  out->Windowed = fullscreen_ ? 0 : 1;
  out->SwapEffect = desc_.SwapEffect;
  out->Flags = desc_.Flags;
  return S_OK;
}

HRESULT LayerSwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = desc_;
  return S_OK;
}

HRESULT LayerSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                      uint32_t flags) {
  LayerEntryGuard guard;
  GetLayerState().Log("ResizeBuffers", "%s,%u,%ux%u,%u,0x%x", Label().c_str(), count, width, height, format, flags);
  // The buffer (or a view, which holds it) may not outlive its storage.
  if (buffer_->References() > 1) return DXGI_ERROR_INVALID_CALL;
  // Zero and DXGI_FORMAT_UNKNOWN mean keep: a 1280x720 chain resized with width 1920 and height 0
  // becomes 1920x720. The flags have no such value and are always replaced.
  DXGI_SWAP_CHAIN_DESC1 next = desc_;
  if (count != 0) next.BufferCount = count;
  if (width != 0) next.Width = width;
  if (height != 0) next.Height = height;
  if (format != DXGI_FORMAT_UNKNOWN) next.Format = format;
  next.Flags = flags;
  const HRESULT checked = CheckLayerSwapChain(static_cast<ID3D11Device*>(device_), window_, next);
  if (!Succeeded(checked)) return checked;
  const DXGI_SWAP_CHAIN_DESC1 previous = desc_;
  // CreateBackBuffer reads desc_, so the new shape is stored first and put back on failure, when
  // the old buffer is still in place and must match its description.
  desc_ = next;
  if (!CreateBackBuffer()) {
    desc_ = previous;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Only the refresh rate is taken over; the size and format are logged and change neither the
// window nor the buffer. The null test comes first because the log line reads the mode.
HRESULT LayerSwapChain::ResizeTarget(const DXGI_MODE_DESC* mode) {
  if (mode == nullptr) return DXGI_ERROR_INVALID_CALL;
  GetLayerState().Log("ResizeTarget", "%s,%ux%u,%u/%u,%u", Label().c_str(), mode->Width, mode->Height,
                      mode->RefreshRate.Numerator, mode->RefreshRate.Denominator, mode->Format);
  refresh_ = mode->RefreshRate;
  return S_OK;
}

HRESULT LayerFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
  if (desc == nullptr || out == nullptr) return DXGI_ERROR_INVALID_CALL;
  // The older description has no stereo field, so chains made here are never stereo.
  DXGI_SWAP_CHAIN_DESC1 shape{};
  shape.Width = desc->BufferDesc.Width;
  shape.Height = desc->BufferDesc.Height;
  shape.Format = desc->BufferDesc.Format;
  shape.SampleDesc = desc->SampleDesc;
  shape.BufferUsage = desc->BufferUsage;
  shape.BufferCount = desc->BufferCount;
  shape.SwapEffect = desc->SwapEffect;
  shape.Flags = desc->Flags;
  LogSwapChain("CreateSwapChain", shape, desc->OutputWindow, desc->BufferDesc.RefreshRate);
  // Exclusive full screen is entered only through SetFullscreenState.
  if (desc->Windowed == 0) return DXGI_ERROR_INVALID_CALL;
  LayerSwapChain* chain = nullptr;
  const HRESULT result = MakeSwapChain(device, desc->OutputWindow, shape, desc->BufferDesc.RefreshRate, &chain);
  *out = chain;
  return result;
}

HRESULT LayerFactory::CreateSwapChainForHwnd(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                             IDXGIOutput* restrictToOutput, IDXGISwapChain1** out) {
  if (desc == nullptr || out == nullptr) return DXGI_ERROR_INVALID_CALL;
  const DXGI_RATIONAL refresh = fullscreenDesc != nullptr ? fullscreenDesc->RefreshRate : DXGI_RATIONAL{0, 0};
  LogSwapChain("CreateSwapChainForHwnd", *desc, window, refresh);
  // A null full-screen description means windowed, with a refresh rate of 0/0. A request for
  // exclusive full screen or for one particular output is refused.
  if ((fullscreenDesc != nullptr && fullscreenDesc->Windowed == 0) || restrictToOutput != nullptr) {
    return DXGI_ERROR_INVALID_CALL;
  }
  LayerSwapChain* chain = nullptr;
  const HRESULT result = MakeSwapChain(device, window, *desc, refresh, &chain);
  *out = chain;
  return result;
}

// Only logs the call and checks the window; no association is stored.
HRESULT LayerFactory::MakeWindowAssociation(DXGI_WINDOW window, uint32_t flags) {
  GetLayerState().Log("MakeWindowAssociation", "%llu,0x%x", static_cast<unsigned long long>(window), flags);
  return window != 0 ? S_OK : DXGI_ERROR_INVALID_CALL;
}
