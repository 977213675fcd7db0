// What the device, immediate-drawing, lightmap and display rows of the script bindings reach: the
// current render device (nothing happens without one), the matrix stack the block keeps for scripts,
// the active scene's lightmap mode and the display manager's pending requests.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/matrix44.h"

// The device's primitive kind of a script's drawing mode (4 triangles, 5 strip, 7 quads, 1 lines);
// -1 for any other mode.
int32_t ImmediatePrimitiveOfMode(int32_t mode);
void BeginScriptPrimitive(int32_t mode);
void EndScriptPrimitive();
void AddScriptVertex(float x, float y, float z);
void SetScriptVertexColor(const FloatColor& color);
void SetScriptTexCoord(int32_t unit, float x, float y, float z);
// The device's world, view and projection matrices pushed onto the block's stacks, and popped back
// onto the device: projection first, then view, then world. A pop of an empty stack does nothing.
void PushScriptMatrices();
void PopScriptMatrices();
void SetScriptViewMatrix(const Matrix44& matrix);
void SetScriptWorldMatrix(const Matrix44& matrix);
void SetScriptProjectionMatrix(const Matrix44& matrix);
Matrix44 GetScriptModelViewMatrix();
// The active scene's lightmap mode (1 without a scene holder); the setter takes 0 to 2.
int32_t GetScriptLightmapMode();
void SetScriptLightmapMode(int32_t mode);
// The full-screen switch compared with the pending request (the current state while none is
// pending): only a change is stored as a new request.
void SetScriptFullScreen(bool fullScreen);
void RequestScriptResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
bool IsScriptFullScreen();
int32_t GetScriptScreenWidth();
int32_t GetScriptScreenHeight();
