// What the device, immediate-drawing, lightmap and display rows of the script bindings reach: the
// current render device (nothing happens without one), the matrix stack the block keeps for scripts,
// the active scene's lightmap mode and the display manager's pending requests.
#pragma once

#include <cstdint>

#include "app/window/display_manager.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/matrix44.h"

class Object;

// The device's primitive kind of a script's drawing mode (4 triangles, 5 strip, 7 quads, 1 lines);
// -1 for any other mode.
int32_t ImmediatePrimitiveOfMode(int32_t mode);
void BeginScriptPrimitive(int32_t mode);
void EndScriptPrimitive();
void AddScriptVertex(float x, float y, float z);
void SetScriptVertexColor(const FloatColor& color);
void SetScriptTexCoord(int32_t unit, float x, float y, float z);
// The device's world, view and projection matrices (and on a stereo device each eye's projection,
// view and combined matrices) pushed onto the block's stacks, and popped back onto the device:
// projection first, then view, then world. A pop of an empty stack does nothing.
void PushScriptMatrices();
void PopScriptMatrices();
void SetScriptViewMatrix(const Matrix44& matrix);
void SetScriptWorldMatrix(const Matrix44& matrix);
// Set, then the device's combined view-projection follows.
void SetScriptProjectionMatrix(const Matrix44& matrix);
Matrix44 GetScriptModelViewMatrix();
// The orthographic matrices of a pixel rectangle with an identity view; a stereo device gets the
// rectangle's projection and an identity view for each eye too.
void LoadScriptPixelRect(const FloatRect& rect);
// LoadScriptPixelRect over the whole window, or over the current camera's pixel rectangle (nothing
// without a current camera).
void LoadScriptScreenPixelMatrix();
void LoadScriptCameraPixelMatrix();
// The identity view, for each eye too (whose combined matrix follows).
void LoadScriptIdentityView();
// The matrix converted as the device's hardware takes it; flipped when drawn into a texture unless
// the device draws targets the right way up.
Matrix44 GetScriptDeviceProjectionMatrix(const Matrix44& matrix, bool renderIntoTexture);
// The device resets its state; the matrices are kept across it.
void ResetScriptDeviceState();
// The active scene's lightmap mode (1 without a scene holder); the setter takes 0 to 2.
int32_t GetScriptLightmapMode();
void SetScriptLightmapMode(int32_t mode);
// The active lighting's probe set (its lighting data asset), or null.
Object* GetScriptLightingData();
// The active lighting's settings back at their defaults, then activated again.
void ResetScriptLightmapSettings();
// The full-screen switch compared with the pending request (the current state while none is
// pending): only a change is stored as a new request.
void SetScriptFullScreen(bool fullScreen);
void RequestScriptResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
bool IsScriptFullScreen();
int32_t GetScriptScreenWidth();
int32_t GetScriptScreenHeight();
// Zeros without a display manager.
ResolutionRecord GetScriptCurrentResolution();
int32_t GetScriptPendingRefreshRate();
bool GetScriptDisplayOption(uint32_t bit);
void SetScriptDisplayOption(uint32_t bit, bool value);
int32_t GetScriptSleepTimeout();
void SetScriptSleepTimeout(int32_t value);
int32_t GetScriptDisplayWord();
void SetScriptDisplayWord(int32_t value);
