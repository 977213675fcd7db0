/*
 * Creates, resets and releases the Direct3D 9 device and the colour and depth surfaces that stand
 * for its back buffer. CreateD3D9Device loads the library, fills the format table and
 * capabilities, builds the device object and calls CreateOrResetD3D9Device, which also handles
 * later size or mode changes by resetting the native device. Both ways end in
 * SetupBackBufferSurfaces, which wraps or creates the surfaces and binds them. The native device
 * and its presentation parameters sit in the shared D3D9Globals record, while the surface records
 * belong to the device object. When the back buffer and the rendering size differ, drawing goes to
 * a separate surface.
 */
#include "graphics/d3d9/d3d9_render_device.h"

#include <cstring>
#include <new>

#include "app/diagnostics/error_detail.h"
#include "app/plugins/native_plugin_loader.h"
#include "app/plugins/plugin_interface_table.h"
#include "app/window/display_manager.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d9/d3d9_capabilities.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "platform/window/os_window_presenter.h"

namespace {

IDirect3D9* PluginGetDirect3D() { return GetDirect3D9(); }
IDirect3DDevice9* PluginGetDevice() { return GetD3D9Device(); }

// Plug-ins get functions instead of stored pointers, so the table can be registered before a
// device exists and still gives the current one at each call.
D3D9PluginInterface g_pluginInterface = {PluginGetDirect3D, PluginGetDevice};

// What the in-memory layer presents is shown in the device's window when that is a real one.
void PresentLayerImage(HWND window, const uint8_t* rgba, uint32_t width, uint32_t height) {
  PresentOsWindowImage(static_cast<OsWindow>(window), rgba, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// The layer's control object when the loaded library is the in-memory layer; null otherwise.
D3D9LayerControl* FindLayerControl() {
  OsLibraryHandle module = GetD3D9Globals().module;
  if (module == nullptr) return nullptr;
  // Only the in-memory layer has this export, so a failed lookup is a normal result and leaves
  // layerControl null.
  auto get = reinterpret_cast<D3D9LayerGetControlFunction>(OsFindLibrarySymbol(module, kD3D9LayerControlExport));
  return get != nullptr ? get() : nullptr;
}

// The table is published before main runs, whichever device is chosen later.
struct PluginInterfaceRegistration {
  PluginInterfaceRegistration() { RegisterD3D9PluginInterface(); }
} g_pluginInterfaceRegistration;

// Any adapter whose description holds this text is driven by the reference rasterizer.
constexpr char kReferenceAdapterMarker[] = "Reference Rasterizer";

// While the window is zero, CreateD3D9Device looks to the display manager for the window and its
// size.
HWND g_creationWindow = 0;
int32_t g_creationWidth = 0;
int32_t g_creationHeight = 0;

void SetSurfaceSize(D3D9RenderSurface& surface, int32_t width, int32_t height) {
  surface.width = width;
  surface.height = height;
}

// The colour objects of an off-screen colour surface: a render-target texture with one sample, a
// multisampled render-target surface otherwise.
bool CreateColorObjects(D3D9RenderSurface& surface, D3DFORMAT format) {
  IDirect3DDevice9* device = GetD3D9Device();
  if (device == nullptr) return false;
  HRESULT result;
  // Direct3D 9 textures cannot be multisampled, so more than one sample needs a plain surface.
  // Sample counts of 0 and 1 both take the texture path. Size and samples must be set in the
  // record beforehand.
  if (surface.samples > 1) {
    result = device->CreateRenderTarget(static_cast<uint32_t>(surface.width), static_cast<uint32_t>(surface.height),
                                        format, SampleCountToMultisampleType(surface.samples), 0, 0, &surface.surface,
                                        nullptr);
  } else {
    IDirect3DTexture9* texture = nullptr;
    result = device->CreateTexture(static_cast<uint32_t>(surface.width), static_cast<uint32_t>(surface.height), 1,
                                   D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr);
    if (Succeeded(result)) {
      // The texture is stored before its surface is requested, so that the failure path below
      // releases it if GetSurfaceLevel fails.
      surface.texture = texture;
      result = texture->GetSurfaceLevel(0, &surface.surface);
    }
  }
  if (!Succeeded(result)) {
    ENGINE_ERROR("Creating a %dx%d colour surface with %d samples failed: %s", surface.width, surface.height,
                 surface.samples, D3D9ResultText(result));
    ReleaseSurfaceObjects(surface);
    return false;
  }
  return true;
}

}  // namespace

// Has to run before a reset, which fails while the back buffer or default-pool surfaces are still
// referenced. The binding is forgotten too, as it would name surfaces that are gone.
void ReleaseBackBufferObjects(D3D9RenderDevice* device) {
  ReleaseSurfaceObjects(device->resolveColor);
  ReleaseSurfaceObjects(device->mainColor);
  ReleaseSurfaceObjects(device->windowColor);
  ReleaseSurfaceObjects(device->mainDepth);
  device->ForgetRenderTargetBinding();
}

// With the bound pointers null, the next ApplyGpuPrograms finds a difference and sets its shaders
// again, even when the programs are the same as before the reset.
void ForgetDeviceStateAfterReset(D3D9RenderDevice* device) {
  // A reset unbinds the shaders and clears the registers; programs and shadow contents stay, and
  // every register is sent again at its next change.
  device->boundVertexShader = device->boundPixelShader = nullptr;
  ForgetShadowUploads(device->vertexShadow);
  ForgetShadowUploads(device->pixelShadow);
}

void RegisterD3D9PluginInterface() {
  const PluginGuid id{
      {kD3D9PluginInterfaceId[0], kD3D9PluginInterfaceId[1], kD3D9PluginInterfaceId[2], kD3D9PluginInterfaceId[3]}};
  GetPluginInterfaceTable()->RegisterInterface(id, &g_pluginInterface);
}

// Tests replace the window here; `game` uses the display manager's.
void SetD3D9CreationWindow(HWND window, int32_t width, int32_t height) {
  g_creationWindow = window;
  g_creationWidth = width;
  g_creationHeight = height;
}

namespace {

// The last argument of the factory signature has no effect here.
GpuProgramBindings* CreateProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t) {
  return CreateD3D9GpuProgram(type, source.data, source.size);
}

}  // namespace

// Runs after the library is loaded, since FindLayerControl searches the loaded module, but before
// the native device exists. The default colour and depth records stand in as the back buffer from
// here on; CreateOrResetD3D9Device gives them their size.
D3D9RenderDevice::D3D9RenderDevice() {
  pixelShadow.pixel = true;
  // ApplyPendingState takes any location of 0 or more as wanted, so the table shared by stages
  // without matrices must be emptied before it is used.
  noBuiltinMatrices.Clear();
  InvalidateStateCache();
  currentStatistics.Reset();
  SetDeviceLost(false);
  states.objectInvertCulling = 0;
  invertCulling = false;
  states.wireframe = 0;
  rendererKind = kRendererDirect3D9;
  frameBytes[1] = 1;
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  SetMaxQueuedFrames(2);
  defaultColor.color = 1;
  defaultColor.backBuffer = 1;
  defaultColor.samples = 1;
  defaultColor.dimension = 2;
  defaultDepth.backBuffer = 1;
  defaultDepth.samples = 1;
  defaultDepth.dimension = 2;
  mainColor.color = resolveColor.color = windowColor.color = 1;
  backBufferColor = &defaultColor;
  backBufferDepth = &defaultDepth;
  InvalidateState();
  CreateDisplayOutputRecords(this);
  activeDisplay = 0;
  SetGpuProgramFactory(kRendererDirect3D9, &CreateProgramForType);
  layerControl = FindLayerControl();
  if (layerControl != nullptr) layerControl->SetPresenter(&PresentLayerImage);
}

// The order matters: plug-ins are told while the native device still exists, resources go before
// the device that made them, and the device goes before the library whose code its Release runs.
// The program factory is withdrawn first, so no new program is made during the teardown.
D3D9RenderDevice::~D3D9RenderDevice() {
  SetGpuProgramFactory(kRendererDirect3D9, nullptr);
  vertexShadow.dirty.FreeStorage();
  pixelShadow.dirty.FreeStorage();
  valueStream.FreeStorage();
  DestroyDisplayOutputs(this);
  NotifyGraphicsDeviceEvent(GetD3D9Device(), kRendererDirect3D9, 1);
  ReleaseCommonResources();
  DestroyDynamicVertexBuffer();
  ReleaseFrameQueries();
  frameQueries.FreeStorage();
  if (layerControl != nullptr) layerControl->SetPresenter(nullptr);
  sharedMaps.ClearRegisteredObjectMap();
  ReleaseAllD3D9Textures();
  ReleaseD3D9Device(this);
  UnloadDirect3D9();
  // On the layer every object of ours is gone now; what it still counts was leaked.
  if (layerControl != nullptr) {
    LogFormatted("Direct3D 9 layer: %d live objects after the device was released\n", layerControl->GetLiveObjects());
  }
  backBufferColor = nullptr;
  backBufferDepth = nullptr;
}

// Gives null for an unknown texture; the pointer comes without an added reference.
void* D3D9RenderDevice::GetNativeTexture(TextureId texture) {
  D3D9TextureRecord* record = FindD3D9TextureRecord(texture);
  return record != nullptr ? record->native : nullptr;
}

// Colour and depth surfaces use the same record type, so the argument makes no difference.
int32_t D3D9RenderDevice::GetRenderSurfaceRecordSize(bool) { return static_cast<int32_t>(sizeof(D3D9RenderSurface)); }

// Display 0 is the main one and gets the main surfaces back, without depth when no depth surface
// could be made. Other displays are bound by BindDisplayOutput.
void D3D9RenderDevice::SetActiveDisplay(int32_t display) {
  activeDisplay = display;
  if (display == 0) {
    activeDisplayHeight = 0;
    BindRenderSurfaces(&mainColor, mainDepth.surface != nullptr ? &mainDepth : nullptr);
    return;
  }
  BindDisplayOutput(this, display);
}

// Expects a freshly created or reset device, with the old surfaces released and the sizes and
// sample count of mainColor already set. The pointers are overwritten without a release. A missing
// colour surface leaves nothing bound, whereas a missing depth surface is reported and the colour
// is bound alone.
void SetupBackBufferSurfaces(D3D9RenderDevice* device) {
  D3D9Globals& globals = GetD3D9Globals();
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr) return;
  D3D9RenderSurface& window = globals.offScreen ? device->windowColor : device->mainColor;
  // After creation or a reset, target 0 is the device's own back buffer. The call adds a
  // reference, which ReleaseBackBufferObjects gives back.
  native->GetRenderTarget(0, &window.surface);
  if (globals.offScreen) {
    const D3DFORMAT format = GetD3D9RenderTextureFormat(kDefaultRenderTextureFormat);
    // A multisampled surface cannot be sampled as a texture, so a single-sample texture of the
    // same size is made beside it for the resolved image.
    if (CreateColorObjects(device->mainColor, format) && device->mainColor.samples > 1) {
      device->resolveColor.width = device->mainColor.width;
      device->resolveColor.height = device->mainColor.height;
      device->resolveColor.samples = 1;
      device->resolveColor.dimension = 2;
      CreateColorObjects(device->resolveColor, format);
    }
  }
  if (device->mainColor.surface == nullptr) {
    ENGINE_ERROR("Direct3D 9: the main colour surface could not be had; nothing is bound");
    return;
  }
  // Depth and colour must agree in multisample type and quality to be bound together, so both are
  // read from the surface actually obtained and not from the request.
  D3DSURFACE_DESC desc{};
  device->mainColor.surface->GetDesc(&desc);
  IDirect3DSurface9* depth = nullptr;
  const HRESULT result = native->CreateDepthStencilSurface(
      static_cast<uint32_t>(device->mainColor.width), static_cast<uint32_t>(device->mainColor.height),
      globals.presentParams.AutoDepthStencilFormat, desc.MultiSampleType, desc.MultiSampleQuality, 1, &depth,
      nullptr);
  if (Succeeded(result)) {
    device->mainDepth.surface = depth;
    device->mainDepth.width = device->mainColor.width;
    device->mainDepth.height = device->mainColor.height;
    device->mainDepth.samples = device->mainColor.samples;
    device->mainDepth.dimension = 2;
    device->mainDepth.flags = 0;
    device->mainDepth.format = device->backBufferDepthKind;
  } else {
    ENGINE_ERROR("Direct3D 9: the depth surface could not be created: %s", D3D9ResultText(result));
  }
  device->windowColor.backBuffer = device->mainColor.backBuffer = device->mainDepth.backBuffer = 1;
  device->BindRenderSurfaces(&device->mainColor, device->mainDepth.surface != nullptr ? &device->mainDepth : nullptr);
  // Depth testing is off by default on a device created without an automatic depth surface, as
  // this one is.
  native->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
}

// Creates the native device on the first call and resets it on later ones. Returns false when
// there is no Direct3D object, the desktop mode cannot be read, or creation or reset fails; a lost
// device still counts as success. The four output values are written on every path, starting from
// defaults of 4, 4, 4 and 0.
bool CreateOrResetD3D9Device(D3D9RenderDevice* device, HWND window, int32_t backBufferWidth, int32_t backBufferHeight,
                             int32_t renderWidth, int32_t renderHeight, int32_t refreshRate, bool fullScreen,
                             int32_t vsyncCount, int32_t antialiasing, int32_t* colorBytes, int32_t* displayBytes,
                             int32_t* depthBytes, int32_t* multisample) {
  D3D9Globals& globals = GetD3D9Globals();
  *colorBytes = 4;
  *displayBytes = 4;
  *depthBytes = 4;
  *multisample = 0;
  renderWidth = renderWidth < 1 ? 1 : renderWidth;
  renderHeight = renderHeight < 1 ? 1 : renderHeight;
  if (globals.direct3d == nullptr) return false;
  // The flag still describes the state before this call. In full screen the adapter would report
  // the program's own mode, so the desktop mode read earlier is kept.
  if (globals.windowed) {
    const HRESULT result = globals.direct3d->GetAdapterDisplayMode(globals.adapter, &globals.desktopMode);
    if (!Succeeded(result)) {
      LogFormatted("Direct3D 9: the desktop mode cannot be read: %s\n", D3D9ResultText(result));
      return false;
    }
  }
  D3DPRESENT_PARAMETERS& pp = globals.presentParams;
  pp = D3DPRESENT_PARAMETERS{};
  pp.BackBufferWidth = static_cast<uint32_t>(backBufferWidth);
  pp.BackBufferHeight = static_cast<uint32_t>(backBufferHeight);
  pp.BackBufferCount = 1;
  pp.hDeviceWindow = window;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = fullScreen ? 0 : 1;
  pp.EnableAutoDepthStencil = 0;
  pp.FullScreen_RefreshRateInHz = fullScreen ? static_cast<uint32_t>(refreshRate) : 0;
  globals.depthBound = true;
  if (fullScreen && GetGraphicsCapabilities()->forbidsFullScreenAntialiasing != 0) antialiasing = 1;
  // Rendering at 1280x720 into a 1920x1080 back buffer sets offScreen. The samples then belong to
  // the separate main surface, and the back buffer is asked for with 1.
  globals.offScreen = backBufferWidth != renderWidth || backBufferHeight != renderHeight;
  const int32_t backBufferAntialiasing = globals.offScreen ? 1 : antialiasing;
  ChoosePresentationFormats(globals.enumeration, renderWidth, renderHeight, globals.desktopMode.Format, !fullScreen,
                            vsyncCount, backBufferAntialiasing, &pp);
  *colorBytes = D3D9FormatBits(pp.BackBufferFormat) / 8;
  *displayBytes = D3D9FormatBits(globals.desktopMode.Format) / 8;
  *depthBytes = D3D9FormatBits(pp.AutoDepthStencilFormat) / 8;
  *multisample = pp.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE ? static_cast<int32_t>(pp.MultiSampleQuality)
                                                                   : static_cast<int32_t>(pp.MultiSampleType);
  globals.depthFormat = pp.AutoDepthStencilFormat;
  SetSurfaceSize(device->defaultColor, renderWidth, renderHeight);
  SetSurfaceSize(device->defaultDepth, renderWidth, renderHeight);
  const int32_t depthBits = D3D9FormatBits(pp.AutoDepthStencilFormat);
  // A 16-bit depth format gives 1, a 32-bit one 2, and any other size 0.
  device->backBufferDepthKind = depthBits == 16 ? 1 : depthBits == 32 ? 2 : 0;
  if (GetMainRenderDevice() != nullptr) {
    if (RenderDevice* current = GetCurrentRenderDevice()) current->backBufferDepthKind = device->backBufferDepthKind;
  }

  if (globals.device == nullptr) {
    uint32_t adapter = globals.adapter;
    D3DDEVTYPE type = globals.deviceType;
    D3DADAPTER_IDENTIFIER9 identifier{};
    const uint32_t last = globals.direct3d->GetAdapterCount() - 1;
    if (Succeeded(globals.direct3d->GetAdapterIdentifier(last, 0, &identifier))) {
      // The text is terminated by force before strstr searches it.
      identifier.Description[511] = 0;
      if (strstr(identifier.Description, kReferenceAdapterMarker) != nullptr) {
        adapter = last;
        type = D3DDEVTYPE_REF;
      }
    }
    const D3DCAPS9& caps = GetGraphicsCapabilities()->backend.direct3D9.caps;
    // Vertex processing runs in hardware only when the adapter offers both hardware transform and
    // vertex shaders of at least 1.1.
    uint32_t flags = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0 && caps.VertexShaderVersion >= D3DVS_VERSION(1, 1)
                         ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                         : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (GetGraphicsOptions().threadingMode == kThreadingWorker) flags |= D3DCREATE_MULTITHREADED;
    // Without this flag Direct3D 9 switches the calling thread's x87 unit to single precision,
    // which would change double arithmetic elsewhere in the program.
    flags |= D3DCREATE_FPU_PRESERVE;
    // CreateDevice writes back into the structure it is given. The copy keeps the stored
    // parameters as requested, and the failure message prints those.
    D3DPRESENT_PARAMETERS copy = pp;
    const HRESULT result = globals.direct3d->CreateDevice(adapter, type, window, flags, &copy, &globals.device);
    if (!Succeeded(result) || globals.device == nullptr) {
      LogFormatted("Direct3D 9 device creation failed: flags 0x%X, swap effect %u, interval 0x%X, back buffer %ux%u "
                   "format %u count %u, depth format %u, flags 0x%X\n",
                   flags & ~D3DCREATE_FPU_PRESERVE, pp.SwapEffect, pp.PresentationInterval, pp.BackBufferWidth,
                   pp.BackBufferHeight, pp.BackBufferFormat, pp.BackBufferCount, pp.AutoDepthStencilFormat, pp.Flags);
      LogFormatted("    %s\n", D3D9ResultText(result));
      globals.device = nullptr;
      if (type == D3DDEVTYPE_REF) {
        AppendErrorDetail("The reference rasterizer could not create a Direct3D 9 device.");
        FatalError("Direct3D 9 device creation failed");
      }
      return false;
    }
    globals.windowed = pp.Windowed != 0;
    // A null result pointer only asks whether the query type is supported, and no query object is
    // made. Timer queries need both types.
    const bool timers = globals.device->CreateQuery(D3DQUERYTYPE_TIMESTAMPFREQ, nullptr) != D3DERR_NOTAVAILABLE &&
                        globals.device->CreateQuery(D3DQUERYTYPE_TIMESTAMP, nullptr) != D3DERR_NOTAVAILABLE;
    GetGraphicsCapabilities()->featureFlags[kFeatureTimerQueries] = timers ? 1 : 0;
  } else {
    const bool sceneOpen = device->inScene;
    // A scene cannot stay open across a reset, so it is ended here and begun again afterwards if
    // the device is not lost.
    if (sceneOpen) {
      globals.device->EndScene();
      device->inScene = false;
    }
    ReleaseBackBufferObjects(device);
    // Additional swap chains, dynamic buffers and the frame queries live in the default pool,
    // which a reset needs empty.
    ReleaseDisplaySwapChains(device);
    device->ReleaseVolatileResources();
    NotifyGraphicsDeviceEvent(globals.device, kRendererDirect3D9, 2);
    D3DPRESENT_PARAMETERS copy = pp;
    const HRESULT result = globals.device->Reset(&copy);
    // A lost device is not a failure: the sizes below are still recorded, and only the creation of
    // surfaces and swap chains is left out.
    if (result == D3DERR_DEVICELOST) {
      device->SetDeviceLost(true);
    } else if (!Succeeded(result)) {
      ENGINE_ERROR("Direct3D 9 device reset failed: %s", D3D9ResultText(result));
      return false;
    }
    NotifyGraphicsDeviceEvent(globals.device, kRendererDirect3D9, 3);
    ForgetDeviceStateAfterReset(device);
    globals.windowed = copy.Windowed != 0;
    if (sceneOpen && !device->IsDeviceLost()) {
      globals.device->BeginScene();
      device->inScene = true;
    }
  }
  globals.deviceWindow = window;
  // Without offScreen both names mean mainColor, and the second size wins, which does no harm
  // because the two sizes are then equal. The records must be complete before
  // SetupBackBufferSurfaces creates surfaces from them.
  D3D9RenderSurface& windowSurface = globals.offScreen ? device->windowColor : device->mainColor;
  SetSurfaceSize(windowSurface, backBufferWidth, backBufferHeight);
  SetSurfaceSize(device->mainColor, renderWidth, renderHeight);
  device->mainColor.samples = antialiasing;
  device->mainColor.textureId = 0;
  device->mainColor.dimension = 2;
  device->mainColor.flags = 0;
  if (!device->IsDeviceLost()) {
    SetupBackBufferSurfaces(device);
    RecreateDisplaySwapChains(device);
  }
  // The main surface was bound just above, so Clear acts on it, and the copy then gives the window
  // a cleared image before the first frame.
  if (globals.offScreen && device->mainColor.surface != nullptr && device->windowColor.surface != nullptr) {
    globals.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    globals.device->StretchRect(device->mainColor.surface, nullptr, device->windowColor.surface, nullptr,
                                D3DTEXF_LINEAR);
  }
  return true;
}

// Surfaces hold references to the device, so they are released before it. The pointer is cleared
// by the first release, which makes the second one below do nothing in the normal case.
void ReleaseD3D9Device(D3D9RenderDevice* device) {
  D3D9Globals& globals = GetD3D9Globals();
  if (globals.deviceWindow != 0 && globals.device != nullptr) {
    ReleaseBackBufferObjects(device);
    ReleaseD3D9Object(globals.device);
    globals.deviceWindow = 0;
  }
  // A device made without its window (creation failed half way) still goes.
  ReleaseD3D9Object(globals.device);
}

// The steps build on each other: the capabilities need the loaded library, and device creation
// reads the capabilities to choose its flags. The device starts windowed, with rendering and back
// buffer given the same size. Returns null when the library cannot be loaded or the device cannot
// be created.
RenderDevice* CreateD3D9Device(bool useReferenceRasterizer) {
  if (!LoadDirect3D9(useReferenceRasterizer ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL)) return nullptr;
  FillD3D9TextureFormatTable();
  FillD3D9Capabilities(*GetGraphicsCapabilities());
  HWND window = g_creationWindow;
  int32_t width = g_creationWidth;
  int32_t height = g_creationHeight;
  if (window == 0) {
    // With no display manager, or one of another type, the window stays zero and the preset size
    // is used.
    if (auto* display = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager())) {
      window = display->screen.window;
      width = display->GetWidth();
      height = display->GetHeight();
    }
  }
  D3D9RenderDevice* device = NewTagged<D3D9RenderDevice>(kMemoryTagDeviceObject);
  bool created = false;
  if (device != nullptr) {
    int32_t colorBytes, displayBytes, depthBytes, multisample;
    created = CreateOrResetD3D9Device(device, window, width, height, width, height, 0, false, 0, 0, &colorBytes,
                                      &displayBytes, &depthBytes, &multisample);
    if (!created) {
      // The destructor also unloads the library, so only the branch without a device object has to
      // unload it itself.
      DeleteTagged(device, kMemoryTagDeviceObject);
      device = nullptr;
    }
  } else {
    UnloadDirect3D9();
  }
  NotifyGraphicsDeviceEvent(GetD3D9Device(), kRendererDirect3D9, 0);
  return device;
}
