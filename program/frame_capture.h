// What the command line asks of single frames: a picture of the back buffer read back through the
// device after frame N is rendered (before it is presented), the depth of a shadow map frame N
// draws with its light's matrices, and a resolution request at frame N.
// Tests and the documentation's picture use them; nothing else of a frame changes.
#pragma once

#include <cstdint>

struct ShadowMapCapture;

constexpr const char* kCaptureFrameOption = "capture-frame";            // N PATH
constexpr const char* kCaptureSplashFrameOption = "capture-splash-frame";  // N PATH
constexpr const char* kResolutionAtFrameOption = "resolution-at-frame";  // N WIDTH HEIGHT
constexpr const char* kCaptureShadowMapOption = "capture-shadow-map";   // N PATH

// Reads the options; a malformed one is reported and ignored.
void ReadFrameRequestOptions();
// Frame is the 1-based number of the frame being rendered. The resolution request goes to the
// display manager, which applies it at the end of the frame.
void RequestResolutionIfAsked(uint64_t frame);
// Reads the back buffer of the main device and writes it as a binary PPM (top row first); and the
// shadow map armed for the frame, when one was drawn.
void CaptureFrameIfAsked(uint64_t frame);
// Before the screen cameras of frame N render: arms the read-back of the first shadow map they draw.
void ArmShadowMapCaptureIfAsked(uint64_t frame);
// Writes a captured shadow map: its depths (0..1) as a binary 16-bit PGM, the light's up at the top
// (row 0 holds clip y = 1 of the views in the top row of tiles), and beside it (path + ".txt") the
// map's size, the light type and per view its tile (x from the left, y from the top, width, height)
// and the light's view and projection matrices (column-major).
bool WriteShadowMapCapture(const char* path, const ShadowMapCapture& capture);
// The same for the 1-based number of a splash-screen frame, before it is presented.
void CaptureSplashFrameIfAsked(uint64_t frame);
// Writes width x height RGBA pixels, bottom row first as the device reads them, as a binary PPM.
bool WriteBottomUpPixelsAsPpm(const char* path, const uint32_t* pixels, int32_t width, int32_t height);
