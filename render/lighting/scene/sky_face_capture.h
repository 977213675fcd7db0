// The six faces of the sky around the origin, drawn one after the other into a small pooled target
// and read back: what the ambient harmonics and the GI runtime's sky cube are both made from. Main
// thread (it draws on the current device).
#pragma once

#include <cstdint>

class Material;
struct ImageView;

// What the visitor is told about the face images.
struct SkyFaceCaptureInfo {
  // Texels are four floats A, R, G, B (format 6), else four bytes A, R, G, B (format 5).
  bool floatImages;
  // The values are sRGB-encoded (an sRGB target or a gamma project): decode them.
  bool decode;
};
// Called once per face in the order +X, -X, +Y, -Y, +Z, -Z with the face's image, its first row the
// top of the face as seen from the centre.
using SkyFaceVisitor = void (*)(void* context, const ImageView& image, int32_t face, const SkyFaceCaptureInfo& info);

// A six-pass sky draws pass kSkyPassOrder[face] into each face, any other sky its whole material.
// False, nothing visited, when the device cannot render now, the size is below 2 or no target or
// image memory is available. The device's state and matrices are restored afterwards.
bool CaptureSkyFaces(Material& skyMaterial, int32_t faceSize, SkyFaceVisitor visit, void* context,
                     SkyFaceCaptureInfo* usedInfo);
