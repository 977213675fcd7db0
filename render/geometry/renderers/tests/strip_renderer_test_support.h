// The set-up the strip renderer tests share: the renderer fixture with a job scheduler for the strip
// builds, the predefined vertex layouts, a camera at z = 10 looking down -z, the entities a test made
// (destroyed after it), and their preparation for that camera.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "objects/core/object_table.h"
#include "objects/tests/entities/tracked_entities.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

class StripRendererTest : public RendererTest {
 protected:
  void SetUpStrips(const char* schedulerName, const char* workerName) {
    RendererTest::SetUp();
    ASSERT_TRUE(CreateGlobalJobScheduler(schedulerName, workerName, 2));
    ResolvePredefinedVertexLayouts();
    view.SetIdentity();
    view.m[14] = -10;  // the camera at z = 10 looking down -z
  }
  void TearDownStrips() {
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    DestroyGlobalJobScheduler();
    RendererTest::TearDown();
  }
  // The renderers' preparation for the camera, with the device's calls cleared first.
  template <class T>
  void PrepareStrips(void (*prepare)(Renderable**, int32_t, Object*, const Matrix44*), const std::vector<T*>& strips) {
    std::vector<Renderable*> list(strips.begin(), strips.end());
    device.calls.clear();
    prepare(list.data(), static_cast<int32_t>(list.size()), nullptr, &view);
  }

  Matrix44 view;
  std::vector<Entity*> entities;
};
