// What the shader pipeline tests share: the shader runtime started, a recording device current on the
// test's thread, a render state with its global sheet, and builders of keyword sets, variants and
// programs whose program bytes are the bytes of their keyword set (so that the device can be told to
// report chosen sets invalid).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"

inline ShaderKeywordSet Keywords(std::initializer_list<int32_t> numbers) {
  ShaderKeywordSet set;
  for (int32_t number : numbers) set.Set(number);
  return set;
}

inline std::vector<uint8_t> ProgramBytesOf(const ShaderKeywordSet& set) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(set.words);
  return std::vector<uint8_t>(bytes, bytes + sizeof set.words);
}

inline ShaderVariant* MakeVariant(const ShaderKeywordSet& set, UsedPropertySet* used = nullptr) {
  const std::vector<uint8_t> bytes = ProgramBytesOf(set);
  return new ShaderVariant("variant", 2, bytes.data(), bytes.size(), used, set);
}

// A program of the stage with one variant per set, in order; one reference, the caller's.
inline ShaderProgram* MakeProgram(const std::vector<ShaderKeywordSet>& sets, int32_t stage = kShaderStageVertex) {
  auto* program = new ShaderProgram(static_cast<int32_t>(sets.size()), stage);
  for (const ShaderKeywordSet& set : sets) program->AddVariant(MakeVariant(set));
  return program;
}

class ShaderPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    previousDevice_ = GetCurrentRenderDevice();
    SetCurrentRenderDevice(&device);
    state.Construct();
  }
  void TearDown() override {
    state.DestroyStorage();
    SetCurrentRenderDevice(previousDevice_);
    ShutdownShaderSystem();
  }
  static int32_t Id(const char* name) { return ShaderPropertyName::IdFromString(name); }

  RecordingRenderDevice device{8};
  ShaderRenderState state;

 private:
  RenderDevice* previousDevice_ = nullptr;
};
