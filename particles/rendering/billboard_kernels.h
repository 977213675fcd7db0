// The corner geometry of the billboard kernels: where the four corners of each of four particles lie
// and the corner directions the normal rule bends by. The camera-facing family is one algorithm with
// four compile-time switches (toward the camera, three-angle rotation, pivot, one shared rotation);
// the stretched quads and the quads on two axes are five more kernels. The step skeleton of the
// billboard writer gathers the lanes, calls the kernel once per step and writes the channels.
#pragma once

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "particles/rendering/particle_billboard_vertices.h"

// Four particles of one step, row r, lane j at [r][j].
struct alignas(16) BillboardKernelLanes {
  float center[3][4];    // world centre
  float halfX[4];        // after the size clamp and the alive test
  float halfY[4];
  float sizeX[4];        // unclamped
  float sizeY[4];
  float angles[3][4];    // rotation X, Y, Z (X and Y 0 without 3D rotation)
  float velocity[3][4];  // velocity plus module velocity, simulation space
};

// The four corners and corner directions of each lane: corner k, component r, lane j.
struct alignas(16) BillboardKernelCorners {
  float corners[4][3][4];
  float directions[4][3][4];
};

// What a kernel derives once per call: the base axes of mode 0 (rows are the axes), the scaled view
// basis M (row r, column c), the view matrix and its inverse, the camera values and the mode
// constants.
struct BillboardKernelSetup {
  float axes[3][3];
  float scaledView[3][3];
  float localToViewRotation[3][3];
  Matrix44 viewToWorld;
  Matrix44 worldToView;
  Float3 cameraPosition;
  Float3 cameraUp;
  Float3 pivot;
  Float3 stretchCameraVelocity;  // k of the stretched quads
  float lengthStretch;
  float speedStretch;
  Float3 axisRight;
  Float3 axisUp;
};

using BillboardKernelFunction = void (*)(const BillboardKernelSetup& setup, const BillboardKernelLanes& lanes,
                                         BillboardKernelCorners& out);

// Fills setup for the kernel and returns its function; null for kBillboardKernelNone.
BillboardKernelFunction PrepareBillboardKernel(ParticleBillboardKernel kernel, const ParticleRenderState& state,
                                               const ParticleRenderSettings& settings, const ParticleBuffer& buffer,
                                               BillboardKernelSetup& setup);
