// What a test (or a tool) sets and reads of the in-memory Direct3D 9 layer: the adapters with their
// identifiers, desktop modes, mode lists and capabilities, the answers of the device-type, format,
// depth-match and multisample checks, injected failures, and what it records: the call log with
// arguments, counters, live objects per pool, the bytes of surfaces and texture levels, the stored
// render and sampler states, and the count of overlapping entries from two threads into a device
// made without D3DCREATE_MULTITHREADED. The layer exports one control object under
// kD3D9LayerControlExport.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_api.h"

constexpr char kD3D9LayerControlExport[] = "D3D9LayerGetControl";
constexpr int32_t kD3D9LayerMaxAdapters = 4;

struct D3D9LayerAdapter {
  D3DADAPTER_IDENTIFIER9 identifier;
  D3DDISPLAYMODE desktop;
  HMONITOR monitor;
};

// The arguments and result of the last IDirect3D9::CreateDevice or IDirect3DDevice9::Reset.
struct D3D9LayerCreateRecord {
  int32_t calls;
  uint32_t adapter;
  D3DDEVTYPE type;
  uint32_t behaviorFlags;
  D3DPRESENT_PARAMETERS parameters;
  HRESULT result;
};

// What the device did between two presents: draws accepted and refused, clears and surface copies
// (StretchRect, GetRenderTargetData); frame is the number of the present that closed them, from 1.
struct D3D9LayerFrameCounts {
  int32_t frame;
  int32_t draws;
  int32_t rejected;
  int32_t clears;
  int32_t copies;
};

// Receives every accepted present of the device's back buffer as RGBA rows, top row first.
using D3D9LayerPresenter = void (*)(HWND window, const uint8_t* rgba, uint32_t width, uint32_t height);

// When set to N (from 1), the process's layer loses its device at the Nth present: that present
// answers D3DERR_DEVICELOST, the next cooperative-level test D3DERR_DEVICELOST and the one after it
// D3DERR_DEVICENOTRESET.
constexpr char kD3D9LayerLoseAtPresentVariable[] = "ENGINE_D3D9_LOSE_AT_PRESENT";

class D3D9LayerControl {
 public:
  // Back to the default configuration: one adapter with an X8R8G8B8 desktop of 1920x1080, modes
  // 640x480 to 1920x1080 in X8R8G8B8 and R5G6B5, capabilities of a shader-model-3 adapter, every
  // device type, format and depth match accepted but the vendor formats (DF16, INTZ, NULL, RESZ,
  // ATOC), 2, 4 and 8 samples; the log, counters and records cleared.
  virtual void Reset() = 0;
  virtual void SetAdapters(const D3D9LayerAdapter* adapters, int32_t count) = 0;
  virtual void SetModes(uint32_t adapter, D3DFORMAT format, const D3DDISPLAYMODE* modes, int32_t count) = 0;
  // The capability record every adapter reports (the adapter ordinal and type are filled in).
  virtual D3DCAPS9& EditCaps() = 0;
  virtual void SetDeviceType(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool windowed, bool accepted) = 0;
  // The answer of CheckDeviceFormat for the format with the usage and resource type.
  virtual void SetFormatSupport(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type, bool supported) = 0;
  virtual void SetDepthStencilMatch(D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat, bool accepted) = 0;
  // Bit n: D3DMULTISAMPLE_TYPE n is accepted for the format (windowed or not alike).
  virtual void SetMultiSampleTypes(D3DFORMAT format, uint32_t typeMask) = 0;
  virtual void SetTimestampQueries(bool supported) = 0;
  // The next count CreateDevice calls fail with result.
  virtual void FailCreateDevice(int32_t count, HRESULT result) = 0;
  // The next count Reset calls fail with result.
  virtual void FailReset(int32_t count, HRESULT result) = 0;
  // The next count resource creations fail with D3DERR_OUTOFVIDEOMEMORY.
  virtual void FailCreations(int32_t count) = 0;
  // Direct3DCreate9 answers null.
  virtual void FailDirect3DCreate(bool fail) = 0;
  // The next count IDirect3DDevice9::Present calls answer result (and show nothing).
  virtual void FailPresents(int32_t count, HRESULT result) = 0;
  // TestCooperativeLevel answers these in turn, then D3D_OK.
  virtual void SetCooperativeLevels(const HRESULT* answers, int32_t count) = 0;
  // An issued event query answers S_FALSE to this many GetData calls before it signals (0: at once).
  virtual void SetQuerySignalPolls(int32_t polls) = 0;
  // Every accepted present from now on also goes to the presenter (null: none); Reset keeps it.
  virtual void SetPresenter(D3D9LayerPresenter presenter) = 0;

  virtual void ClearLog() = 0;
  virtual int32_t GetLogSize() = 0;
  // "Name(arguments)"; objects appear as kind#id.
  virtual const char* GetLogEntry(int32_t index) = 0;
  virtual int32_t CountCalls(const char* name) = 0;
  // Entries that begin with prefix (a call name and the start of its arguments).
  virtual int32_t CountEntries(const char* prefix) = 0;
  // The first entry at or after from that begins with prefix; -1 when none.
  virtual int32_t FindEntry(const char* prefix, int32_t from) = 0;
  virtual int32_t GetLiveObjects() = 0;
  // Draws accepted and refused since the last Reset or ClearLog.
  virtual int32_t GetAcceptedDraws() = 0;
  virtual int32_t GetRejectedDraws() = 0;
  virtual int32_t GetLiveResources(D3DPOOL pool) = 0;
  virtual int32_t GetConcurrentEntries() = 0;
  // IDirect3DDevice9::Present calls since the last Reset, and the counts of the last one's frame
  // (false before the first present).
  virtual int32_t GetPresents() = 0;
  virtual bool GetLastFrameCounts(D3D9LayerFrameCounts* counts) = 0;
  virtual const D3D9LayerCreateRecord& GetLastCreate() = 0;
  virtual const D3D9LayerCreateRecord& GetLastReset() = 0;
  virtual int32_t GetObjectId(IUnknown* object) = 0;
  // The bytes of a surface (or of the texture level it belongs to).
  virtual bool GetSurfaceBytes(IDirect3DSurface9* surface, const uint8_t** data, uint32_t* pitch) = 0;
  // The bytes of a texture level: face for cube textures, whole volume for volume textures.
  virtual bool GetTextureBytes(IDirect3DBaseTexture9* texture, uint32_t face, uint32_t level, const uint8_t** data,
                               uint64_t* size, uint32_t* pitch) = 0;
  // The stored state of the device (false for a state or sampler the device refuses).
  virtual bool GetStoredRenderState(IDirect3DDevice9* device, uint32_t state, uint32_t* value) = 0;

 protected:
  ~D3D9LayerControl() = default;
};

using D3D9LayerGetControlFunction = D3D9LayerControl* (*)();
