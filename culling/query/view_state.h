// The view a kit query looks through: the clip transform, up to 22 culling planes prepared for
// four-lane box tests, the eye, the job's rectangle of the 64 x 64 depth raster and a region box;
// its construction from a view description and a job split, and the matrix helpers of the kit.
// Matrices are row-major 4 x 4 floats, world to clip; clip depth runs 0 (near) to 1 (far).
#pragma once

#include <cstdint>

constexpr int32_t kViewMaxPlanes = 22;
constexpr int32_t kViewMaxExtraPlanes = 16;

// What a camera (or a light split) asks to look through; 512 bytes, no pointers.
struct ViewDescription {
  float transform[16];
  float extraPlanes[kViewMaxExtraPlanes][4];
  float eye[3];
  int32_t extraPlaneCount;
  int32_t depthMode;
  float secondTransform[16];      // world to view
  float secondProjection[6];      // left, right, top, bottom, near, far
  int32_t secondTransformRowMajor;
  uint8_t secondTransformPresent;
  uint8_t spare[79];

  // Identity transforms, everything else zero.
  void Reset();
  void SetExtraPlanes(const float (*planes)[4], int32_t count);
  // Copies the matrix (transposed unless alreadyRowMajor); depth mode 1 maps a -1..1 clip depth to
  // 0..1. Stores the eye and the mode and clears the second transform.
  void SetTransform(const float* matrix, const float* eyePosition, int32_t mode, int32_t alreadyRowMajor);
};
static_assert(sizeof(ViewDescription) == 512);

struct alignas(16) ViewState {
  float clip[16];
  float clipTransposed[16];
  float planes[kViewMaxPlanes][4];
  float testPlanes[kViewMaxPlanes][4];
  uint32_t signMasks[kViewMaxPlanes][4];
  float eye[3];
  int32_t activePlaneCount;
  int32_t depthMode;
  int32_t mirrored;
  int32_t spare[2];
  float expansion[4];
  uint8_t expansionPresent;
  uint8_t closedFrustum;
  uint8_t orthographic;
  uint8_t spareFlag;
  int32_t activePlanes[kViewMaxPlanes];
  float regionMin[4];
  float regionMax[4];
  float eyePlane[4];
  int32_t rectangle[4];  // x0, y0, x1, y1 in raster pixels, x1 and y1 exclusive
  int32_t jobIndex;
  int32_t jobCount;
  int32_t jobColumns;
  int32_t spareWord;
};

struct JobGrid {
  int32_t columns;
  int32_t rows;
};

// A view state that tests nothing yet: identity clip, no planes, unbounded region, the whole raster.
void ResetViewState(ViewState* view);
void BuildViewState(ViewState* view, ViewDescription* description, const float* expansion, int32_t jobIndex,
                    int32_t jobCount, int32_t jobColumns);
void SetViewRectangle(ViewState* view, const int32_t* rectangle);
// The whole-raster view of one job through a row-major world-to-clip matrix (clip depth 0..1).
void BuildViewStateFromMatrix(ViewState* view, const float* rowMajor, const float* eye);
// A view of planes only (light splits): unbounded region, one job, no expansion.
void SetViewPlanes(ViewState* view, const float (*planes)[4], int32_t count);
void ResolveSecondTransform(ViewDescription* description);
// Corner a (bit 2: far, bit 1: left, bit 0: bottom) as the meeting point of three planes.
void FrustumCorner(const ViewState* view, int32_t corner, float* point);
float Determinant4x4(const float* matrix);
void Inverse4x4(const float* source, float* destination);
// out = a x b (row-major); out may be a or b.
void Multiply4x4(const float* a, const float* b, float* out);
JobGrid ChooseJobGrid(int32_t jobCount);
// The raster rectangle of job jobIndex among jobCount (columns 0: chosen by ChooseJobGrid).
void JobRectangle(int32_t jobIndex, int32_t jobCount, int32_t jobColumns, int32_t* rectangle);
