// Loading, the format enumeration, the presentation formats, device creation and reset on the
// in-memory layer, in a real X11 window.
#include <cstring>
#include <thread>

#include "app/plugins/plugin_interface_table.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {

using D3D9DeviceCreation = D3D9Test;

TEST_F(D3D9DeviceCreation, TheLayerWantsSdkVersion32) {
  // Opens the library by hand, not through LoadDirect3D9, so that the version number passed to the
  // export can be chosen freely.
  OsLibraryHandle library = OsLoadLibrary(GetTestD3D9LayerPath(), nullptr);
  auto create = reinterpret_cast<Direct3DCreate9Function>(OsFindLibrarySymbol(library, kDirect3DCreate9Export));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(31), nullptr);
  IDirect3D9* direct3d = create(32);
  ASSERT_NE(direct3d, nullptr);
  // The object's code lives in the library, so it has to be released before the library is
  // unloaded.
  direct3d->Release();
  OsUnloadLibrary(library);
}

TEST_F(D3D9DeviceCreation, EnumerationSkipsSmallModesAndListsWindowedAfterFullScreenWithSamplesAscending) {
  // X1R5G5B5 offers only a mode below 512 x 384; R5G6B5 is listed as usual.
  const D3DDISPLAYMODE small{320, 240, 60, D3DFMT_X1R5G5B5};
  control->SetModes(0, D3DFMT_X1R5G5B5, &small, 1);
  // Bit n of the mask offers n samples: bits 2, 4 and 16 come out below as the counts 2, 4 and 16,
  // after a leading 0 for no multisampling.
  control->SetMultiSampleTypes(D3DFMT_A8R8G8B8, 1u << 2 | 1u << 4 | 1u << 16);
  ASSERT_TRUE(LoadDirect3D9(D3DDEVTYPE_HAL));
  const D3D9FormatEnumeration* enumeration = GetD3D9FormatEnumeration();
  ASSERT_NE(enumeration, nullptr);
  EXPECT_EQ(enumeration->defaultDisplayFormat, D3DFMT_X8R8G8B8);
  std::vector<D3DFORMAT> adapters;
  for (const D3D9FormatCombo& combo : enumeration->combos) {
    // Compares with the last format only, so it relies on the combinations being grouped by
    // display format; a format that came back later would be listed twice and fail the check
    // below.
    if (adapters.empty() || adapters.back() != combo.adapterFormat) adapters.push_back(combo.adapterFormat);
  }
  EXPECT_EQ(adapters, (std::vector<D3DFORMAT>{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}));
  // Per display format: six back-buffer formats, each full-screen then windowed.
  ASSERT_EQ(enumeration->combos.size(), 24u);
  EXPECT_EQ(enumeration->combos[0].backBufferFormat, D3DFMT_A8R8G8B8);
  EXPECT_FALSE(enumeration->combos[0].windowed);
  EXPECT_TRUE(enumeration->combos[1].windowed);
  EXPECT_EQ(enumeration->combos[2].backBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(enumeration->combos[0].sampleCounts, (std::vector<uint32_t>{0, 2, 4, 16}));
  EXPECT_EQ(enumeration->combos[0].depthFormats.front(), D3DFMT_D24S8);
  UnloadDirect3D9();
  EXPECT_EQ(GetDirect3D9(), nullptr);
}

TEST_F(D3D9DeviceCreation, TheLayerChecksThePresentationParameters) {
  OpenWindow(64, 64);
  OsLibraryHandle library = OsLoadLibrary(GetTestD3D9LayerPath(), nullptr);
  auto create = reinterpret_cast<Direct3DCreate9Function>(OsFindLibrarySymbol(library, kDirect3DCreate9Export));
  IDirect3D9* direct3d = create(32);
  ASSERT_NE(direct3d, nullptr);
  // Every case starts from this accepted set, so a refusal can be put down to what the case
  // changes.
  const D3DPRESENT_PARAMETERS good{64, 64, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_DISCARD,
                                   window, 1, 1, D3DFMT_D24S8, 0, 0, 0};
  struct Case {
    const char* what;
    uint32_t flags;
    D3DPRESENT_PARAMETERS parameters;
    HRESULT result;
  };
  // The flip case changes two fields, the swap effect and the samples. The last case has the same
  // samples with discard and is accepted, so the refusal comes from combining samples with flip.
  D3DPRESENT_PARAMETERS noWindow = good, fourBuffers = good, flipSamples = good, samples = good;
  noWindow.hDeviceWindow = 0;
  fourBuffers.BackBufferCount = 4;
  flipSamples.SwapEffect = D3DSWAPEFFECT_FLIP;
  flipSamples.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  samples.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  const Case cases[] = {
      {"good", D3DCREATE_HARDWARE_VERTEXPROCESSING, good, S_OK},
      {"two processing flags", D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, good,
       D3DERR_INVALIDCALL},
      {"no processing flag", D3DCREATE_FPU_PRESERVE, good, D3DERR_INVALIDCALL},
      {"no window", D3DCREATE_SOFTWARE_VERTEXPROCESSING, noWindow, D3DERR_INVALIDCALL},
      {"four back buffers", D3DCREATE_SOFTWARE_VERTEXPROCESSING, fourBuffers, D3DERR_INVALIDCALL},
      {"samples with flip", D3DCREATE_SOFTWARE_VERTEXPROCESSING, flipSamples, D3DERR_INVALIDCALL},
      {"samples with discard", D3DCREATE_MIXED_VERTEXPROCESSING, samples, S_OK},
  };
  for (const Case& c : cases) {
    // CreateDevice takes a pointer it may write through, so each case gets its own copy of the
    // parameters.
    D3DPRESENT_PARAMETERS parameters = c.parameters;
    IDirect3DDevice9* created = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, c.flags, &parameters, &created), c.result) << c.what;
    // The output pointer must be set exactly when the call succeeds, since callers may test
    // either.
    EXPECT_EQ(created != nullptr, c.result == S_OK) << c.what;
    if (created != nullptr) created->Release();
  }
  direct3d->Release();
  OsUnloadLibrary(library);
}

TEST_F(D3D9DeviceCreation, AMonitorIndexBeyondTheAdaptersSelectsAdapterZero) {
  // Set before loading, because LoadDirect3D9 is what checks the index against the adapter list
  // and puts it back to 0.
  GetD3D9Globals().adapter = 3;
  ASSERT_TRUE(LoadDirect3D9(D3DDEVTYPE_HAL));
  EXPECT_EQ(GetD3D9Globals().adapter, 0u);
  UnloadDirect3D9();
}

TEST_F(D3D9DeviceCreation, AWindowedDesktopFormatWithoutAWindowedComboFallsBack) {
  // The desktop runs in a format no listed mode has, so no combination matches it.
  D3D9LayerAdapter adapter{};
  strcpy(adapter.identifier.Description, "Adapter");
  adapter.identifier.VendorId = 0x1AF4;
  adapter.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_A2R10G10B10};
  control->SetAdapters(&adapter, 1);
  CreateDevice();
  const D3DPRESENT_PARAMETERS& pp = GetD3D9Globals().presentParams;
  // With no combination to choose from, the back buffer takes the desktop's own format and depth
  // falls back to D16, without multisampling.
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A2R10G10B10);
  EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(control->GetLastCreate().parameters.BackBufferFormat, D3DFMT_A2R10G10B10);
}

TEST_F(D3D9DeviceCreation, IntervalsFollowTheVSyncCountAndTheAdaptersMask) {
  struct Case {
    uint32_t mask;
    bool windowed;
    int32_t vsync;
    uint32_t interval;
  };
  const uint32_t all = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO;
  // A windowed device waits for one interval at most, so a count of 2 becomes ONE there and TWO
  // only in full screen. When the mask lacks the wanted interval the result is DEFAULT: the sixth
  // row wants IMMEDIATE, the seventh TWO.
  const Case cases[] = {
      {all, true, 2, D3DPRESENT_INTERVAL_ONE},
      {all, false, 2, D3DPRESENT_INTERVAL_TWO},
      {all, true, 1, D3DPRESENT_INTERVAL_ONE},
      {all, true, 0, D3DPRESENT_INTERVAL_IMMEDIATE},
      {D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO, true, 0, D3DPRESENT_INTERVAL_DEFAULT},
      {D3DPRESENT_INTERVAL_IMMEDIATE, false, 2, D3DPRESENT_INTERVAL_DEFAULT},
  };
  for (const Case& c : cases) {
    // The capabilities are edited before each load and the layer is unloaded at the end of the
    // loop, so every row chooses from its own mask.
    control->EditCaps().PresentationIntervals = c.mask;
    ASSERT_TRUE(LoadDirect3D9(D3DDEVTYPE_HAL));
    D3DPRESENT_PARAMETERS pp{};
    ChoosePresentationFormats(GetD3D9FormatEnumeration(), 640, 480, D3DFMT_X8R8G8B8, c.windowed, c.vsync, 0, &pp);
    EXPECT_EQ(pp.PresentationInterval, c.interval) << c.mask << " " << c.windowed << " " << c.vsync;
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_A8R8G8B8);  // the alpha variant of the desktop scores highest
    UnloadDirect3D9();
  }
}

TEST_F(D3D9DeviceCreation, SamplesAreTheLastListedCountNotAboveTheRequest) {
  control->SetMultiSampleTypes(D3DFMT_A8R8G8B8, 1u << 2 | 1u << 8);
  ASSERT_TRUE(LoadDirect3D9(D3DDEVTYPE_HAL));
  D3DPRESENT_PARAMETERS pp{};
  // The list is 0, 2, 8 and the request is 4: 2 is the last count that fits, as 8 would exceed the
  // request. A request of 1 below passes over 2 as well and leaves no multisampling.
  ChoosePresentationFormats(GetD3D9FormatEnumeration(), 640, 480, D3DFMT_X8R8G8B8, true, 0, 4, &pp);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
  ChoosePresentationFormats(GetD3D9FormatEnumeration(), 640, 480, D3DFMT_X8R8G8B8, true, 0, 1, &pp);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
  UnloadDirect3D9();
}

TEST_F(D3D9DeviceCreation, CreationAsksForHardwareProcessingAndPreservedPrecisionAndBindsTheBackBuffer) {
  CreateDevice();
  const D3D9LayerCreateRecord& create = control->GetLastCreate();
  // Without FPU_PRESERVE, Direct3D 9 may switch the calling thread's floating-point unit to single
  // precision, which would affect the engine's own double arithmetic.
  EXPECT_EQ(create.behaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE);
  EXPECT_EQ(create.parameters.hDeviceWindow, window);
  EXPECT_EQ(create.parameters.BackBufferWidth, 320u);
  EXPECT_EQ(create.parameters.Windowed, 1);
  // Direct3D isn't asked for a depth buffer; the engine makes its own, which is the mainDepth
  // surface checked below.
  EXPECT_EQ(create.parameters.EnableAutoDepthStencil, 0);
  EXPECT_EQ(device->GetRendererKind(), kRendererDirect3D9);
  EXPECT_EQ(device->mainColor.width, 320);
  ASSERT_NE(device->mainColor.surface, nullptr);
  ASSERT_NE(device->mainDepth.surface, nullptr);
  // The engine sees the back buffer through the default records.
  EXPECT_EQ(device->boundColors[0], &device->defaultColor);
  EXPECT_EQ(device->boundDepth, &device->defaultDepth);
  EXPECT_EQ(device->backBufferColor, &device->defaultColor);
  EXPECT_EQ(device->backBufferDepthKind, 2);  // D24S8
  EXPECT_EQ(GetGraphicsCapabilities()->featureFlags[kFeatureTimerQueries], 1);
  ASSERT_FALSE(DeviceEvents().empty());
  EXPECT_EQ(DeviceEvents().back().event, 0);
  EXPECT_EQ(DeviceEvents().back().kind, 1);
  EXPECT_EQ(DeviceEvents().back().device, GetD3D9Device());
}

TEST_F(D3D9DeviceCreation, WithoutTimestampQueriesTheTimerFlagIsOff) {
  control->SetTimestampQueries(false);
  CreateDevice();
  EXPECT_EQ(GetGraphicsCapabilities()->featureFlags[kFeatureTimerQueries], 0);
}

TEST_F(D3D9DeviceCreation, AFailedCreateDeviceStillSendsEventZeroAndLeavesNothingLoaded) {
  control->FailCreateDevice(1, D3DERR_NOTAVAILABLE);
  OpenWindow(320, 240);
  // A failed creation has to undo the load as well: the null result comes with the Direct3D object
  // already gone, as checked at the end.
  EXPECT_EQ(CreateD3D9Device(false), nullptr);
  ASSERT_FALSE(DeviceEvents().empty());
  EXPECT_EQ(DeviceEvents().back().event, 0);
  EXPECT_EQ(DeviceEvents().back().kind, 1);
  // Event 0 is sent even when there is no device, so whoever handles it has to expect a null
  // device pointer.
  EXPECT_EQ(DeviceEvents().back().device, nullptr);
  EXPECT_EQ(GetDirect3D9(), nullptr);
  EXPECT_EQ(control->GetLastCreate().result, D3DERR_NOTAVAILABLE);
}

TEST_F(D3D9DeviceCreation, AMissingLayerOrARefusedSdkGivesNoDevice) {
  SetD3D9LibraryPath("/nonexistent/libgame_d3d9.so");
  EXPECT_EQ(CreateD3D9Device(false), nullptr);
  // The working path is restored first, so the second failure can only come from the refused
  // creation call and not from a library that wasn't found.
  SetD3D9LibraryPath(GetTestD3D9LayerPath());
  control->FailDirect3DCreate(true);
  EXPECT_EQ(CreateD3D9Device(false), nullptr);
  EXPECT_EQ(GetDirect3D9(), nullptr);
}

TEST_F(D3D9DeviceCreation, RenderingSmallerThanTheBackBufferGoesOffScreenWithTheSamples) {
  CreateDevice(1920, 1080);
  // Drops the events of the creation, so that the count of two below covers the reset alone.
  DeviceEvents().clear();
  int32_t colorBytes = 0, displayBytes = 0, depthBytes = 0, multisample = -1;
  // A 1920 x 1080 window with 1280 x 720 rendering, no refresh rate, windowed, no vertical sync, 4
  // samples. Since the sizes differ, the scene can't be drawn straight into the back buffer.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 1920, 1080, 1280, 720, 0, false, 0, 4, &colorBytes,
                                      &displayBytes, &depthBytes, &multisample));
  // The reset was accepted: every back-buffer reference was gone before it.
  EXPECT_EQ(control->GetLastReset().calls, 1);
  EXPECT_EQ(control->GetLastReset().result, S_OK);
  // The back buffer stays at one sample and the 4 samples go to the off-screen colour surface. The
  // multisample output therefore reports 0, although mainColor has 4.
  EXPECT_EQ(control->GetLastReset().parameters.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(control->GetLastReset().parameters.BackBufferWidth, 1920u);
  EXPECT_EQ(multisample, 0);
  EXPECT_EQ(colorBytes, 4);
  EXPECT_TRUE(GetD3D9Globals().offScreen);
  EXPECT_EQ(device->mainColor.width, 1280);
  EXPECT_EQ(device->mainColor.samples, 4);
  D3DSURFACE_DESC desc{};
  ASSERT_NE(device->mainColor.surface, nullptr);
  device->mainColor.surface->GetDesc(&desc);
  EXPECT_EQ(desc.MultiSampleType, 4u);
  EXPECT_EQ(desc.Width, 1280u);
  // The resolve surface has the render size but a single sample; the multisampled contents are
  // resolved into it.
  ASSERT_NE(device->resolveColor.surface, nullptr);
  device->resolveColor.surface->GetDesc(&desc);
  EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(desc.Width, 1280u);
  ASSERT_NE(device->windowColor.surface, nullptr);
  device->windowColor.surface->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 1920u);
  // The depth surface matches the multisampled colour surface.
  device->mainDepth.surface->GetDesc(&desc);
  // Direct3D 9 requires the depth surface to have the same multisample type as the render target
  // it is used with.
  EXPECT_EQ(desc.MultiSampleType, 4u);
  // One reset sends exactly two events, 2 and then 3.
  ASSERT_EQ(DeviceEvents().size(), 2u);
  EXPECT_EQ(DeviceEvents()[0].event, 2);
  EXPECT_EQ(DeviceEvents()[1].event, 3);
  EXPECT_EQ(DeviceEvents()[1].kind, 1);
  // The off-screen surface was cleared and stretched into the window's back buffer.
  EXPECT_GE(control->FindEntry("StretchRect(", 0), 0);

  // Back to one sample: no resolve surface.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 1920, 1080, 1280, 720, 0, false, 0, 1, &colorBytes,
                                      &displayBytes, &depthBytes, &multisample));
  EXPECT_EQ(device->resolveColor.surface, nullptr);
  EXPECT_EQ(control->GetLastReset().result, S_OK);
}

TEST_F(D3D9DeviceCreation, AResetWhileDefaultPoolObjectsLiveIsRefusedByTheLayer) {
  CreateDevice();
  IDirect3DTexture9* target = nullptr;
  // Created directly on the native device, so the engine doesn't know of this texture and can't
  // release it ahead of the reset. Direct3D 9 refuses a reset while any default-pool resource is
  // alive.
  ASSERT_EQ(GetD3D9Device()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                           nullptr),
            S_OK);
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  {
    // The inner block ends the capture before the second attempt, so only the report of the
    // refused reset is caught.
    ReportCapture reports;
    EXPECT_FALSE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 0, false, 0, 0, &colorBytes,
                                         &displayBytes, &depthBytes, &multisample));
    EXPECT_NE(reports.Last().find("D3DERR_INVALIDCALL"), std::string::npos) << reports.Last();
  }
  EXPECT_EQ(control->GetLastReset().result, D3DERR_INVALIDCALL);
  target->Release();
  // The refusal isn't final: once the texture is released, the same call succeeds on the same
  // device.
  EXPECT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 0, false, 0, 0, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_EQ(control->GetLastReset().result, S_OK);
}

TEST_F(D3D9DeviceCreation, ALostResetIsNoFailureAndSetsNoSurfaces) {
  CreateDevice();
  control->FailReset(1, D3DERR_DEVICELOST);
  DeviceEvents().clear();
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  // A lost device is a state to wait out, so the call returns true although there is nothing to
  // draw to. Callers have to ask IsDeviceLost as well and expect null surfaces; event 3 is still
  // sent.
  EXPECT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 0, false, 0, 0, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_TRUE(device->IsDeviceLost());
  EXPECT_EQ(device->mainColor.surface, nullptr);
  ASSERT_EQ(DeviceEvents().size(), 2u);
  EXPECT_EQ(DeviceEvents()[1].event, 3);
}

TEST_F(D3D9DeviceCreation, ARenderSizeOfZeroCountsAsOne) {
  CreateDevice();
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  // Width and height of 0 are raised to 1, because a surface can't have an empty size.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 0, 0, 0, false, 0, 0, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_EQ(device->defaultColor.width, 1);
  EXPECT_EQ(device->defaultColor.height, 1);
  EXPECT_EQ(device->mainColor.width, 1);
}

TEST_F(D3D9DeviceCreation, FullScreenWithAForbiddingDriverDropsTheSamples) {
  CreateDevice();
  // Set after CreateDevice, since creating the device fills the capability record and would
  // overwrite the value.
  GetGraphicsCapabilities()->forbidsFullScreenAntialiasing = 1;
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  // The render size equals the back-buffer size, so the samples would go to the back buffer
  // itself. The request for 4 is dropped without failing the reset, and the refresh rate of 60
  // still gets through.
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 60, true, 0, 4, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_EQ(control->GetLastReset().parameters.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_EQ(control->GetLastReset().parameters.FullScreen_RefreshRateInHz, 60u);
  GetGraphicsCapabilities()->forbidsFullScreenAntialiasing = 0;
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 60, true, 0, 4, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  // The identical call with the flag cleared keeps all 4 samples, so the drop above came from the
  // flag alone.
  EXPECT_EQ(control->GetLastReset().parameters.MultiSampleType, 4u);
  EXPECT_EQ(multisample, 4);
}

TEST_F(D3D9DeviceCreation, ResultTextsAndFormatTables) {
  EXPECT_NE(std::string(D3D9ResultText(D3DERR_DEVICELOST)).find("DEVICELOST"), std::string::npos);
  std::string other;
  // The thread is joined before the string it writes is read. Both codes are ones without a name,
  // so the text has to carry the hexadecimal value.
  std::thread([&] { other = D3D9ResultText(static_cast<HRESULT>(0x80001234u)); }).join();
  const std::string mine = D3D9ResultText(static_cast<HRESULT>(0x80005678u));
  EXPECT_NE(other.find("80001234"), std::string::npos);
  EXPECT_NE(mine.find("80005678"), std::string::npos);
  struct Bits {
    D3DFORMAT format;
    int32_t bits, stencil;
  };
  // Bits are per pixel as stored: R8G8B8 counts as 32, not 24, and DXT1 packs a 4x4 block into 8
  // bytes, so 64 / 16 = 4. A stencil count above 0 is part of the total, as with D24S8: 24 + 8 =
  // 32.
  const Bits table[] = {{D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_NULL, 0, 0},      {D3DFMT_R8G8B8, 32, 0},
                        {D3DFMT_INTZ, 32, 8},     {D3DFMT_D24S8, 32, 8},    {D3DFMT_D24X4S4, 32, 4},
                        {D3DFMT_D15S1, 16, 1},    {D3DFMT_D16, 16, 0},      {D3DFMT_DF16, 16, 0},
                        {D3DFMT_DXT1, 4, 0},      {D3DFMT_DXT5, 8, 0},      {D3DFMT_A16B16G16R16F, 64, 0},
                        {D3DFMT_A32B32G32R32F, 128, 0}, {D3DFMT_A8, 8, 0}};
  for (const Bits& row : table) {
    EXPECT_EQ(D3D9FormatBits(row.format), row.bits) << row.format;
    EXPECT_EQ(D3D9StencilBits(row.format), row.stencil) << row.format;
  }
  // Starts after the table loop, so the counts below cover only the calls that follow it.
  ReportCapture reports;
  EXPECT_EQ(D3D9FormatBits(D3DFMT_D32), 32);  // unlisted: reported, 32
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(SampleCountToMultisampleType(1), D3DMULTISAMPLE_NONE);
  EXPECT_EQ(SampleCountToMultisampleType(16), D3DMULTISAMPLE_16_SAMPLES);
  // 16 is the highest multisample type, so 17 turns into none and adds the second report. A count
  // of 1 gives none as well, but without a report.
  EXPECT_EQ(SampleCountToMultisampleType(17), D3DMULTISAMPLE_NONE);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(D3D9DeviceCreation, ThePluginTableAnswersTheObjectsOnceLoaded) {
  const PluginGuid id{{0x23D53C4C, 0xE90746A5, 0xB6F82AC3, 0xAC825B19}};
  auto* table = static_cast<D3D9PluginInterface*>(GetPluginInterface(id));
  ASSERT_NE(table, nullptr);
  // The table is fetched before anything is loaded and kept across CreateDevice. The same pointer
  // then answers with the live objects, so its functions look them up on each call and return null
  // until then.
  EXPECT_EQ(table->getDirect3D(), nullptr);
  EXPECT_EQ(table->getDevice(), nullptr);
  CreateDevice();
  EXPECT_EQ(table->getDirect3D(), GetDirect3D9());
  EXPECT_EQ(table->getDevice(), GetD3D9Device());
  EXPECT_NE(table->getDevice(), nullptr);
}

TEST_F(D3D9DeviceCreation, ShutdownSendsEventOneAndReleasesEverything) {
  CreateDevice();
  DeviceEvents().clear();
  DestroyDevice();
  ASSERT_EQ(DeviceEvents().size(), 1u);
  EXPECT_EQ(DeviceEvents()[0].event, 1);
  EXPECT_EQ(GetD3D9Device(), nullptr);
  EXPECT_EQ(GetDirect3D9(), nullptr);
  // The layer counts every object it has handed out, so a single reference missed during shutdown
  // would show here.
  EXPECT_EQ(control->GetLiveObjects(), 0);
}

TEST_F(D3D9DeviceCreation, BehindTheRecordingDeviceTheWorkerOwnsTheDeviceAndUploadsReachTheLayer) {
  OpenWindow(320, 240);
  RenderWorker worker;
  // The worker runs the factory itself, so the native device is created on the thread that later
  // uses it. The lambda captures nothing, which lets it convert to the plain function pointer, and
  // the spelled-out return type gives it the matching signature.
  ASSERT_TRUE(worker.Start([](void*) -> RenderDevice* { return CreateD3D9Device(false); }, nullptr));
  auto* recording = new ThreadedRenderDevice(&worker);
  std::vector<uint8_t> pixels(32 * 32 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  for (TextureId id = 1; id <= 8; ++id) {
    recording->UploadTexture2D(id, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 32, 32, 4, 1, 0, 0, 0);
  }
  const float red[4] = {1, 0, 0, 1};
  recording->Clear(1, red, 1.0f, 0);
  for (TextureId id = 1; id <= 8; ++id) recording->DeleteTexture(id);
  // The calls above are only recorded; the worker carries them out later. Waiting for the fence
  // makes sure it has passed them all before the log is read.
  recording->WaitForFence(recording->InsertFence());
  EXPECT_EQ(control->CountCalls("CreateTexture"), 8);
  // Red with full alpha, {1, 0, 0, 1}, packs as alpha, red, green, blue: 0xFFFF0000.
  EXPECT_GE(control->FindEntry("Clear(0, 1, 0xFFFF0000", 0), 0);
  // The quit command has to be written before Join, which would otherwise wait for a worker that
  // still expects commands. The recording device is deleted only after the worker has ended.
  recording->WriteQuit();
  worker.Join();
  delete recording;
  // Zero means that no two threads were ever inside the layer at the same time.
  EXPECT_EQ(control->GetConcurrentEntries(), 0);
}

}  // namespace
