#include "render/geometry/renderers/line_strip_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/geometry/renderers/line_strip_geometry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/geometry/renderers/tests/strip_renderer_test_support.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

class LineStripRendererTest : public StripRendererTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineLineStripRendererClass());
    SetUpStrips("strips", "strips.worker");
  }
  void TearDown() override {
    TearDownStrips();
    UndefineLineStripRendererClass();
  }
  LineStripRenderer* NewStrip() { return NewTrackedEntityComponent<LineStripRenderer>(entities, "strip", "LineStripRenderer"); }
  TransformComponent* TransformOf(LineStripRenderer* strip) {
    return static_cast<TransformComponent*>(FindComponentOfType(strip->GetOwner(), &TransformComponent::typeInfo));
  }
  void Prepare(const std::vector<LineStripRenderer*>& strips) {
    PrepareStrips(&LineStripRenderer::PrepareVisible, strips);
  }
};

TEST_F(LineStripRendererTest, PointCountsDecideActivityAndBadIndicesChangeNothing) {
  LineStripRenderer* strip = NewStrip();
  EXPECT_TRUE(strip->GetWorldSpace());
  EXPECT_EQ(strip->GetPointCount(), 2);  // the defaults
  strip->SetPointCount(1);
  EXPECT_FALSE(strip->IsWanted());
  strip->SetPointCount(3);
  EXPECT_TRUE(strip->IsWanted());
  EXPECT_EQ(strip->GetPoint(2).x, 0.0f);  // new points are zero
  EXPECT_EQ(strip->GetPoint(2).z, 0.0f);

  ReportCapture reports;
  strip->SetPointCount(-1);
  EXPECT_EQ(strip->GetPointCount(), 0);
  EXPECT_FALSE(strip->IsWanted());
  strip->SetPointCount(2);
  strip->SetPoint(1, {5, 6, 7});
  const size_t before = reports.Count();
  strip->SetPoint(2, {9, 9, 9});
  strip->SetPoint(-1, {9, 9, 9});
  EXPECT_EQ(strip->GetPoint(7).x, kLineStripMissingPoint.x);
  EXPECT_EQ(reports.Count(), before + 3);
  EXPECT_EQ(strip->GetPoint(1).y, 6.0f);
  Float3 out[1];
  EXPECT_EQ(strip->GetPoints(out, 1), 1);  // reported: room for fewer than the points
  EXPECT_EQ(reports.Count(), before + 4);
}

TEST_F(LineStripRendererTest, AJobsPointsStayAsTheyWereAndWorldPointsGiveTheWorldBox) {
  LineStripRenderer* strip = NewStrip();
  strip->SetPointCount(3);
  const Float3 points[3] = {{-1, 2, 0}, {4, -3, 1}, {0, 0, 5}};
  strip->SetPoints(points, 3);
  TransformOf(strip)->SetLocalPosition({100, 0, 0});
  strip->MarkTransformDirty();
  RefreshRenderableIfDirty(*strip);
  const AABB& box = strip->block.worldBounds;
  EXPECT_FLOAT_EQ(box.center.x, 1.5f);
  EXPECT_FLOAT_EQ(box.extent.x, 2.5f);
  EXPECT_FLOAT_EQ(box.center.z, 2.5f);
  // Local points move with the transform.
  strip->SetWorldSpace(false);
  RefreshRenderableIfDirty(*strip);
  EXPECT_FLOAT_EQ(strip->block.worldBounds.center.x, 101.5f);

  // A job holds the block: a write goes to a private copy, the job's points stay.
  auto* held = const_cast<LinePointBlock*>(strip->GetPointBlock());
  held->AddReference();
  strip->SetPoint(0, {9, 9, 9});
  EXPECT_NE(strip->GetPointBlock(), held);
  EXPECT_EQ(held->points[0].x, -1.0f);
  EXPECT_EQ(held->references.load(), 1);
  EXPECT_EQ(strip->GetPoint(0).x, 9.0f);
  held->Release();
}

TEST_F(LineStripRendererTest, AnUnchangedCameraReusesTheChunkAndAMovedOneRebuilds) {
  LineStripRenderer* strip = NewStrip();
  strip->SetPointCount(3);
  const Float3 points[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  strip->SetPoints(points, 3);
  RefreshRenderableIfDirty(*strip);
  Prepare({strip});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  const StripGeometryCache& cache = strip->GetGeometryCache();
  EXPECT_EQ(cache.vertexCount, LineStripVertexCount(strip->GetLineParameters(), 3));
  ASSERT_TRUE(device.GetDynamicVertexBuffer()->IsChunkValid(cache.chunk));
  Prepare({strip});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
  view.m[12] = 1;  // the camera moved
  Prepare({strip});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  // One point: no job, no node.
  strip->SetPointCount(1);
  AdvanceDynamicGeometryFrame();
  Prepare({strip});
  EXPECT_EQ(device.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
}

TEST_F(LineStripRendererTest, TheStoredFormReadsBackThroughTheNamedReader) {
  LineStripRenderer* strip = NewStrip();
  strip->SetPointCount(3);
  const Float3 points[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  strip->SetPoints(points, 3);
  strip->SetWorldSpace(false);
  strip->GetWritableLineParameters().cornerVertices = 5;
  StoredObject stored;
  stored.Store(*strip, "LineStripRenderer");
  LineStripRenderer* named = NewStrip();
  stored.ReadNamed(*named, "LineStripRenderer");
  EXPECT_FALSE(stored.failed);
  ASSERT_EQ(named->GetPointCount(), 3);
  EXPECT_EQ(named->GetPoint(2).y, 8.0f);
  EXPECT_FALSE(named->GetWorldSpace());
  EXPECT_EQ(named->GetLineParameters().cornerVertices, 5);
}

}  // namespace

namespace {

// Any non-null object stands for the animation module's interface.
struct StandInModule {
  int32_t unused;
};

TEST_F(LineStripRendererTest, AnAnimatedWidthOfSharedSettingsGoesIntoTheRenderersOwnBlock) {
  StandInModule module{};
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateLineParametersAnimationBinding(kClassIdLineStripRenderer);
  LineParametersAnimationBinding* binding = GetLineParametersAnimationBinding(kClassIdLineStripRenderer);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLineStripRenderer, kLineStripBindingKind), binding);
  LineStripRenderer* strip = NewStrip();
  const LineParameters* held = &strip->GetLineParameters();
  const_cast<LineParameters*>(held)->AddReference();  // as a build job holds it
  AnimationBindingKey key{};
  ASSERT_TRUE(binding->ClaimAttribute(CoreString(kLineWidthMultiplierPropertyName), false, key));
  BoundAnimationProperty bound{};
  ASSERT_EQ(binding->FindBinding(strip, key, bound), kValueTypeFloat);
  binding->SetValue(bound, 3.0f);
  EXPECT_EQ(binding->GetValue(bound), 3.0f);
  EXPECT_NE(&strip->GetLineParameters(), held);
  EXPECT_EQ(held->widthMultiplier, 1.0f);
  const_cast<LineParameters*>(held)->Release();
  // Not a line strip: not bound.
  BoundAnimationProperty none{};
  EXPECT_EQ(binding->FindBinding(strip->GetOwner(), key, none), -1);
  DestroyLineParametersAnimationBinding(kClassIdLineStripRenderer);
  EXPECT_EQ(FindAnimationPropertyBinding(kClassIdLineStripRenderer, kLineStripBindingKind), nullptr);
  SetAnimationModuleInterface(nullptr);
}

}  // namespace
