/*
 * Runs a window's DXGI swap chain and presents its current back buffer as surfaces the device can
 * draw into. Create makes the chain, and a first Resize with firstUse takes the buffers and builds
 * the surfaces; later resizes wait for the GPU and rebuild both. With one sample the colour
 * surface is the back buffer itself, while with more it is a texture of its own that
 * ResolveForPresent resolves into the back buffer. After a present, AdvanceBackBuffer moves the
 * shared index on and points the surfaces at the next buffer.
 */
#include "graphics/d3d12/d3d12_swap_chain.h"

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/quality_preset_query.h"

namespace {

constexpr uint32_t kStateResolveSource = D3D12_RESOURCE_STATE_RESOLVE_SOURCE;  // 0x2000
constexpr uint32_t kStateResolveDest = D3D12_RESOURCE_STATE_RESOLVE_DEST;      // 0x1000
constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;

// Both formats are recorded whatever the colour space; the flag alone says which is in force, so
// switching needs no new textures.
void ApplyFormats(D3D12ColorSurface& surface, bool srgb) {
  surface.textureFormat = 0;
  surface.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
  surface.linearFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  surface.flags = srgb ? (surface.flags | kD3D12SurfaceSrgb) : (surface.flags & ~kD3D12SurfaceSrgb);
}

// A texture of the default heap in the common state, recorded in the worker's state map; null
// (reported) when the device refuses it.
ID3D12Resource* CreateSurfaceTexture(int32_t width, int32_t height, int32_t samples, DXGI_FORMAT format,
                                     D3D12_RESOURCE_FLAGS resourceFlags, const D3D12_CLEAR_VALUE& clear,
                                     const char* what) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = static_cast<UINT64>(width);
  desc.Height = static_cast<UINT>(height);
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc = DXGI_SAMPLE_DESC{static_cast<UINT>(samples), 0};
  desc.Flags = resourceFlags;
  ID3D12Resource* resource = nullptr;
  ID3D12Device* device = GetD3D12Device();
  // A missing device counts as E_FAIL, so it takes the same error path as a refused creation.
  const HRESULT result =
      device == nullptr ? E_FAIL
                        : device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                          &clear, IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
  if (!D3D12Succeeded(result) || resource == nullptr) {
    ENGINE_ERROR("Direct3D 12: the swap chain's %s (%dx%d, %d samples) could not be created (0x%08X)", what, width,
                 height, samples, static_cast<unsigned>(result));
    return nullptr;
  }
  GetD3D12RenderDevice()->GetWorker().SetResourceState(resource, D3D12_RESOURCE_STATE_COMMON);
  return resource;
}

}  // namespace

// A level of -1 takes the quality preset's. The count then steps down to the nearest one whose bit
// is set: with bits 1, 2 and 4 set, 8 passes 7, 6 and 5 and ends at 4. The test against 32 keeps
// the shift within the mask's width.
int32_t ChooseBackBufferSampleCount(int32_t level, bool srgb) {
  if (level == -1) level = QueryPresetAntiAliasing();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // Without capabilities the mask is empty, so every request falls to a single sample.
  const uint32_t mask =
      caps == nullptr ? 0u
                      : static_cast<uint32_t>(srgb ? caps->srgbRenderTextureSampleMasks[0] : caps->renderTextureSampleMasks[0]);
  while (level > 1 && (level >= 32 || (mask & (1u << level)) == 0)) --level;
  return level < 1 ? 1 : level;
}

// All sets are constructed, including a second one that may not be used, because releasing and
// destroying walk over every set.
D3D12SwapChain::D3D12SwapChain(uint32_t swapFlags) : flags(swapFlags) {
  for (int32_t i = 0; i < kD3D12MaxSurfaceSets; ++i) {
    colorSurfaces[i].Construct();
    depthSurfaces[i].Construct();
    resolveSurfaces[i].Construct();
  }
}

// While this holds, Create and Resize turn down a request for full screen, and Resize leaves the
// display mode alone.
bool D3D12SwapChain::SoftwareOrWindowed() const {
  // The CPU rasteriser counts as the software adapter: it never goes full screen.
  return (flags & kFlagMainWindow) == 0 || IsD3D12SoftwareAdapter();
}

// Makes the chain but takes no buffers; Resize with firstUse does that. After a failure the caller
// has no chain to present with.
bool D3D12SwapChain::Create(OsWindow window, int32_t width, int32_t height, bool fullScreenAsked, IDXGIOutput* target) {
  fullScreen = fullScreenAsked && !SoftwareOrWindowed() ? 1 : 0;
  output = target;
  IDXGIFactory4* factory = GetDxgiFactory();
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  if (factory == nullptr || queue == nullptr || window == 0 || width <= 0 || height <= 0) {
    ENGINE_ERROR("Direct3D 12: no swap chain without a device and a window");
    return false;
  }
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.Format = kD3D12BackBufferFormat;
  // Flip-model buffers cannot be multisampled, which is why anti-aliasing uses separate textures
  // and a resolve.
  desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
  desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kD3D12BackBufferCount;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  // A chain can present with tearing only if it was created with this flag; ResizeBuffersTo passes
  // the flags on for the same reason.
  desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH | (IsTearingSupported() ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
  DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullScreenDesc{};
  fullScreenDesc.Windowed = FALSE;
  IDXGISwapChain1* made = nullptr;
  // Under Direct3D 12 the chain is created on the command queue, not on the device. A null
  // full-screen description asks for a windowed chain.
  const HRESULT result = factory->CreateSwapChainForHwnd(queue, window, &desc, fullScreen != 0 ? &fullScreenDesc : nullptr,
                                                         output, &made);
  if (!D3D12Succeeded(result) || made == nullptr) {
    ENGINE_ERROR("Direct3D 12: the swap chain could not be created (0x%08X)", static_cast<unsigned>(result));
    return false;
  }
  void* queried = nullptr;
  // GetCurrentBackBufferIndex belongs to version 3. The query adds a reference of its own, so the
  // first interface is released whether or not the query succeeds.
  made->QueryInterface(IID_IDXGISwapChain3, &queried);
  made->Release();
  chain = static_cast<IDXGISwapChain3*>(queried);
  if (chain == nullptr) {
    ENGINE_ERROR("Direct3D 12: the swap chain offers no version 3 interface");
    return false;
  }
  state = 1;
  // DXGI would otherwise watch the window and switch to full screen by itself on Alt+Enter.
  factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  if (fullScreen != 0) chain->SetFullscreenState(TRUE, output);
  return true;
}

// The window's size goes into the display mode, while width and height size the buffers and
// surfaces.
bool D3D12SwapChain::Resize(int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                            int32_t refreshRate, bool fullScreenAsked, bool secondSet, uint32_t syncIntervalValue,
                            int32_t antiAliasing, bool firstUse) {
  if (chain == nullptr) return false;
  // Read before sampleCount changes: it tells whether the existing colour surfaces own their
  // textures or merely point at a back buffer, and so whether those may be released.
  const bool oldMultisampled = sampleCount > 1;
  const bool srgb = GetColorSpaceSetting() == 1;
  syncInterval = syncIntervalValue;
  surfaceSets = secondSet ? 2 : 1;
  fullScreen = fullScreenAsked && !SoftwareOrWindowed() ? 1 : 0;
  sampleCount = ChooseBackBufferSampleCount(antiAliasing, srgb);
  // The chain is fresh from Create, so its buffers are taken as they are, with no mode change and
  // no resize.
  if (firstUse) {
    AcquireBackBuffers();
    // The new surfaces are the window's pair from the start, so that the first frame draws into
    // them rather than waiting for the first present to hand them over.
    const bool made = CreateSurfaces(width, height, srgb, oldMultisampled);
    if (made) MakeCurrentPair();
    return made;
  }
  DXGI_SWAP_CHAIN_DESC desc{};
  chain->GetDesc(&desc);
  // Display modes concern just the main window's chain on a hardware adapter; the others go
  // straight to resizing their buffers.
  if (state == 1 && !SoftwareOrWindowed()) {
    DXGI_MODE_DESC mode{static_cast<UINT>(windowWidth), static_cast<UINT>(windowHeight),
                        DXGI_RATIONAL{static_cast<UINT>(refreshRate), 1}, desc.BufferDesc.Format, 0, 0};
    chain->ResizeTarget(&mode);
    chain->SetFullscreenState(fullScreen != 0 ? TRUE : FALSE, fullScreen != 0 ? output : nullptr);
    if (fullScreen != 0) {
      // A zero refresh rate leaves the choice to DXGI, which avoids a mismatch between the
      // requested rate and the one set by the switch.
      mode.RefreshRate = DXGI_RATIONAL{0, 0};
      chain->ResizeTarget(&mode);
    }
  }
  const bool resized = ResizeBuffersTo(width, height, desc);
  // Without buffers no surface is made; the old textures go all the same.
  if (!resized) ReleaseSurfaceResources(oldMultisampled);
  const bool made = resized && CreateSurfaces(width, height, srgb, oldMultisampled);
  // The formats are refreshed even when the resize failed, so the flags still follow the colour
  // space.
  UpdateSurfaceFormats(srgb);
  if (made) MakeCurrentPair();
  return made;
}

bool D3D12SwapChain::ResizeToWindow(int32_t width, int32_t height) {
  if (chain == nullptr) return false;
  const bool srgb = GetColorSpaceSetting() == 1;
  DXGI_SWAP_CHAIN_DESC desc{};
  chain->GetDesc(&desc);
  // With the size unchanged there is no GPU wait and no new texture; just a possible change of
  // colour space is taken over.
  if (static_cast<int32_t>(desc.BufferDesc.Width) == width && static_cast<int32_t>(desc.BufferDesc.Height) == height) {
    UpdateSurfaceFormats(srgb);
    return true;
  }
  if (!ResizeBuffersTo(width, height, desc)) {
    ReleaseSurfaceResources(sampleCount > 1);
    return false;
  }
  // The sample count does not change here, so it describes the old surfaces as well as the new
  // ones.
  if (!CreateSurfaces(width, height, srgb, sampleCount > 1)) return false;
  MakeCurrentPair();
  return true;
}

// Waits for the GPU, lets the buffers go and takes the resized ones.
bool D3D12SwapChain::ResizeBuffersTo(int32_t width, int32_t height, const DXGI_SWAP_CHAIN_DESC& desc) {
  // DXGI refuses to resize while references to the buffers remain, and the GPU may still be using
  // them. So the work is finished first, then the references go, then the resize is made.
  if (D3D12RenderDevice* device = GetD3D12RenderDevice()) device->FinishGpuWork();
  ReleaseBackBuffers();
  // Format and flags come from the chain's own description and stay as they were.
  const HRESULT result = chain->ResizeBuffers(kD3D12BackBufferCount, static_cast<UINT>(width), static_cast<UINT>(height),
                                              desc.BufferDesc.Format, desc.Flags);
  if (!D3D12Succeeded(result)) {
    ENGINE_ERROR("Direct3D 12: the swap chain's buffers could not be resized to %dx%d (0x%08X)", width, height,
                 static_cast<unsigned>(result));
  }
  // The buffers are taken again even after a failure, since they were let go above; the return
  // value still reports the failure.
  AcquireBackBuffers();
  return D3D12Succeeded(result);
}

void D3D12SwapChain::AcquireBackBuffers() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  for (int32_t i = 0; i < kD3D12BackBufferCount; ++i) {
    void* buffer = nullptr;
    // GetBuffer adds a reference, which ReleaseBackBuffers gives back.
    chain->GetBuffer(static_cast<UINT>(i), IID_ID3D12Resource, &buffer);
    backBuffers[i] = static_cast<ID3D12Resource*>(buffer);
    if (backBuffers[i] != nullptr && device != nullptr) {
      device->GetWorker().SetResourceState(backBuffers[i], D3D12_RESOURCE_STATE_COMMON);
    }
  }
  // The index is asked of the chain because a resize can change which buffer comes next.
  backBufferIndex = chain->GetCurrentBackBufferIndex() % kD3D12BackBufferCount;
}

void D3D12SwapChain::ReleaseBackBuffers() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  for (ID3D12Resource*& buffer : backBuffers) {
    if (buffer == nullptr) continue;
    // The worker drops its state entry while the pointer is still valid, so no entry outlives the
    // buffer.
    if (device != nullptr) device->GetWorker().ForgetResource(buffer);
    buffer->Release();
    buffer = nullptr;
  }
}

// oldMultisampled describes the surfaces being replaced, sampleCount the new ones. Any failure
// releases whatever was made and returns false.
bool D3D12SwapChain::CreateSurfaces(int32_t width, int32_t height, bool srgb, bool oldMultisampled) {
  ReleaseSurfaceResources(oldMultisampled);
  const bool multisampled = sampleCount > 1;
  ID3D12Resource* current = backBuffers[backBufferIndex];
  for (int32_t i = 0; i < kD3D12MaxSurfaceSets; ++i) {
    D3D12ColorSurface& resolve = resolveSurfaces[i];
    D3D12ColorSurface& color = colorSurfaces[i];
    // A multisampled texture made earlier is released above; a back buffer is never owned here.
    color.resource = nullptr;
    resolve.resource = nullptr;
    // A set that is not in use has its colour pointers cleared and is otherwise left alone.
    if (i >= surfaceSets) continue;
    for (D3D12ColorSurface* surface : {&resolve, &color}) {
      ApplyFormats(*surface, srgb);
      surface->width = width;
      surface->height = height;
      surface->backBuffer = 1;
    }
    // The resolve surface stands for the back buffer, which has one sample whatever the
    // anti-aliasing level.
    resolve.samples = 1;
    resolve.viewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    color.samples = sampleCount;
    color.viewDimension = multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
  }
  bool made = true;
  for (int32_t i = 0; i < surfaceSets && made; ++i) {
    D3D12ColorSurface& color = colorSurfaces[i];
    if (multisampled) {
      resolveSurfaces[i].resource = current;
      D3D12_CLEAR_VALUE clear{};
      // The texture is typeless but a clear value needs a full format, so the sRGB one is given.
      clear.Format = color.srgbFormat;
      color.resource = CreateSurfaceTexture(width, height, sampleCount, DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                            D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, clear, "multisampled colour texture");
      made = color.resource != nullptr;
    } else {
      // No texture of its own here: the pointer is borrowed from backBuffers without a reference.
      color.resource = current;
    }
  }
  for (int32_t i = 0; i < surfaceSets && made; ++i) {
    D3D12DepthSurface& depth = depthSurfaces[i];
    depth.width = width;
    depth.height = height;
    // Depth and colour must have the same sample count to be bound together.
    depth.samples = sampleCount;
    depth.depth = 1;
    depth.viewDimension = multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    depth.format = kDepthFormat;
    D3D12_CLEAR_VALUE clear{};
    clear.Format = kDepthFormat;
    clear.DepthStencil = D3D12_DEPTH_STENCIL_VALUE{1.0f, 0};
    depth.resource = CreateSurfaceTexture(width, height, sampleCount, kDepthFormat,
                                          D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, clear, "depth texture");
    made = depth.resource != nullptr;
  }
  // Surfaces without their textures would be bound as targets of nothing: what was made goes.
  if (!made) ReleaseSurfaceResources(multisampled);
  return made;
}

// releaseColor must be true only if the colour surfaces own multisampled textures. With one sample
// they point at a back buffer, whose reference ReleaseBackBuffers gives back, and releasing it
// here too would drop it twice. Depth textures are owned in either case.
void D3D12SwapChain::ReleaseSurfaceResources(bool releaseColor) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  // Both sets: a set no longer maintained still gives its textures back.
  for (int32_t i = 0; i < kD3D12MaxSurfaceSets; ++i) {
    if (releaseColor && colorSurfaces[i].resource != nullptr) {
      // Frames already submitted may still use the texture, so the device releases it once they
      // are done.
      if (device != nullptr) device->ReleaseWhenRetired(colorSurfaces[i].resource);
      colorSurfaces[i].resource = nullptr;
    }
    if (depthSurfaces[i].resource != nullptr) {
      if (device != nullptr) device->ReleaseWhenRetired(depthSurfaces[i].resource);
      depthSurfaces[i].resource = nullptr;
    }
  }
}

void D3D12SwapChain::UpdateSurfaceFormats(bool srgb) {
  for (int32_t i = 0; i < surfaceSets; ++i) {
    ApplyFormats(colorSurfaces[i], srgb);
    ApplyFormats(resolveSurfaces[i], srgb);
  }
}

void D3D12SwapChain::MakeCurrentPair() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  // Only the chain the device renders into hands it its surfaces.
  if (device != nullptr && device->GetRenderSwapChain() == this) {
    device->MakeWindowSurfacesCurrent(&colorSurfaces[0], &depthSurfaces[0]);
  }
}

// Records the last commands a frame needs before its present. With several samples it resolves the
// colour texture into the back buffer; in both cases the presented surface ends in the common
// state.
void D3D12SwapChain::ResolveForPresent(D3D12CommandContext* context) {
  if (chain == nullptr || context == nullptr) return;
  D3D12ColorSurface& presenting = PresentingSurface(0);
  if (sampleCount > 1) {
    D3D12ColorSurface& color = colorSurfaces[0];
    ID3D12Resource* backBuffer = backBuffers[backBufferIndex];
    ID3D12GraphicsCommandList* list = context->GetList();
    if (list == nullptr || color.resource == nullptr || backBuffer == nullptr) return;
    // A resolve needs its source and destination in these states, so both transitions are recorded
    // ahead of it.
    context->TransitionResource(color.resource, kStateResolveSource);
    context->TransitionResource(backBuffer, kStateResolveDest);
    // The texture-format word is a render-texture format.
    const DXGI_FORMAT format = static_cast<DXGI_FORMAT>(GetDxgiRenderTextureFormat(color.textureFormat, false));
    list->ResolveSubresource(backBuffer, 0, color.resource, 0, format);
  }
  // In Direct3D 12 the common state and the present state are the same, and a buffer must be in it
  // when presented.
  if (presenting.resource != nullptr) context->TransitionResource(presenting.resource, D3D12_RESOURCE_STATE_COMMON);
}

// With a sync interval no flag is needed. Without one, tearing is asked for if it is supported and
// the chain is not full screen, as DXGI rejects it in exclusive full screen; otherwise frames
// still queued are discarded for the new one.
uint32_t D3D12SwapChain::PresentFlags() const {
  if (syncInterval != 0) return 0;
  return IsTearingSupported() && fullScreen == 0 ? DXGI_PRESENT_ALLOW_TEARING : DXGI_PRESENT_RESTART;
}

void D3D12SwapChain::Present(uint32_t interval, uint32_t presentFlags) {
  // Counted before the check, so calls without a chain are included.
  ++presentCalls;
  if (chain == nullptr) return;
  DXGI_PRESENT_PARAMETERS parameters{};
  const HRESULT result = chain->Present1(interval, presentFlags, &parameters);
  if (!D3D12Succeeded(result)) ENGINE_ERROR("Direct3D 12: presenting failed (0x%08X)", static_cast<unsigned>(result));
}

// The index is counted here rather than asked of the chain, so one call must follow each present
// to keep the two in step. With three buffers, index 2 would go on to 0.
void D3D12SwapChain::AdvanceBackBuffer() {
  if (chain == nullptr) return;
  backBufferIndex = (backBufferIndex + 1) % kD3D12BackBufferCount;
  // Each set in use presents the same back buffer, so each one's pointer moves on together.
  for (int32_t i = 0; i < surfaceSets; ++i) PresentingSurface(i).resource = backBuffers[backBufferIndex];
  // The window's pair is handed over again because the surface now stands for a different buffer.
  MakeCurrentPair();
}

// The GPU is made idle first, so that buffers and textures can go without work still referring to
// them.
void D3D12SwapChain::Destroy() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (chain != nullptr && device != nullptr) device->FinishGpuWork();
  ReleaseBackBuffers();
  // sampleCount still describes the existing surfaces here and so decides whether the colour
  // textures are owned.
  ReleaseSurfaceResources(sampleCount > 1);
  if (chain != nullptr) {
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC desc{};
    // The state is asked of DXGI, since it can have changed without Resize. Starting from TRUE
    // makes a failed query count as windowed.
    desc.Windowed = TRUE;
    chain->GetFullscreenDesc(&desc);
    if (desc.Windowed == FALSE) chain->SetFullscreenState(FALSE, output);
    chain->Release();
    chain = nullptr;
  }
  state = 0;
  for (int32_t i = 0; i < kD3D12MaxSurfaceSets; ++i) {
    // This frees the lists' memory for both sets, whether or not the second one was in use.
    colorSurfaces[i].views.FreeStorage();
    resolveSurfaces[i].views.FreeStorage();
  }
}
