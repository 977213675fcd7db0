// Viewports and scissor rectangles with the vertical flip for back-buffer targets, the two stereo
// modes' eye viewports and rectangles, and the end of the frame: the present, the frame ring and
// the limit on frames queued ahead, kept with event queries.
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/device/antialiasing_budget.h"
#include "platform/d3d11/d3d11_layer_control.h"

namespace {

// At this interval, the 2000 polls of kFinishPolls add up to at least about two seconds of
// sleeping before FinishGpuWork gives up.
constexpr double kLatencyPollSeconds = 0.001;
// A finish of the GPU's work waits for its event query at most this many polls.
constexpr int32_t kFinishPolls = 2000;

// Polls the query until it stops answering "not yet", sleeping between polls, at most polls times.
void WaitForQuery(ID3D11DeviceContext* context, ID3D11Query* query, int32_t polls) {
  // Only S_FALSE means "not ready"; an error such as a removed device also ends the loop. The
  // flags of 0 allow GetData to flush, so a query ended without an explicit Flush still reaches
  // the GPU. The caller is not told whether the query finished or the polls ran out.
  for (int32_t poll = 0; poll < polls && context->GetData(query, nullptr, 0, 0) == S_FALSE; ++poll) {
    SleepSeconds(kLatencyPollSeconds);
  }
}

bool SameCounts(const D3D11LayerDrawCounters& a, const D3D11LayerDrawCounters& b) {
  return a.draws == b.draws && a.rejectedDraws == b.rejectedDraws && a.clears == b.clears && a.copies == b.copies &&
         a.hazards == b.hazards;
}

// Top-left origin on back-buffer targets (and on display outputs, by the monitor's height).
RectInt FlipForActiveTarget(D3D11RenderDevice& device, const RectInt& rect) {
  RectInt flipped = rect;
  RenderSurface* surface = nullptr;
  device.GetActiveColorSurface(&surface, 0);
  // Offscreen targets keep the rectangle as given. The answer depends on the target bound at this
  // moment, so a viewport or scissor set before a target change is not flipped anew by itself.
  if (surface == nullptr || surface->backBuffer == 0) return flipped;
  int32_t height = surface->height;
  if (device.activeDisplay != 0) {
    const MonitorRecord* monitor = GetMonitorInfoByIndex(device.activeDisplay);
    if (monitor != nullptr) height = monitor->height;
  }
  FlipRectVertically(flipped, height);
  return flipped;
}

}  // namespace

// Takes device coordinates and leaves the stored viewport alone, so callers can bind a temporary
// or per-eye rectangle without changing what GetViewport reports.
void D3D11RenderDevice::BindViewport(const RectInt& rect) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr) return;
  const D3D11_VIEWPORT viewport{static_cast<float>(rect.x),     static_cast<float>(rect.y),
                                static_cast<float>(rect.width), static_cast<float>(rect.height),
                                0.0f,                           D3D11RenderDevice::kFarDepth};
  context->RSSetViewports(1, &viewport);
}

void D3D11RenderDevice::BindScissor(const RectInt& rect) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr) return;
  // D3D11_RECT holds edges, not sizes: x 10 with width 100 becomes left 10 and right 110.
  const D3D11_RECT scissor{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  context->RSSetScissorRects(1, &scissor);
}

// Keeps both forms: the unflipped one for GetViewport, and the flipped one for ApplyStereoMode to
// bind again on leaving mode 1. While mode 1 is on, the eye viewport stays bound and the new
// rectangle is only recorded.
void D3D11RenderDevice::SetViewport(const RectInt& rect) {
  viewport = rect;
  deviceViewport = FlipForActiveTarget(*this, rect);
  if (stereoMode != 1) BindViewport(deviceViewport);
}

RectInt* D3D11RenderDevice::GetViewport(RectInt* out) {
  if (out != nullptr) *out = viewport;
  return out;
}

void D3D11RenderDevice::SetScissorRect(const RectInt& rect) {
  scissorEnabled = true;
  states.SetScissorEnabled(true);
  // Stored before the flip, so GetScissorRect returns what the caller passed in.
  scissorRect = rect;
  BindScissor(FlipForActiveTarget(*this, rect));
}

void D3D11RenderDevice::DisableScissor() {
  scissorEnabled = false;
  states.SetScissorEnabled(false);
}

bool D3D11RenderDevice::IsScissorEnabled() { return scissorEnabled; }

RectInt* D3D11RenderDevice::GetScissorRect(RectInt* out) {
  if (out != nullptr) *out = scissorRect;
  return out;
}

// Entering or reapplying mode 1 binds the first eye's viewport. Leaving it restores the ordinary
// viewport and sets currentEye to 2, which matches neither eye index. The later branches test the
// old mode, so stereoMode has to be assigned last.
void D3D11RenderDevice::ApplyStereoMode(int32_t mode) {
  if (mode == 1) {
    BindViewport(eyeViewports[0]);
    currentEye = 0;
  } else if (stereoMode == 1) {
    BindViewport(deviceViewport);
    currentEye = 2;
  } else if (stereoMode == 2) {
    currentEye = 0;
  }
  stereoMode = mode;
}

void D3D11RenderDevice::SetStereoEnabled(bool enable) {
  const int32_t mode = enable ? 1 : 0;
  // The check matters because reapplying mode 1 would rebind the first eye and reset currentEye in
  // the middle of a frame.
  if (mode != stereoMode) ApplyStereoMode(mode);
}

void D3D11RenderDevice::SetStereoEyeViewport(int32_t eye, const RectInt& rect) {
  if (eye < 0 || eye > 1) return;
  eyeViewports[eye] = rect;
  // Reapplies the current mode so that a new rectangle takes effect; in mode 1 this returns to eye
  // 0 even when eye 1 was the one changed.
  if (stereoMode != 0) ApplyStereoMode(stereoMode);
}

RectInt* D3D11RenderDevice::GetStereoEyeViewport(RectInt* out, int32_t eye) {
  if (out != nullptr) *out = eye >= 0 && eye <= 1 ? eyeViewports[eye] : RectInt{0, 0, 0, 0};
  return out;
}

// Reads two rectangles from the array. They are bound as given, without the flip of
// SetScissorRect, and scissorRect keeps its earlier value. A currentEye of 0 or 2 selects the
// first rectangle.
void D3D11RenderDevice::SetStereoEyeScissorRects(const RectInt* rects) {
  if (rects == nullptr) return;
  scissorEnabled = true;
  states.SetScissorEnabled(true);
  eyeScissorRects[0] = rects[0];
  eyeScissorRects[1] = rects[1];
  BindScissor(eyeScissorRects[currentEye == 1 ? 1 : 0]);
}

void D3D11RenderDevice::Flush() {
  if (ID3D11DeviceContext* context = GetD3D11ImmediateContext()) context->Flush();
}

// Waits for an event query placed behind all work submitted so far. The wait is bounded and
// reports nothing, so a return does not prove that the GPU is idle.
void D3D11RenderDevice::FinishGpuWork() {
  ID3D11Device* device = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (device == nullptr || context == nullptr) return;
  context->Flush();
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  ID3D11Query* query = nullptr;
  if (!Succeeded(device->CreateQuery(&desc, &query)) || query == nullptr) return;
  // Event queries have no Begin; End alone marks the point in the command stream that the query
  // signals.
  context->End(query);
  WaitForQuery(context, query, kFinishPolls);
  query->Release();
}

// The leading :: picks the free function; the plain name would find this member instead.
void D3D11RenderDevice::OpenDisplayOutput(int32_t display) { ::OpenDisplayOutput(displayOutputs, *this, display); }

void D3D11RenderDevice::SetActiveDisplay(int32_t display) {
  // Set before any target is bound, because FlipForActiveTarget reads it to choose the height.
  // Display 0 stands for the main window's back buffer.
  activeDisplay = display;
  if (display == 0) {
    BindBackBufferOfView(*this, 0);
    return;
  }
  ActivateDisplayOutput(displayOutputs, *this, display);
}

// Copies each view's render surface into its window surface, then presents. Without intermediate
// surfaces the two are the same and the loop has nothing to do. The mask is only tested for null,
// and a null mask skips the copies.
void D3D11RenderDevice::PresentFrame(const int32_t* mask) {
  D3D11Globals& globals = GetD3D11Globals();
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  for (int32_t d = 0; d < globals.viewCount && context != nullptr && mask != nullptr; ++d) {
    D3D11ColorSurface* source = &surfaces.renderSurfaces[d];
    D3D11ColorSurface* destination = globals.useIntermediate ? &surfaces.windowSurfaces[d] : source;
    if (source == destination || source->texture == nullptr || destination->texture == nullptr) continue;
    if (source->samples > 1) {
      // A resolve cannot scale. With equal sizes it writes straight into the window surface and
      // the view is done; otherwise it goes to resolveSurface, which the quad below then samples
      // and stretches.
      D3D11ColorSurface* resolve = globals.sizeDiffers ? &surfaces.resolveSurface : destination;
      if (resolve->texture == nullptr) continue;
      D3D11_TEXTURE2D_DESC desc{};
      static_cast<ID3D11Texture2D*>(source->texture)->GetDesc(&desc);
      // Resolving directly, view d goes to subresource d of the destination; the separate resolve
      // surface uses subresource 0.
      context->ResolveSubresource(resolve->texture, resolve == destination ? static_cast<uint32_t>(d) : 0u,
                                  source->texture, 0, desc.Format);
      source = resolve;
      if (resolve == destination) continue;
    }
    if (source->shaderView == nullptr) continue;
    // The picture goes into the display manager's rectangle of the window; bars around it are black.
    DisplayManager* display = GetDisplayManager();
    LetterboxViewport picture = {0, 0, destination->width, destination->height, 1.0f, 1.0f};
    if (display != nullptr) picture = display->GetPictureViewport();
    if (picture.width <= 0 || picture.height <= 0) {
      picture = {0, 0, destination->width, destination->height, 1.0f, 1.0f};
    }
    // Clearing is needed only when the picture leaves part of the destination uncovered: a
    // 1440x1080 picture at x 240 in a 1920x1080 window leaves a 240-pixel bar on each side.
    if (picture.x != 0 || picture.y != 0 || picture.width != destination->width ||
        picture.height != destination->height) {
      const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int32_t i = 0; i < destination->targetViewCount; ++i) {
        if (destination->targetViews[i].view != nullptr) {
          context->ClearRenderTargetView(destination->targetViews[i].view, black);
        }
      }
    }
    RectInt savedViewport{};
    GetViewport(&savedViewport);
    RenderSurface* colors[1] = {destination};
    D3D11BindRenderTargets(1, colors, nullptr, 0, -1, 0, resources, true, GetSRGBWrite());
    // Bound directly so that the picture's rectangle skips the flip and does not replace the
    // engine's viewport.
    BindViewport(RectInt{picture.x, picture.y, picture.width, picture.height});
    // Rows keep their order: the picture stands as the engine drew it.
    const float rect[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    DrawBlitQuad(rect, source->shaderView);
    // The back buffer is bound before the viewport is restored, because SetViewport computes its
    // flip from the active target.
    BindBackBufferOfView(*this, 0);
    SetViewport(savedViewport);
  }
  PresentFrameDefault();
}

void D3D11RenderDevice::PresentFrameDefault() {
  // The other display outputs are presented first, and also when there is no main swap chain.
  PresentD3D11DisplayOutputs(displayOutputs, *this);
  D3D11Globals& globals = GetD3D11Globals();
  const bool vr = IsVrPresenting();
  // In VR the interval is 0, so Present does not wait for the monitor's vertical sync; the latency
  // limit below is skipped as well.
  const int32_t syncInterval = vr ? 0 : globals.syncInterval;
  if (globals.swapChain == nullptr) return;
  // What the layer counted this frame, logged when it differs from the frame logged last.
  if (D3D11LayerControl* control = FindLayerControl()) {
    const D3D11LayerDrawCounters counts = control->GetDrawCounters();
    if (!layerCountsLogged || !SameCounts(counts, lastLayerCounts)) {
      LogFormatted("Direct3D 11 layer: frame %d: %d draws (%d rejected), %d clears, %d copies, %d hazards\n",
                   control->GetPresentedFrames() + 1, counts.draws, counts.rejectedDraws, counts.clears,
                   counts.copies, counts.hazards);
      // Each refusal's reason (the first few), so that a refused draw can be traced from the log.
      for (int32_t i = 0; i < counts.rejectedDraws && i < 4; ++i) {
        LogFormatted("Direct3D 11 layer: refused: %s\n", control->GetRejectedDraw(i));
      }
      lastLayerCounts = counts;
      layerCountsLogged = true;
    }
  }
  // A negative interval is clamped, because cast to unsigned, -1 would become 4294967295, far
  // beyond the 4 that Present accepts.
  globals.swapChain->Present(static_cast<uint32_t>(syncInterval < 0 ? 0 : syncInterval), 0);
  // A ring of 3 runs 0, 1, 2, 0. A size of 0 or less counts as 1, which avoids a division by zero
  // and keeps the index at 0.
  frameIndex = (frameIndex + 1) % (frameRingSize > 0 ? frameRingSize : 1);
  if (!vr) LimitFrameLatency();
}

// Adds one event query per presented frame, then waits on the oldest until no more than
// maxQueuedFrames remain. With a limit of 2, the third query makes the CPU wait for the first;
// with 0 it waits for the frame just presented. A negative limit turns this off.
void D3D11RenderDevice::LimitFrameLatency() {
  if (maxQueuedFrames < 0) return;
  ID3D11Device* device = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (device == nullptr || context == nullptr) return;
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  ID3D11Query* query = nullptr;
  if (Succeeded(device->CreateQuery(&desc, &query)) && query != nullptr) {
    context->End(query);
    // The list takes over the reference; if it cannot grow, the query is released and this frame
    // goes uncounted.
    if (pendingFrameQueries.PushBack(query) == nullptr) query->Release();
  }
  while (pendingFrameQueries.size > 0 && pendingFrameQueries.size > static_cast<size_t>(maxQueuedFrames)) {
    ID3D11Query* oldest = pendingFrameQueries.data[0];
    WaitForQuery(context, oldest, kLatencyPolls);
    // Dropped whether it answered or the polls ran out, so a stalled GPU delays the loop but
    // cannot hold it forever.
    oldest->Release();
    // Shifting down keeps the oldest query at index 0, where the next wait looks for it.
    for (size_t i = 1; i < pendingFrameQueries.size; ++i) pendingFrameQueries.data[i - 1] = pendingFrameQueries.data[i];
    --pendingFrameQueries.size;
  }
}

void D3D11RenderDevice::ClearPendingFrameQueries() {
  // Releases without waiting for the GPU. This has to precede FreeStorage, since the list holds
  // the pointers that own these references.
  for (ID3D11Query* query : pendingFrameQueries) query->Release();
  pendingFrameQueries.FreeStorage();
}
