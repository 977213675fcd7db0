// The sky as the GI runtime takes it: a small cube of six faces (+X, -X, +Y, -Y, +Z, -Z) of
// faceSize x faceSize linear RGBA float texels, rows in order, filled from the scene's ambient
// settings: the rendered sky material, three ambient colours or one. Main thread (the skybox draws).
#pragma once

#include <cstdint>

class Material;
struct ImageView;

// Bytes of a cube of the face size.
constexpr uint32_t GiSkyCubeBytes(int32_t faceSize) {
  return static_cast<uint32_t>(faceSize) * static_cast<uint32_t>(faceSize) * 6u * 16u;
}

// One face image's texels (A, R, G, B: floats for format 6, bytes for format 5) into face face of
// the cube. With s = scale x intensity: decode on takes each colour channel c to the sRGB decode of
// c x s, decode off to the sRGB encode of c times s; alpha is 1.
void ConvertFloatFaceToSkyTexels(const ImageView& image, int32_t face, float* cube, float scale, float intensity,
                                 bool decode);
void ConvertByteFaceToSkyTexels(const ImageView& image, int32_t face, float* cube, float scale, float intensity,
                                bool decode);
// The sky colour of the scene's settings (RGB decoded, alpha kept) in every texel.
bool FillFlatCube(int32_t faceSize, float* cube);
// The equator colour on the four side faces, the sky colour on +Y, the ground colour on -Y; each
// colour through a byte face image as a rendered face would be.
bool FillTrilightCube(int32_t faceSize, float* cube);
// The sky material drawn into the six faces and converted with the intensity; *floatImages tells
// whether the faces were read in floating point. False when the device cannot render now or no
// target is available.
bool CaptureSkyboxCube(Material& skyMaterial, int32_t faceSize, float* cube, float intensity, bool* floatImages);
// By the scene's ambient mode: the skybox (mode 0 with a material that resolves), three colours
// (mode 1) or one. False without a cube or settings.
bool CaptureSky(int32_t faceSize, float* cube);
