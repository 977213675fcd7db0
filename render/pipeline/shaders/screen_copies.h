// Screen-copy passes: a pass of the screen-copy kind copies what the current camera has drawn so far
// into a pooled target and publishes it as a texture of the global values, so that later passes
// sample the screen behind them. An unnamed copy is made again at every use; a named one at most
// once per camera render, shared by every pass that names it. Draws recorded on job threads use
// copies prepared on the main thread (the target and its rectangle), and only the device copy runs
// in the draw.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/programs/shader_value_sheet.h"

class Camera;
class RenderSurface;
class RenderTarget;
class ShaderPass;
struct ShaderRenderState;

// Entry flags: the pass was unnamed; the copy has been made.
constexpr uint8_t kScreenCopyUnnamed = 1u << 0;
constexpr uint8_t kScreenCopyDone = 1u << 1;

struct alignas(16) ScreenCopyEntry {
  ShaderValueSheet values;
  int32_t texture;
  int32_t rect[4];  // x, y, width, height, clipped to the texture
  // The surface the device copies into (the target's colour surface), beside its texture id.
  RenderSurface* surface;
  // Draws on several job threads may reach one named entry: the copy is claimed by a test-and-set
  // of kScreenCopyDone, so exactly one of them copies.
  std::atomic<uint8_t> flags;

  // Null when memory runs out (reported).
  static ScreenCopyEntry* Construct(MemoryTag memoryTag);
};

struct ScreenCopyMapItem {
  int32_t name;
  ScreenCopyEntry* entry;
};

// One per camera render: the prepared copies in ascending name order.
struct ScreenCopyMap {
  MemoryTag memoryTag;
  DynamicArray<ScreenCopyMapItem> entries;

  void Construct(MemoryTag tag);
  // Frees every entry with the map's tag.
  void Destroy();
  ScreenCopyEntry* Find(int32_t name) const;
  // False (reported, nothing stored) when memory runs out.
  bool Insert(int32_t name, ScreenCopyEntry* entry);
};

// The name unnamed copies are published under.
int32_t GetDefaultScreenCopyName();

// The target of a copy of what the camera drew (null when the pool gives none). alreadyCopied is set
// when a named copy exists from earlier in the camera's render.
RenderTarget* GrabScreenToTexture(Camera& camera, int32_t name, bool unnamed, bool copyNow, bool* alreadyCopied);
void ApplyScreenCopy(int32_t name, ShaderRenderState* globalState);
void ApplyPreparedScreenCopy(int32_t name, ShaderRenderState* globalState, ScreenCopyMap* screenCopyMap);
// Main thread, before the draws of the pass are recorded: false when no copy could be prepared.
bool PrepareScreenCopy(ScreenCopyMap* screenCopyMap, ShaderPass* pass, Camera& camera);
// The end of a camera's render: every copy target goes back to the pool.
void ReleaseScreenCopies();
// Shutdown, while the pool is torn down: the copies are forgotten without being released.
void ResetScreenCopies();
// How many named copies the camera's render holds (tests and statistics).
// Entry point for tests' checks: the named screen copies; game has no reader.
int32_t GetNamedScreenCopyCount();

// Installs the two application functions as the passes' screen-copy hooks.
void InstallScreenCopyHooks();
