// The two camera images the back-end keeps in constant buffers (mono, and stereo with both eyes):
// sixteen 4x4 matrices and four vectors, 1,088 bytes, kept in step with the device's matrix
// operations. Matrix 2k + e belongs to eye e.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/d3d11/d3d11_constant_buffers.h"

constexpr uint32_t kCameraImageSize = 1088;
constexpr uint32_t kCameraImageVectorOffset = 1024;

// Name ids of the built-in buffers.
constexpr uint32_t kBuiltinBufferMonoCamera = 0xFF01;
constexpr uint32_t kBuiltinBufferStereoCamera = 0xFF02;
constexpr uint32_t kBuiltinBufferPerDraw = 0xFF03;
constexpr uint32_t kBuiltinBufferEyeIndex = 0xFF04;
constexpr uint32_t kBuiltinBufferEye0 = 0xFF05;
constexpr uint32_t kBuiltinBufferEye1 = 0xFF06;

// Byte offset of matrix index in an image.
constexpr uint32_t CameraMatrixOffset(int index) { return static_cast<uint32_t>(index) * 64; }

struct D3D11CameraImages {
  alignas(16) uint8_t mono[kCameraImageSize];
  alignas(16) uint8_t stereo[kCameraImageSize];
  alignas(16) uint8_t savedStereo[kCameraImageSize];
  bool saved = false;
  ConstantBufferRecord* monoRecord = nullptr;
  ConstantBufferRecord* stereoRecord = nullptr;
};

// Makes the built-in buffers and links their variants (the mono camera drawn per eye as the stereo
// one; the zero eye index as 0 and 1). The start values of vectors 2 and 3 are the caller's.
bool CreateBuiltinConstantBuffers(ConstantBufferManager& manager, D3D11CameraImages& images);

// Writes a matrix (or 16 bytes for a vector when length is 16) into the image and, when changed,
// into the record's shadow, marking it dirty.
void WriteCameraValue(uint8_t* image, ConstantBufferRecord* record, uint32_t offset, const void* value,
                      uint32_t length);
