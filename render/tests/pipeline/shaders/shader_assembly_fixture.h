// The fixture of the assembly, program creation and clear tests: the shader pipeline started with a
// recording device of the null kind current (every program type is supported there and programs are
// recorded stubs), fresh report-once keys, and the capabilities these tests change put back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/reporting/report_once.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

class ShaderAssemblyTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    SetCurrentRenderDevice(&nullDevice);
    ClearReportedMessageSet();
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    saved_ = {caps.programFamily, caps.maxTextureParameters, caps.maxBufferParameters, caps.clearsViewportOnly,
              caps.clearWithQuad, caps.keepsTaggedOutPasses};
  }
  void TearDown() override {
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    caps.programFamily = saved_.family;
    caps.maxTextureParameters = saved_.textures;
    caps.maxBufferParameters = saved_.buffers;
    caps.clearsViewportOnly = saved_.clearsViewportOnly;
    caps.clearWithQuad = saved_.clearWithQuad;
    caps.keepsTaggedOutPasses = saved_.keepsTaggedOutPasses;
    SetCurrentRenderDevice(&device);
    ShaderPipelineTest::TearDown();
  }

  RecordingRenderDevice nullDevice{kRendererNull};

 private:
  struct Saved {
    int32_t family, textures, buffers;
    uint8_t clearsViewportOnly, clearWithQuad, keepsTaggedOutPasses;
  } saved_{};
};
