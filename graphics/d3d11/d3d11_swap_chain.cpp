/*
 * Turns a requested screen mode into a DXGI swap chain and the colour, depth and resolve surfaces
 * around its buffers. Configuration drops the old views, settles the sample count, decides whether
 * rendering goes straight into the chain's buffer or into an intermediate, then creates or resizes
 * the chain and builds the views. The state is shared between g_surfaces and the D3D11Globals: the
 * view builder reads viewCount, useIntermediate and sizeDiffers, so they must be set before it
 * runs. Views hold references to the buffers and therefore have to be released before
 * ResizeBuffers.
 */
#include "graphics/d3d11/d3d11_swap_chain.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/device/antialiasing_budget.h"
#include "graphics/device/quality_preset_query.h"

namespace {

// One set for the process. BindBackBufferOfView hands out pointers into it, so teardown assigns
// zeros over it and its address stays the same.
D3D11BackBufferSurfaces g_surfaces{};

// Colour space 1 selects the sRGB format; other values give the plain UNORM one.
bool SrgbBackBuffer() { return GetColorSpaceSetting() == 1; }

DXGI_FORMAT BackBufferFormat(bool srgb) {
  return srgb ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
}

// Shader input is asked for from feature level index 3 up, so only there can a buffer of the chain
// itself be sampled.
uint32_t BufferUsage() {
  return DXGI_USAGE_RENDER_TARGET_OUTPUT | (GetD3D11FeatureLevelIndex() >= 3 ? DXGI_USAGE_SHADER_INPUT : 0);
}

// Gives the intermediate and resolve textures the same sampling; both are reached by texture id.
void ApplyBackBufferTextureParameters(D3D11RenderDevice& device, TextureId id) {
  device.SetTextureParameters(id, kD3D11Surface2D, 1, 1, 1, 1, 1, 0.0f, 0);
}

}  // namespace

// Appends the view of the record's texture in format to its view list under key.
bool CreateBackBufferTargetView(D3D11ColorSurface& record, uint32_t key, DXGI_FORMAT format, int32_t view,
                                int32_t viewCount) {
  // A stereo buffer is one array texture with a slice per eye: view 1 of 2 takes mip 0 of slice 1
  // alone.
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  desc.Format = format;
  if (viewCount == 2) {
    desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    desc.Range = D3D11_VIEW_RANGE{0, 1, static_cast<uint32_t>(view), 1};
  } else {
    // The dimension has to match the texture's sample count, or the view creation fails.
    desc.ViewDimension = record.samples >= 2 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    desc.Range = D3D11_VIEW_RANGE{0, 1, 0, 1};
  }
  ID3D11RenderTargetView* created = nullptr;
  if (!Succeeded(GetD3D11Device()->CreateRenderTargetView(record.texture, &desc, &created))) return false;
  // When the list does not take the view, its reference is still held here and has to be dropped.
  if (!AddTargetView(record, key, created)) {
    created->Release();
    return false;
  }
  SetDebugObjectName(created, FormatString("Back buffer view %d (%s)", view, key == 0 ? "colour space" : "linear").CStr());
  return true;
}

D3D11BackBufferSurfaces& GetD3D11BackBufferSurfaces() { return g_surfaces; }

// With mask 0x12 (bits 1 and 4) a count of 8 steps through 7, 6 and 5 and stops at 4. A count of 1
// is returned without a look at the mask.
int32_t ReduceSampleCountToMask(int32_t count, uint32_t mask) {
  while (count > 1 && (mask & (1u << count)) == 0) --count;
  return count < 1 ? 1 : count;
}

bool SetBackBufferSurfaceSize(D3D11RenderDevice& device, int32_t width, int32_t height) {
  RenderSurface* color = device.backBufferColor;
  RenderSurface* depth = device.backBufferDepth;
  // With either record missing nothing is stored and the size counts as unchanged.
  if (color == nullptr || depth == nullptr) return false;
  // Compared before the new size overwrites the old; the depth record simply follows the colour
  // one.
  const bool changed = color->width != width || color->height != height;
  color->width = depth->width = width;
  color->height = depth->height = height;
  return changed;
}

void BindBackBufferOfView(D3D11RenderDevice& device, int32_t view) {
  if (view < 0 || view > 1) return;
  // The surfaces are switched first, then the device's colour and depth records are read for the
  // binding.
  SetActiveBackBufferSurfaces(&g_surfaces.renderSurfaces[view], &g_surfaces.depthSurfaces[view]);
  RenderSurface* colors[1] = {device.backBufferColor};
  D3D11BindRenderTargets(1, colors, device.backBufferDepth, 0, -1, 0, device.resources, true, device.GetSRGBWrite());
}

// On success swapChain1 and swapChain each hold a reference to the same chain, so both must be
// released. On failure swapChain is left null, which lets the caller try the older factory.
bool CreateSwapChainWithFactory2(int32_t width, int32_t height, DXGI_FORMAT format, int32_t refreshRate, uint32_t flags,
                                 DXGI_WINDOW window, int32_t samples, bool stereo) {
  D3D11Globals& globals = GetD3D11Globals();
  if (globals.factory2 == nullptr) return false;
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = static_cast<uint32_t>(width);
  desc.Height = static_cast<uint32_t>(height);
  desc.Format = format;
  desc.Stereo = stereo ? 1 : 0;
  desc.SampleDesc = DXGI_SAMPLE_DESC{static_cast<uint32_t>(samples), 0};
  desc.BufferUsage = BufferUsage();
  // Stereo needs the flip model, which takes at least two buffers and no multisampling; the caller
  // passes one sample for stereo. Mono uses the discard model with a single buffer, which may be
  // multisampled.
  desc.BufferCount = stereo ? 2 : 1;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = stereo ? DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL : DXGI_SWAP_EFFECT_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  desc.Flags = flags;
  DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{};
  fullscreen.RefreshRate = DXGI_RATIONAL{static_cast<uint32_t>(refreshRate), 1};
  // The chain starts windowed; full screen is entered afterwards through SetFullscreenState.
  fullscreen.Windowed = 1;
  IDXGISwapChain1* chain = nullptr;
  if (!Succeeded(globals.factory2->CreateSwapChainForHwnd(GetD3D11Device(), window, &desc, &fullscreen, nullptr,
                                                           &chain)) ||
      chain == nullptr) {
    return false;
  }
  globals.swapChain1 = chain;
  // The other functions work on the base interface, so a chain that cannot supply it is given up.
  if (!Succeeded(chain->QueryInterface(IID_IDXGISwapChain, reinterpret_cast<void**>(&globals.swapChain)))) {
    globals.swapChain = nullptr;
    ReleaseAndClear(globals.swapChain1);
    return false;
  }
  return true;
}

// The mono path of the older interface. It leaves swapChain1 alone, and with that null
// ResizeSwapChainBuffers treats the chain as mono.
bool CreateSwapChainWithFactory(int32_t width, int32_t height, DXGI_FORMAT format, int32_t refreshRate, uint32_t flags,
                                DXGI_WINDOW window, int32_t samples) {
  D3D11Globals& globals = GetD3D11Globals();
  if (globals.factory == nullptr) return false;
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = DXGI_MODE_DESC{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   DXGI_RATIONAL{static_cast<uint32_t>(refreshRate), 1}, format, 0, 0};
  desc.SampleDesc = DXGI_SAMPLE_DESC{static_cast<uint32_t>(samples), 0};
  desc.BufferUsage = BufferUsage();
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = 1;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = flags;
  IDXGISwapChain* chain = nullptr;
  if (!Succeeded(globals.factory->CreateSwapChain(GetD3D11Device(), &desc, &chain)) || chain == nullptr) return false;
  globals.swapChain = chain;
  return true;
}

// Builds the views and surfaces from the sizes, sample counts and flags already stored in the
// records, so those must be filled in first. The depth surfaces come after the colour ones because
// they copy their size and samples.
void CreateBackBufferViews(D3D11RenderDevice& device) {
  D3D11Globals& globals = GetD3D11Globals();
  if (globals.swapChain == nullptr || GetD3D11Device() == nullptr) return;
  const int32_t level = GetD3D11FeatureLevelIndex();
  for (int32_t view = 0; view < globals.viewCount; ++view) {
    // With intermediates the chain's buffer belongs to the window record, which leaves the render
    // record free for a texture of its own.
    D3D11ColorSurface& record = globals.useIntermediate ? g_surfaces.windowSurfaces[view] : g_surfaces.renderSurfaces[view];
    ID3D11Texture2D* buffer = nullptr;
    // Both eyes ask for buffer 0, since they are slices of the same texture. Each call adds a
    // reference that the record then owns.
    globals.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
    record.texture = buffer;
    if (buffer == nullptr) continue;
    SetDebugObjectName(buffer, FormatString("Back buffer %dx%d", record.width, record.height).CStr());
    const DXGI_FORMAT space = (record.flags & kD3D11SurfaceSrgb) != 0 ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB
                                                                       : DXGI_FORMAT_R8G8B8A8_UNORM;
    // Key 0 holds the view in the surface's colour space, the second key a view that stays linear,
    // so a pass can write with or without sRGB conversion.
    CreateBackBufferTargetView(record, 0, space, view, globals.viewCount);
    CreateBackBufferTargetView(record, kRenderTargetKeyLinear, DXGI_FORMAT_R8G8B8A8_UNORM, view, globals.viewCount);
  }
  if (globals.useIntermediate) {
    for (int32_t view = 0; view < globals.viewCount; ++view) {
      D3D11ColorSurface& surface = g_surfaces.renderSurfaces[view];
      // An id is requested only when the record has none.
      if (surface.textureId == 0) device.CreateTextureId(&surface.textureId);
      CreateColorSurfaceObjects(surface, device.resources);
      ApplyBackBufferTextureParameters(device, surface.textureId);
      surface.backBuffer = 1;
    }
  }
  D3D11ColorSurface& first = g_surfaces.renderSurfaces[0];
  // A 4-sample 1280x720 picture for a 1920x1080 window gets a 1280x720 single-sample surface here;
  // with equal sizes the resolve surface is left out.
  if (globals.sizeDiffers && first.samples > 1) {
    D3D11ColorSurface& resolve = g_surfaces.resolveSurface;
    resolve.width = first.width;
    resolve.height = first.height;
    resolve.depth = 1;
    resolve.flags = first.flags;
    resolve.format = first.format;
    resolve.samples = 1;
    resolve.dimension = kD3D11Surface2D;
    resolve.color = 1;
    resolve.backBuffer = 1;
    if (resolve.textureId == 0) device.CreateTextureId(&resolve.textureId);
    CreateColorSurfaceObjects(resolve, device.resources);
    ApplyBackBufferTextureParameters(device, resolve.textureId);
  }
  if (IsD3D11Level10(level)) {
    for (int32_t view = 0; view < globals.viewCount; ++view) {
      D3D11ColorSurface& surface = g_surfaces.renderSurfaces[view];
      // A surface that already has a shader view is skipped, so that view is not overwritten and
      // leaked.
      if (surface.texture == nullptr || surface.shaderView != nullptr) continue;
      D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
      desc.Format = globals.backBufferFormat;
      // Only direct stereo rendering shares one array texture; an intermediate is a separate
      // texture per eye.
      if (globals.viewCount == 2 && !globals.useIntermediate) {
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        desc.Range = D3D11_VIEW_RANGE{0, 1, static_cast<uint32_t>(view), 1};
      } else {
        desc.ViewDimension = surface.samples > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Range = D3D11_VIEW_RANGE{0, 1, 0, 1};
      }
      if (Succeeded(GetD3D11Device()->CreateShaderResourceView(surface.texture, &desc, &surface.shaderView))) {
        SetDebugObjectName(surface.shaderView, FormatString("Back buffer %d shader view", view).CStr());
      }
    }
  }
  for (int32_t view = 0; view < globals.viewCount; ++view) {
    D3D11DepthSurface& depth = g_surfaces.depthSurfaces[view];
    const D3D11ColorSurface& color = g_surfaces.renderSurfaces[view];
    depth.width = color.width;
    depth.height = color.height;
    depth.depth = 1;
    // Direct3D requires colour and depth targets bound together to have the same sample count, so
    // it is taken from the render surface and not from the chain.
    depth.samples = color.samples;
    depth.dimension = kD3D11Surface2D;
    depth.backBuffer = 1;
    depth.color = 0;
    depth.depthKind = device.backBufferDepthKind;
    CreateDepthSurfaceObjects(depth, device.resources, false, false);
  }
  g_surfaces.viewsCreated = true;
  BindBackBufferOfView(device, 0);
}

// Goes through both views whatever viewCount says, so a change from stereo to mono leaves nothing
// of the second eye. It also runs before the first configuration, on zeroed records.
void ReleaseBackBufferViews(D3D11RenderDevice& device) {
  for (int32_t view = 0; view < 2; ++view) {
    ReleaseDepthObjects(g_surfaces.depthSurfaces[view]);
    ReleaseColorObjects(g_surfaces.windowSurfaces[view]);
    D3D11ColorSurface& render = g_surfaces.renderSurfaces[view];
    // A record with a texture id is released together with its entry in the device's resources;
    // one without an id only drops its objects.
    if (render.textureId != 0) {
      ReleaseSurfaceObjects(render, device.resources);
    } else {
      ReleaseColorObjects(render);
    }
  }
  if (g_surfaces.resolveSurface.textureId != 0) {
    ReleaseSurfaceObjects(g_surfaces.resolveSurface, device.resources);
  } else {
    ReleaseColorObjects(g_surfaces.resolveSurface);
  }
  g_surfaces.viewsCreated = false;
  ForgetBoundTargetViews();
  // The context keeps bound targets alive, and ResizeBuffers fails while a buffer is still
  // referenced.
  if (ID3D11DeviceContext* context = GetD3D11ImmediateContext()) context->OMSetRenderTargets(0, nullptr, nullptr);
}

// Returns false only when no chain could be created. The outputs, the globals and the surface
// records have been rewritten by then.
bool ConfigureD3D11SwapChain(D3D11RenderDevice& device, DXGI_WINDOW window, int32_t windowWidth, int32_t windowHeight,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullscreen,
                             bool stereo, int32_t syncInterval, int32_t sampleCount, int32_t outputs[4]) {
  D3D11Globals& globals = GetD3D11Globals();
  ReleaseBackBufferViews(device);
  // Filled in before the sample count is chosen, because the memory clamp below reads the first
  // three.
  outputs[0] = 4;
  outputs[1] = 4;
  outputs[2] = 4;
  outputs[3] = 0;
  SetBackBufferSurfaceSize(device, renderWidth, renderHeight);
  const bool srgb = SrgbBackBuffer();
  int32_t count = sampleCount;
  // The preset's count is first cut to what memory allows, then to what the format supports; an
  // explicit count only passes the second step.
  if (count == -1) {
    count = ClampAntialiasingToMemory(renderWidth, renderHeight, outputs[0], outputs[2], outputs[1],
                                      QueryPresetAntiAliasing());
  }
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint32_t mask = static_cast<uint32_t>(srgb ? caps.srgbRenderTextureSampleMasks[0] : caps.renderTextureSampleMasks[0]);
  count = ReduceSampleCountToMask(count, mask);

  globals.fullscreen = fullscreen;
  // Mono at equal sizes with 4 samples renders straight into a 4-sample chain. Stereo with 4
  // samples, or a picture of another size, keeps 4 samples in the intermediate and gives the chain
  // 1.
  int32_t chainSamples = count;
  if (windowWidth == renderWidth && windowHeight == renderHeight) {
    globals.sizeDiffers = false;
    globals.useIntermediate = stereo && count > 1;
    if (globals.useIntermediate) chainSamples = 1;
  } else {
    globals.sizeDiffers = true;
    globals.useIntermediate = true;
    chainSamples = 1;
  }
  // ResizeBuffers cannot change the sample count, so the chain has to be made anew. DXGI does not
  // allow a full-screen chain to be released, hence the switch to windowed first.
  if (globals.swapChain != nullptr && globals.swapChainSamples != chainSamples) {
    globals.swapChain->SetFullscreenState(0, nullptr);
    ReleaseAndClear(globals.swapChain);
    ReleaseAndClear(globals.swapChain1);
  }
  globals.syncInterval = syncInterval;
  globals.swapChainSamples = chainSamples;
  globals.backBufferFormat = BackBufferFormat(srgb);
  globals.viewCount = stereo ? 2 : 1;
  for (int32_t view = 0; view < globals.viewCount; ++view) {
    D3D11ColorSurface& render = g_surfaces.renderSurfaces[view];
    // Only the sRGB bit changes; the record's other flags stay.
    render.flags = srgb ? (render.flags | kD3D11SurfaceSrgb) : (render.flags & ~kD3D11SurfaceSrgb);
    if (globals.useIntermediate) {
      // Within this block window is the surface record and hides the window handle of the same
      // name.
      D3D11ColorSurface& window = g_surfaces.windowSurfaces[view];
      window.flags = render.flags;
      window.width = windowWidth;
      window.height = windowHeight;
      window.depth = 1;
      window.samples = chainSamples;
      window.dimension = kD3D11Surface2D;
      window.color = 1;
      window.backBuffer = 0;
      window.format = 0;
    }
    render.width = renderWidth;
    render.height = renderHeight;
    render.depth = 1;
    render.samples = count;
    render.dimension = kD3D11Surface2D;
    render.color = 1;
    render.backBuffer = 1;
    render.format = 0;
  }

  // ResizeBuffers sets the chain's flags again, so the resizes pass the same value as the
  // creation.
  const uint32_t flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
  if (globals.swapChain == nullptr) {
    if (globals.factory2 != nullptr) {
      CreateSwapChainWithFactory2(windowWidth, windowHeight, globals.backBufferFormat, refreshRate, flags, window,
                                  chainSamples, stereo);
    }
    if (globals.swapChain == nullptr) {
      // The older factory cannot describe a stereo chain, so stereo has no fallback.
      if (stereo) return false;
      if (!CreateSwapChainWithFactory(windowWidth, windowHeight, globals.backBufferFormat, refreshRate, flags, window,
                                      chainSamples)) {
        return false;
      }
    }
    // Keeps DXGI from reacting to Alt+Enter and window changes by itself; full screen is switched
    // by explicit calls here.
    globals.factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    if (fullscreen) globals.swapChain->SetFullscreenState(1, globals.output);
  } else {
    DXGI_MODE_DESC mode{static_cast<uint32_t>(windowWidth), static_cast<uint32_t>(windowHeight),
                        DXGI_RATIONAL{static_cast<uint32_t>(refreshRate), 1}, globals.backBufferFormat, 0, 0};
    globals.swapChain->ResizeTarget(&mode);
    globals.swapChain->SetFullscreenState(fullscreen ? 1 : 0, fullscreen ? globals.output : nullptr);
    if (fullscreen) {
      // The second call, now in full screen, leaves the refresh rate open with 0/0 so that DXGI
      // does not look for another mode.
      mode.RefreshRate = DXGI_RATIONAL{0, 0};
      globals.swapChain->ResizeTarget(&mode);
    }
    // Done after the mode switch, so the buffers match the final window size. The count is 1 for
    // mono and 2 for stereo, as at creation.
    globals.swapChain->ResizeBuffers(static_cast<uint32_t>(globals.viewCount), static_cast<uint32_t>(windowWidth),
                                     static_cast<uint32_t>(windowHeight), globals.backBufferFormat, flags);
  }
  // If a resize during the mode switch has already built the views, they are kept.
  if (g_surfaces.renderSurfaces[0].texture == nullptr) CreateBackBufferViews(device);
  return true;
}

void ResizeSwapChainBuffers(D3D11RenderDevice& device, int32_t width, int32_t height) {
  D3D11Globals& globals = GetD3D11Globals();
  if (globals.swapChain == nullptr) return;
  // The views' references would make ResizeBuffers fail.
  if (g_surfaces.viewsCreated) ReleaseBackBufferViews(device);
  bool stereo = false;
  // Stereo is read from the chain itself, as the buffer count must fit how it was created.
  if (globals.swapChain1 != nullptr) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    if (Succeeded(globals.swapChain1->GetDesc1(&desc))) stereo = desc.Stereo != 0;
  }
  globals.swapChain->ResizeBuffers(stereo ? 2 : 1, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   BackBufferFormat(SrgbBackBuffer()), DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
  // This is the record that stands for the chain's buffer; CreateBackBufferViews reads it, so it
  // is updated before that call.
  D3D11ColorSurface& target = globals.useIntermediate ? g_surfaces.windowSurfaces[0] : g_surfaces.renderSurfaces[0];
  target.width = width;
  target.height = height;
  target.samples = globals.swapChainSamples;
  target.format = 0;
  target.backBuffer = 1;
  CreateBackBufferViews(device);
  SetBackBufferSurfaceSize(device, width, height);
}

// Brings back a full-screen state that was lost, for example with the focus. It does nothing
// unless the last configuration asked for full screen.
void RestoreFullscreenState() {
  D3D11Globals& globals = GetD3D11Globals();
  if (globals.swapChain == nullptr || !globals.fullscreen) return;
  int32_t state = 0;
  globals.swapChain->GetFullscreenState(&state, nullptr);
  if (state == 0) globals.swapChain->SetFullscreenState(1, globals.output);
}

void ReleaseD3D11SwapChain(D3D11RenderDevice& device) {
  ReleaseBackBufferViews(device);
  D3D11Globals& globals = GetD3D11Globals();
  // Full screen has to be left before the last reference to the chain goes.
  if (globals.swapChain != nullptr) globals.swapChain->SetFullscreenState(0, nullptr);
  ReleaseAndClear(globals.swapChain1);
  ReleaseAndClear(globals.swapChain);
  // The next device starts from nothing (its texture ids are its own).
  g_surfaces = D3D11BackBufferSurfaces{};
}

bool SetD3D11ScreenMode(DXGI_WINDOW window, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height,
                        int32_t refreshRate, bool exclusive, bool stereo, int32_t vsyncCount, int32_t samples,
                        int32_t results[4]) {
  D3D11RenderDevice* device = GetLiveD3D11Device();
  // ConfigureD3D11SwapChain writes the results without a check, so a null array is refused here.
  if (device == nullptr || results == nullptr) return false;
  return ConfigureD3D11SwapChain(*device, window, windowWidth, windowHeight, width, height, refreshRate, exclusive,
                                 stereo, vsyncCount, samples, results);
}

bool ResizeD3D11SwapChain(int32_t width, int32_t height) {
  D3D11RenderDevice* device = GetLiveD3D11Device();
  if (device == nullptr || GetD3D11Globals().swapChain == nullptr) return false;
  ResizeSwapChainBuffers(*device, width, height);
  return true;
}
