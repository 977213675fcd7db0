// Loading the Direct3D 11 and DXGI libraries, choosing the adapter and output, creating the device
// and its immediate context, and the process-wide record that holds them. There is at most one
// Direct3D 11 device per process; the back-end's free functions reach it through the accessors,
// which return the stored pointer without adding a reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_api.h"
#include "platform/dynamic_library/os_dynamic_library.h"

class D3D11LayerControl;

// The library both entry sets are looked up in, beside the program.
constexpr char kD3D11LibraryName[] = "libgame_d3d11.so";

// The command-line options of device creation (each after the option prefix).
constexpr const char* kOptionFeatureLevel91 = "force-feature-level-9-1";
constexpr const char* kOptionFeatureLevel92 = "force-feature-level-9-2";
constexpr const char* kOptionFeatureLevel93 = "force-feature-level-9-3";
constexpr const char* kOptionFeatureLevel100 = "force-feature-level-10-0";
constexpr const char* kOptionFeatureLevel101 = "force-feature-level-10-1";
constexpr const char* kOptionFeatureLevel110 = "force-feature-level-11-0";
constexpr const char* kOptionMultithreadedDevice = "force-d3d11-multithreaded";
constexpr const char* kOptionNoThreadingOptimizations = "force-d3d11-no-threading-optimizations";
constexpr const char* kOptionFrameRing = "d3d11-frame-ring";

struct D3D11Globals {
  OsLibraryHandle direct3d11Module;
  OsLibraryHandle dxgiModule;
  IDXGIFactory* factory;
  IDXGIFactory2* factory2;
  ID3D11Device* device;
  ID3D11Device1* device1;
  ID3D11Device2* device2;
  ID3D11DeviceContext* context;
  ID3D11DeviceContext2* context2;
  IDXGIOutput* output;
  uint32_t adapterLuid[2];  // low, high
  int32_t adapterIndex;
  int32_t outputIndex;
  // The main window's swap chain and how it was made.
  IDXGISwapChain* swapChain;
  IDXGISwapChain1* swapChain1;  // the same chain when made through IDXGIFactory2, else null
  int32_t syncInterval;
  bool fullscreen;
  bool sizeDiffers;      // the rendering size differs from the window size
  bool useIntermediate;  // the engine renders into surfaces the present copies into the buffers
  DXGI_FORMAT backBufferFormat;
  int32_t swapChainSamples;
  int32_t viewCount;  // 1, or 2 for stereo
};
D3D11Globals& GetD3D11Globals();

ID3D11Device* GetD3D11Device();
ID3D11Device1* GetD3D11Device1();
ID3D11Device2* GetD3D11Device2();
ID3D11DeviceContext* GetD3D11ImmediateContext();
ID3D11DeviceContext2* GetD3D11DeviceContext2();
IDXGIFactory* GetDXGIFactory();
IDXGIFactory2* GetDXGIFactory2();

// The absolute paths the two libraries are loaded from; empty: the program's folder and
// kD3D11LibraryName. Set before the first load (tests).
void SetD3D11LibraryPaths(const std::string& direct3d11, const std::string& dxgi);
std::string GetD3D11LibraryPath(bool dxgi);

// The in-memory layer's control object when the loaded library is the layer; null otherwise.
D3D11LayerControl* FindLayerControl();

bool EnsureDXGIFactory();
// The caller owns the returned reference.
IDXGIAdapter* FindAdapterByIndex(int32_t index);
IDXGIAdapter* FindAdapterByLuid(const uint32_t luid[2]);
std::vector<D3D_FEATURE_LEVEL> BuildFeatureLevelList();
uint32_t GetD3D11CreationFlags();
// Loads the libraries and creates the device, or re-queries the derived interfaces of the existing
// one. False when no device results; then every object is released and the modules stay loaded.
bool LoadDirect3D11();
void ReleaseDirect3D11Objects();
void SetDebugObjectName(ID3D11DeviceChild* object, const char* name);

// Releases a COM object and clears the pointer.
template <typename Interface>
void ReleaseAndClear(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}
