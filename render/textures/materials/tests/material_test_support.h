// What the material tests share: the object system with the shader and material classes, the shader
// runtime, a recording device current on the test's thread, and shaders made from parsed data (one
// sub-shader, passes with both stage programs, a sheet of declared defaults).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

class MaterialTest : public ShaderPipelineTest {
 public:
  // Classes of a test program's own, registered with the object system's (set before SetUp).
  static inline FurtherClassRegistration furtherClasses = nullptr;

 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(StartObjectSystem(furtherClasses));
    ShaderPipelineTest::SetUp();
    state.globalValues.SetFloat(Id("_GlobalOnly"), 1.0f);
  }
  void TearDown() override {
    for (Object* object : objects_) DestroyObjectNow(object);
    for (Shader* shader : shaders_) {
      DestroyObjectNow(shader);
    }
    for (ShaderData* data : data_) DeleteTagged(data, kMemoryTagShaderRuntime);
    ShaderPipelineTest::TearDown();
    StopObjectSystem();
    UndefineMaterialClass();
  }

  ShaderPass* MakePass(int32_t kind = kShaderPassNormal) {
    ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kind);
    if (kind == kShaderPassNormal) {
      for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
        ShaderProgram* program = MakeProgram({ShaderKeywordSet{}}, stage);
        pass->SetProgram(stage, program);
        program->Release();
      }
    }
    return pass;
  }
  // Parsed data with one sub-shader of the passes, whose declared defaults the function fills.
  ShaderData* MakeData(const std::function<void(ShaderValueSheet&)>& declare, std::vector<ShaderPass*> passes = {}) {
    auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* sheet = NewTagged<ShaderValueSheet>(kMemoryTagShaderRuntime);
    sheet->Construct(kMemoryTagShaderRuntime);
    sheet->referenceCount = 0;
    if (declare) declare(*sheet);
    data->SetDefaultValues(sheet);
    if (passes.empty()) passes.push_back(MakePass());
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    for (ShaderPass* pass : passes) subShader->AddPass(pass);
    data->AddSubShader(subShader);
    data_.push_back(data);
    return data;
  }
  Shader* MakeShader(ShaderData* data, const char* name = "Test/Shader") {
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->SetName(name);
    shader->compiledState = reinterpret_cast<CompiledShader*>(data);
    shaders_.push_back(shader);
    return shader;
  }
  Material* Keep(Material* material) {
    if (material != nullptr) objects_.push_back(material);
    return material;
  }
  Material* NewMaterial(Shader* shader) { return Keep(Material::CreateForShader(shader)); }
  // Forgets a shader's data before the test destroys both.
  void TakeData(Shader* shader) { shader->compiledState = nullptr; }

  std::vector<Object*> objects_;
  std::vector<Shader*> shaders_;
  std::vector<ShaderData*> data_;
};
