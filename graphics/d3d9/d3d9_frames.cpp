// The Direct3D 9 frame: the scene around it (and around draws made between frames), the present of the outputs and the main back buffer
// (stretched from the off-screen surface first when the frame renders off screen), loss seen at
// the present, the frame-latency wait on event queries, and the layer's counts of the frame.
#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "graphics/d3d9/d3d9_display_outputs.h"
#include "graphics/d3d9/d3d9_render_device.h"

namespace {

// At most this many polls of the oldest query, one millisecond apart: about a second for a query
// that never signals.
constexpr int32_t kMaxQueryPolls = 1000;

}  // namespace

void D3D9RenderDevice::BeginFrame() {
  inFrame = true;
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || IsDeviceLost() || inScene) return;
  if (Succeeded(native->BeginScene())) inScene = true;
}

void D3D9RenderDevice::EndFrame() {
  inFrame = false;
  if (!inScene) return;
  if (IDirect3DDevice9* native = GetD3D9Device()) native->EndScene();
  inScene = false;
}

void D3D9RenderDevice::OpenSceneForDraw() {
  if (inScene) return;
  IDirect3DDevice9* native = GetD3D9Device();
  if (native != nullptr && Succeeded(native->BeginScene())) inScene = true;
}

void D3D9RenderDevice::PresentFrameDefault() {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || IsDeviceLost()) return;
  PresentDisplayOutputs(this);
  BlitToWindowBackBuffer(this, 0, 0, windowColor.width, windowColor.height);
  // A scene a draw between frames opened is closed before the present, which takes none open.
  if (inScene && !inFrame) {
    native->EndScene();
    inScene = false;
  }
  const HRESULT result = native->Present(nullptr, nullptr, 0, nullptr);
  PaceFrames();
  LogLayerFrameCounts();
  if (result == D3DERR_DEVICELOST || result == D3DERR_DRIVERINTERNALERROR) {
    LogFormatted("Direct3D 9: the device was lost at a present (%s)\n", D3D9ResultText(result));
    SetDeviceLost(true);
  }
}

void D3D9RenderDevice::PaceFrames() {
  if (maxQueuedFrames < 0) return;
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr) return;
  IDirect3DQuery9* query = nullptr;
  if (Succeeded(native->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query != nullptr) {
    if (Succeeded(query->Issue(D3DISSUE_END)) && frameQueries.PushBack(query) != nullptr) {
      query = nullptr;
    }
    // A query that cannot be issued or kept leaves this frame unpaced.
    ReleaseD3D9Object(query);
  }
  while (frameQueries.size > 0 && frameQueries.size > static_cast<size_t>(maxQueuedFrames)) {
    IDirect3DQuery9* oldest = frameQueries.data[0];
    for (int32_t poll = 0; poll < kMaxQueryPolls; ++poll) {
      if (oldest->GetData(nullptr, 0, D3DGETDATA_FLUSH) != S_FALSE) break;
      SleepSeconds(0.001);
    }
    oldest->Release();
    memmove(frameQueries.data, frameQueries.data + 1, (frameQueries.size - 1) * sizeof(IDirect3DQuery9*));
    --frameQueries.size;
  }
}

void D3D9RenderDevice::ReleaseFrameQueries() {
  for (IDirect3DQuery9* query : frameQueries) query->Release();
  frameQueries.Clear();
}

void D3D9RenderDevice::LogLayerFrameCounts() {
  D3D9LayerFrameCounts counts{};
  if (layerControl == nullptr || !layerControl->GetLastFrameCounts(&counts)) return;
  const D3D9LayerFrameCounts& last = loggedLayerCounts;
  if (last.frame != 0 && counts.draws == last.draws && counts.rejected == last.rejected &&
      counts.clears == last.clears && counts.copies == last.copies) {
    return;
  }
  char line[160];
  FormatD3D9LayerFrameLine(counts, line, sizeof line);
  LogFormatted("%s\n", line);
  loggedLayerCounts = counts;
}

void FormatD3D9LayerFrameLine(const D3D9LayerFrameCounts& counts, char* line, size_t size) {
  snprintf(line, size, "Direct3D 9 layer: frame %d: %d draws (%d rejected), %d clears, %d copies", counts.frame,
           counts.draws, counts.rejected, counts.clears, counts.copies);
}

void BlitToWindowBackBuffer(D3D9RenderDevice* device, int32_t x, int32_t y, int32_t width, int32_t height) {
  IDirect3DDevice9* native = GetD3D9Device();
  if (native == nullptr || !GetD3D9Globals().offScreen || device->mainColor.surface == nullptr ||
      device->windowColor.surface == nullptr) {
    return;
  }
  IDirect3DSurface9* source = device->mainColor.surface;
  if (device->mainColor.samples > 1 && device->resolveColor.surface != nullptr) {
    native->StretchRect(device->mainColor.surface, nullptr, device->resolveColor.surface, nullptr, D3DTEXF_POINT);
    source = device->resolveColor.surface;
  }
  const RECT destination{x, y, x + width, y + height};
  native->StretchRect(source, nullptr, device->windowColor.surface, &destination, D3DTEXF_LINEAR);
}
