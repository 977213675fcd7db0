// Test helper: rig descriptions built in a counting blob allocator, owned until the end of a test.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "animation/rig/rig_description.h"
#include "animation/rig/rig_description_transfers.h"
#include "animation/tests/blob_test_allocator.h"

struct TestRig {
  explicit TestRig(uint32_t nodes, uint32_t axes = 0) {
    Skeleton* skeleton = NewSkeleton(nodes, axes, allocator);
    for (uint32_t i = 0; i < nodes; ++i) {
      skeleton->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, i < axes ? static_cast<int32_t>(i) : -1};
      skeleton->Identifiers()[i] = 1000 + i;
    }
    SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, allocator);
    for (uint32_t i = 0; i < nodes; ++i) pose->Transforms()[i].position = Vector4f{0.5f * i, 1.0f, -0.25f * i, 0};
    description = RigDescription::Build(skeleton, pose, nullptr, nullptr, nullptr, -1, nullptr, allocator);
  }
  ~TestRig() { FreeRigDescription(description, allocator); }
  TestRig(const TestRig&) = delete;
  TestRig& operator=(const TestRig&) = delete;

  TestBlobAllocator allocator;
  RigDescription* description = nullptr;
};

// An affine matrix (column-major) from a seed: a turned and scaled basis and a translation; fourth
// row (0, 0, 0, 1).
inline void FillAffine(float* m, float seed) {
  const float c = std::cos(seed), s = std::sin(seed), k = 1.0f + 0.1f * seed;
  const float values[16] = {k * c, k * s, 0, 0, -s, c, 0.2f, 0, 0.1f, 0, k, 0, seed, -2 * seed, 0.5f, 1};
  for (int i = 0; i < 16; ++i) m[i] = values[i];
}
