/*
 * Loads the Direct3D 9 library, creates its root object and works out which display, back buffer
 * and depth formats the chosen adapter can combine. The results live in one set of globals that
 * the accessors hand out, and a load that fails part way releases what it had gathered. The
 * recorded combinations are later matched against a wanted size, display format, vsync and
 * antialiasing to fill the present parameters, so the order in which they are recorded acts as an
 * order of preference. Format sizes and result texts are looked up by plain tables and switches.
 */
#include "graphics/d3d9/d3d9_loading.h"

#include <cstdio>

#include "foundation/reporting/report.h"
#include "graphics/device/antialiasing_budget.h"
#include "graphics/device/backend_library_path.h"

namespace {

// Windowed at start: the first creation matches the windowed combinations against the desktop mode.
D3D9Globals g_globals = [] {
  D3D9Globals globals{};
  globals.windowed = true;
  return globals;
}();
std::string g_libraryPath;

// Also undoes a load that stopped half way. The Direct3D object goes before the library reference
// because its Release runs code inside that library. The device in the globals is not touched
// here.
void ReleaseLoaded() {
  delete g_globals.enumeration;
  g_globals.enumeration = nullptr;
  ReleaseD3D9Object(g_globals.direct3d);
  // The layer is linked never to unmap; this only drops our reference.
  if (g_globals.module != nullptr) OsUnloadLibrary(g_globals.module);
  g_globals.module = nullptr;
}

bool IsDisplayModeFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return true;
    default:
      return false;
  }
}

// The format of the same layout with alpha in place of the unused bits. One with no such partner,
// such as R5G6B5, comes back unchanged.
D3DFORMAT AlphaVariant(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DFMT_X4R4G4B4: return D3DFMT_A4R4G4B4;
    case D3DFMT_X1R5G5B5: return D3DFMT_A1R5G5B5;
    default: return format;
  }
}

bool D3DFormatHasAlpha(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
         format == D3DFMT_A8R3G3B2 || format == D3DFMT_A2B10G10R10 || format == D3DFMT_A2R10G10B10;
}

// The texts are literals, so a pointer to one stays valid for the whole run.
struct ResultEntry {
  HRESULT code;
  const char* text;
};
constexpr ResultEntry kResultTexts[] = {
    {S_OK, "no error"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL: unspecified failure"},
    {E_INVALIDARG, "E_INVALIDARG: an argument is invalid"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY: out of memory"},
    {E_NOINTERFACE, "E_NOINTERFACE: interface not supported"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG"},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR: the driver failed"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST: the device is lost"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET: the device can be reset"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE: not available"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL: invalid call"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY: out of video memory"},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
};
// Adding or removing an entry means changing this number too.
static_assert(sizeof(kResultTexts) / sizeof(kResultTexts[0]) == 27);

}  // namespace

D3D9Globals& GetD3D9Globals() { return g_globals; }
IDirect3DDevice9* GetD3D9Device() { return g_globals.device; }
IDirect3D9* GetDirect3D9() { return g_globals.direct3d; }
const D3D9FormatEnumeration* GetD3D9FormatEnumeration() { return g_globals.enumeration; }
// Falls back to X8R8G8B8 while no enumeration is loaded.
D3DFORMAT GetDefaultDisplayFormat() {
  return g_globals.enumeration != nullptr ? g_globals.enumeration->defaultDisplayFormat : D3DFMT_X8R8G8B8;
}

// Tests replace the library path here; `game` loads from its own folder.
void SetD3D9LibraryPath(const std::string& path) { g_libraryPath = path; }
std::string GetD3D9LibraryPath() { return g_libraryPath.empty() ? GetProgramFolderLibraryPath(kD3D9LibraryName) : g_libraryPath; }

// The pointers in the globals are overwritten without a release, so an earlier load must be undone
// with UnloadDirect3D9 before this is called again.
bool LoadDirect3D9(D3DDEVTYPE deviceType) {
  // Stored first because EnumerateFormatCombos reads the device type from the globals.
  g_globals.deviceType = deviceType;
  const std::string path = GetD3D9LibraryPath();
  std::string error;
  g_globals.module = OsLoadLibrary(path.c_str(), &error);
  if (g_globals.module == nullptr) {
    LogFormatted("Direct3D 9 library %s could not be loaded: %s\n", path.c_str(), error.c_str());
    return false;
  }
  auto create = reinterpret_cast<Direct3DCreate9Function>(OsFindLibrarySymbol(g_globals.module, kDirect3DCreate9Export));
  if (create == nullptr) {
    LogFormatted("Direct3D 9 library %s has no %s\n", path.c_str(), kDirect3DCreate9Export);
    ReleaseLoaded();
    return false;
  }
  g_globals.direct3d = create(D3D_SDK_VERSION);
  if (g_globals.direct3d == nullptr) {
    LogFormatted("Direct3D 9 could not be created\n");
    ReleaseLoaded();
    return false;
  }
  // An adapter number left over from a setup with more adapters falls back to the first one.
  if (g_globals.adapter >= g_globals.direct3d->GetAdapterCount()) g_globals.adapter = 0;
  D3DDISPLAYMODE mode{};
  HRESULT result = g_globals.direct3d->GetAdapterDisplayMode(g_globals.adapter, &mode);
  if (Succeeded(result)) {
    // Tests the current desktop format as both display and back buffer, in a window (the last
    // argument), as the least the adapter must manage.
    result = g_globals.direct3d->CheckDeviceType(g_globals.adapter, deviceType, mode.Format, mode.Format, 1);
  }
  if (!Succeeded(result)) {
    LogFormatted("Direct3D 9 adapter %u cannot be used: %s\n", g_globals.adapter, D3D9ResultText(result));
    ReleaseLoaded();
    return false;
  }
  // Must exist before EnumerateFormatCombos, which writes into it without a null check.
  g_globals.enumeration = new D3D9FormatEnumeration();
  if (!EnumerateFormatCombos(g_globals.direct3d)) {
    LogFormatted("Direct3D 9 adapter %u offers no usable format combination\n", g_globals.adapter);
    ReleaseLoaded();
    return false;
  }
  return true;
}

void UnloadDirect3D9() { ReleaseLoaded(); }

// Needs g_globals.enumeration, adapter and deviceType set. It first gathers the display formats
// that have a large enough mode, then tries each with the back buffer formats, both full screen
// and windowed. False means no combination was recorded.
bool EnumerateFormatCombos(IDirect3D9* direct3d) {
  D3D9FormatEnumeration& enumeration = *g_globals.enumeration;
  enumeration.combos.clear();
  const uint32_t adapter = g_globals.adapter;
  const D3DDEVTYPE type = g_globals.deviceType;
  std::vector<D3DFORMAT> displayFormats;
  bool defaultSet = false;
  // The order matters: the first format here with an accepted mode becomes the default display
  // format.
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10}) {
    const uint32_t count = direct3d->GetAdapterModeCount(adapter, format);
    for (uint32_t i = 0; i < count; ++i) {
      D3DDISPLAYMODE mode{};
      if (!Succeeded(direct3d->EnumAdapterModes(adapter, format, i, &mode))) continue;
      // One mode of at least 512 by 384 is enough for a format to count: 640 by 480 passes, 400 by
      // 300 does not.
      if (mode.Width < 512 || mode.Height < 384 || !IsDisplayModeFormat(mode.Format)) continue;
      bool seen = false;
      for (D3DFORMAT known : displayFormats) seen = seen || known == mode.Format;
      if (!seen) displayFormats.push_back(mode.Format);
      if (!defaultSet) {
        enumeration.defaultDisplayFormat = format;
        defaultSet = true;
      }
    }
  }
  if (!defaultSet) enumeration.defaultDisplayFormat = D3DFMT_X8R8G8B8;
  D3DCAPS9 caps{};
  if (!Succeeded(direct3d->GetDeviceCaps(adapter, type, &caps))) return false;
  for (D3DFORMAT display : displayFormats) {
    for (D3DFORMAT backBuffer : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_R5G6B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5}) {
      // Full screen (0) and windowed (1) are recorded as separate combinations, since an adapter
      // may support only one of them.
      for (int32_t windowed = 0; windowed < 2; ++windowed) {
        if (!Succeeded(direct3d->CheckDeviceType(adapter, type, display, backBuffer, windowed))) continue;
        D3D9FormatCombo combo{display, backBuffer, windowed != 0, caps.PresentationIntervals, {}, {}};
        // Listed by preference: ChoosePresentationFormats takes the first one recorded, so D24S8
        // wins wherever it is supported.
        for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32}) {
          // Two conditions: the format works as a depth surface at all, and it can be paired with
          // this back buffer.
          if (Succeeded(direct3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                    depth)) &&
              Succeeded(direct3d->CheckDepthStencilMatch(adapter, type, display, backBuffer, depth))) {
            combo.depthFormats.push_back(depth);
          }
        }
        // Keeps the rule that a recorded combination has a depth format, so depthFormats[0] can be
        // read without a check.
        if (combo.depthFormats.empty()) continue;
        // No multisampling comes first, so sampleCounts[0] exists and serves as the fallback.
        combo.sampleCounts.push_back(0);
        // Starts at 2 because the Direct3D value 1 means non-maskable multisampling, not one
        // sample. The rising order is needed by the search in ChoosePresentationFormats.
        for (uint32_t count = 2; count <= 16; ++count) {
          if (Succeeded(direct3d->CheckDeviceMultiSampleType(adapter, type, backBuffer, windowed,
                                                             static_cast<D3DMULTISAMPLE_TYPE>(count), nullptr))) {
            combo.sampleCounts.push_back(count);
          }
        }
        enumeration.combos.push_back(std::move(combo));
      }
    }
  }
  return !enumeration.combos.empty();
}

// Fills only the back buffer and depth formats, the presentation interval and the multisample
// fields of pp; the caller sets the rest. A null enumeration is allowed and gives the plain
// fallback.
void ChoosePresentationFormats(const D3D9FormatEnumeration* enumeration, int32_t width, int32_t height,
                               D3DFORMAT displayFormat, bool windowed, int32_t vsyncCount, int32_t antialiasing,
                               D3DPRESENT_PARAMETERS* pp) {
  const D3D9FormatCombo* best = nullptr;
  int32_t bestScore = -1;
  if (enumeration != nullptr) {
    for (const D3D9FormatCombo& combo : enumeration->combos) {
      // A window cannot change the desktop mode, so its display format must match exactly. In full
      // screen a different display format is allowed and only costs a point.
      if (windowed ? (!combo.windowed || combo.adapterFormat != displayFormat) : combo.windowed) continue;
      // For an X8R8G8B8 display, an A8R8G8B8 back buffer scores 1 + 1 + 1 = 3 and an X8R8G8B8 one
      // scores 1 + 0 + 0 = 1.
      const int32_t score = (combo.adapterFormat == displayFormat ? 1 : 0) +
                            (combo.backBufferFormat == AlphaVariant(combo.adapterFormat) ? 1 : 0) +
                            (D3DFormatHasAlpha(combo.backBufferFormat) ? 1 : 0);
      // Ties keep the earlier combination. Starting from -1 lets even a score of 0 be chosen.
      if (score > bestScore) {
        best = &combo;
        bestScore = score;
      }
    }
  }
  if (best == nullptr) {
    pp->BackBufferFormat = displayFormat;
    pp->AutoDepthStencilFormat = D3DFMT_D16;
    pp->PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    pp->MultiSampleType = D3DMULTISAMPLE_NONE;
    pp->MultiSampleQuality = 0;
    return;
  }
  pp->BackBufferFormat = best->backBufferFormat;
  pp->AutoDepthStencilFormat = best->depthFormats[0];
  // A window waits for one refresh at most, so a request for 2 becomes 1.
  if (windowed && vsyncCount > 1) vsyncCount = 1;
  const uint32_t mask = best->presentationIntervals;
  // A request steps down to what the adapter offers: 2 without INTERVAL_TWO becomes INTERVAL_ONE
  // if that is present. When nothing fits, as with 0 and no INTERVAL_IMMEDIATE, the default
  // interval is used.
  if (vsyncCount >= 2 && (mask & D3DPRESENT_INTERVAL_TWO) != 0) {
    pp->PresentationInterval = D3DPRESENT_INTERVAL_TWO;
  } else if (vsyncCount >= 1 && (mask & D3DPRESENT_INTERVAL_ONE) != 0) {
    pp->PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  } else if (vsyncCount == 0 && (mask & D3DPRESENT_INTERVAL_IMMEDIATE) != 0) {
    pp->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  } else {
    pp->PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  }
  // The format sizes are passed in bytes per pixel, hence the division by 8. It runs after the
  // formats are chosen because it needs their sizes.
  const int32_t allowed = ClampAntialiasingToMemory(width, height, D3D9FormatBits(pp->BackBufferFormat) / 8,
                                                    D3D9FormatBits(displayFormat) / 8,
                                                    D3D9FormatBits(pp->AutoDepthStencilFormat) / 8, antialiasing);
  uint32_t samples = best->sampleCounts[0];
  if (allowed > 1) {
    for (uint32_t count : best->sampleCounts) {
      // The counts rise, so the last one that fits is the largest: with 0, 2, 4, 8 and 6 allowed,
      // the result is 4.
      if (count <= static_cast<uint32_t>(allowed)) samples = count;
    }
  }
  pp->MultiSampleType = SampleCountToMultisampleType(static_cast<int32_t>(samples));
  pp->MultiSampleQuality = 0;
}

// An unknown code is written to a buffer that the next unknown code on the same thread overwrites,
// so use or copy the text before asking again.
const char* D3D9ResultText(HRESULT result) {
  for (const ResultEntry& entry : kResultTexts) {
    if (entry.code == result) return entry.text;
  }
  // One buffer per thread: reports of the render worker and the main thread do not share it.
  thread_local char buffer[48];
  snprintf(buffer, sizeof(buffer), "unknown result 0x%08X", static_cast<uint32_t>(result));
  return buffer;
}

// Bits per pixel. Block-compressed formats give their average: a DXT1 block has 64 bits for 16
// pixels, so 4, and a DXT5 block has 128, so 8.
int32_t D3D9FormatBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_UNKNOWN:
    case D3DFMT_NULL:
      return 0;
    case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8: case D3DFMT_A2R10G10B10: case D3DFMT_D24S8: case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: case D3DFMT_G16R16F: case D3DFMT_R32F: case D3DFMT_INTZ:
      return 32;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8L8: case D3DFMT_D16_LOCKABLE: case D3DFMT_D15S1:
    case D3DFMT_D16: case D3DFMT_L16: case D3DFMT_R16F: case D3DFMT_DF16:
      return 16;
    case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_DXT3: case D3DFMT_DXT5:
      return 8;
    case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F:
      return 64;
    case D3DFMT_A32B32G32R32F:
      return 128;
    case D3DFMT_DXT1:
      return 4;
    default:
      // The error is reported, but a size still comes back so that the caller's sums can go on.
      ENGINE_ERROR("Direct3D 9 format 0x%08X has no known size; 32 bits assumed", static_cast<uint32_t>(format));
      return 32;
  }
}

// Formats not listed count as having no stencil, without a report, unlike D3D9FormatBits.
int32_t D3D9StencilBits(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D24S8:
    case D3DFMT_INTZ:
      return 8;
    case D3DFMT_D24X4S4:
      return 4;
    case D3DFMT_D15S1:
      return 1;
    default:
      return 0;
  }
}

D3DMULTISAMPLE_TYPE SampleCountToMultisampleType(int32_t count) {
  // One sample must not reach the cast below, where 1 would become the non-maskable type.
  if (count == 0 || count == 1) return D3DMULTISAMPLE_NONE;
  // From 2 to 16 the enum values equal the sample counts, so the cast is exact.
  if (count >= 2 && count <= 16) return static_cast<D3DMULTISAMPLE_TYPE>(count);
  ENGINE_ERROR("%d samples cannot be used with Direct3D 9; no multisampling", count);
  return D3DMULTISAMPLE_NONE;
}
