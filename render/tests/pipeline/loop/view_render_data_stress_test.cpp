// A view's nodes are shared by reference count between the camera loop on the main thread and the
// depth-pass jobs, which give their reference back on the job threads while the main thread takes
// the next one: many depth passes of one view in a row, each split into chunks on the workers.
#include "render/pipeline/loop/depth_replacement_passes.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {

class ViewRenderDataStress : public RenderLoopTest {};

TEST_F(ViewRenderDataStress, DepthPassJobsGiveTheirViewReferencesBackOnOtherThreads) {
  MaterialValueBlock* block = MakeBlock(MakeCasterShader({kLightModeAlways}, kDefaultRenderQueue));
  ViewRenderData* data = MakeView(600, block);
  ShaderRenderState* global = GetGlobalShaderRenderState();
  global->graphicsJobs = 1;
  for (int pass = 0; pass < 100; ++pass) RenderDepthPassForView(data, nullptr, false, global);
  global->graphicsJobs = 0;
  EXPECT_EQ(data->referenceCount.load(), 1) << "every job gave the view back";
}

}  // namespace
