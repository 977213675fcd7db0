// Loading the Direct3D 9 layer library, the adapter's format enumeration and the choice of the
// presentation formats, and the process-wide record that holds the one Direct3D 9 device of the
// process. The back-end's free functions reach the device through the accessors, which return the
// stored pointer without adding a reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_api.h"
#include "platform/dynamic_library/os_dynamic_library.h"

// The library Direct3DCreate9 is looked up in, beside the program.
constexpr char kD3D9LibraryName[] = "libgame_d3d9.so";

struct D3D9FormatCombo {
  D3DFORMAT adapterFormat;
  D3DFORMAT backBufferFormat;
  bool windowed;
  uint32_t presentationIntervals;
  std::vector<D3DFORMAT> depthFormats;  // never empty
  std::vector<uint32_t> sampleCounts;   // ascending, the first is 0
};

struct D3D9FormatEnumeration {
  std::vector<D3D9FormatCombo> combos;
  D3DFORMAT defaultDisplayFormat = D3DFMT_X8R8G8B8;
};

struct D3D9Globals {
  OsLibraryHandle module;
  IDirect3D9* direct3d;
  IDirect3DDevice9* device;
  D3DDEVTYPE deviceType;
  uint32_t adapter;
  HWND deviceWindow;
  D3DPRESENT_PARAMETERS presentParams;
  D3DDISPLAYMODE desktopMode;
  bool windowed;
  bool offScreen;
  bool depthBound;
  D3DFORMAT depthFormat;
  D3D9FormatEnumeration* enumeration;
};
D3D9Globals& GetD3D9Globals();

IDirect3DDevice9* GetD3D9Device();
IDirect3D9* GetDirect3D9();
const D3D9FormatEnumeration* GetD3D9FormatEnumeration();
D3DFORMAT GetDefaultDisplayFormat();

// The absolute path the layer is loaded from; empty: the program's folder and kD3D9LibraryName.
void SetD3D9LibraryPath(const std::string& path);
std::string GetD3D9LibraryPath();

bool LoadDirect3D9(D3DDEVTYPE deviceType);
void UnloadDirect3D9();
bool EnumerateFormatCombos(IDirect3D9* direct3d);
void ChoosePresentationFormats(const D3D9FormatEnumeration* enumeration, int32_t width, int32_t height,
                               D3DFORMAT displayFormat, bool windowed, int32_t vsyncCount, int32_t antialiasing,
                               D3DPRESENT_PARAMETERS* presentParams);

// The text of a Direct3D result. Codes outside the table are formatted into a buffer of the calling
// thread, valid until its next call.
const char* D3D9ResultText(HRESULT result);
// Bits per pixel; an unlisted format is reported and counts as 32.
int32_t D3D9FormatBits(D3DFORMAT format);
int32_t D3D9StencilBits(D3DFORMAT format);
// 0 and 1: none; 2 to 16: that many samples; any other count is reported and gives none.
D3DMULTISAMPLE_TYPE SampleCountToMultisampleType(int32_t count);

// Releases a COM object and clears the pointer.
template <typename Interface>
void ReleaseD3D9Object(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}
