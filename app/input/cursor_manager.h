// Cursors from textures: hardware cursors made from a texture's image, or software cursors that
// only reference the texture for the renderer to draw at the mouse position. Made cursors are kept
// per texture (at most 500) and the active one is shown whenever the window asks. The manager is
// created by the first cursor operation and lives until DestroyCursorManager. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/object.h"
#include "platform/cursor/os_cursor.h"
#include "graphics/pixel_formats/image_view.h"

constexpr uint32_t kCursorCacheLimit = 500;
// Hotspots this close are the same hotspot.
constexpr float kCursorHotspotTolerance = 0.00001f;
// The window messages the manager answers.
constexpr uint32_t kCursorMessageSetCursor = 0x20;
constexpr uint32_t kCursorMessageMouseMove = 0x200;

enum CursorMode : int32_t {
  kCursorModeAuto = 0,      // a hardware cursor
  kCursorModeSoftware = 1,  // drawn by the renderer
};

struct CursorRecord {
  OsCursorHandle handle = 0;    // 0 for a software cursor (or one that could not be made)
  GlobalObjectId texture = 0;   // the texture of a software cursor
  float hotspotX = 0.0f;
  float hotspotY = 0.0f;
};

// Where cursors are made and shown: the platform cursor layer unless a test installs its own.
struct CursorBackend {
  OsCursorHandle (*create)(const uint32_t* rgba, int32_t width, int32_t height, int32_t hotspotX, int32_t hotspotY);
  void (*destroy)(OsCursorHandle cursor);
  OsCursorHandle (*systemArrow)();
  void (*show)(OsCursorHandle cursor);
  void (*cursorSize)(int32_t& width, int32_t& height);
};
// Tests replace the cursor back-end here; `game` uses the platform's cursors.
void SetCursorBackend(const CursorBackend* backend);

// What the manager needs of textures and the display manager. Absent: a texture's id is its object
// id, it has no image (so no hardware cursor can be made from it), objects resolve through the
// object table, and the cursor counts as shown.
struct CursorTextureServices {
  int32_t (*textureId)(Object* texture);
  // The level-0 image's size; false when the texture has no image data.
  bool (*imageSize)(Object* texture, int32_t& width, int32_t& height);
  // Converts the level-0 image into destination (RGBA, resampled to its size).
  bool (*blitLevel0)(Object* texture, ImageView& destination);
  Object* (*resolve)(GlobalObjectId id);
  bool (*isCursorShown)();
};
void SetCursorTextureServices(const CursorTextureServices* services);

// A cursor from width x height RGBA pixels (rows in image order); the hotspot is truncated toward
// zero. 0 on failure.
OsCursorHandle CreateCursorFromPixels(const uint32_t* pixels, int32_t width, int32_t height, float hotspotX,
                                      float hotspotY);
CursorRecord MakeCursorRecord(Object* texture, float hotspotX, float hotspotY, int32_t mode);
// The script-visible operation: no texture returns to the default cursor.
void SetCursorImage(Object* texture, float hotspotX, float hotspotY, int32_t mode);
// No texture: the system arrow, keeping the previous hotspot.
void SetDefaultCursor(Object* texture, float hotspotX, float hotspotY);
void ApplyActiveCursor();
// True only for a set-cursor message while the cursor is shown; mouse moves re-apply the cursor too.
// Entry point for a window procedure's set-cursor message, which X11 never sends; nothing in game calls it otherwise.
bool HandleCursorMessage(uint32_t message);
// The active software cursor's texture; null for hardware cursors.
Object* GetSoftwareCursorTexture();
void GetCursorHotspot(float& x, float& y);
// Destroys every cursor made and the manager; a later operation starts a new, empty one.
void DestroyCursorManager();
// The number of cached cursors (0 without a manager).
// Entry point for tests' checks: how many cursors are cached; game has no reader.
uint32_t GetCursorCacheCount();
