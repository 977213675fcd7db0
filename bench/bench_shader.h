// What the benchmarks that apply a shader of their own share: a one-pass shader whose vertex and
// fragment programs have one variant each (a few bytes the null device takes), over the default
// values given.
#pragma once

#include <cstdint>

#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "serialization/shader/shader.h"

// The pass is the shader data's (and so the shader's); passOut, when given, is told it.
inline Shader* NewOnePassBenchShader(ShaderValueSheet* defaults, ShaderPass** passOut = nullptr) {
  auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
  data->SetDefaultValues(defaults);
  auto* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    auto* program = new ShaderProgram(1, stage);
    ShaderKeywordSet none;
    const uint8_t bytes[4] = {1, 2, 3, static_cast<uint8_t>(stage)};
    program->AddVariant(new ShaderVariant("bench", 2, bytes, sizeof bytes, nullptr, none));
    pass->SetProgram(stage, program);
    program->Release();
  }
  auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
  subShader->AddPass(pass);
  data->AddSubShader(subShader);
  auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  shader->compiledState = reinterpret_cast<CompiledShader*>(data);
  if (passOut != nullptr) *passOut = pass;
  return shader;
}
