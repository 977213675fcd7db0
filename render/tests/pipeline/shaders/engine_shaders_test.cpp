// The engine's own shaders as the content tool writes them into the built-in resources file: found
// through the built-in asset table, read through the object-file registry and assembled, with their
// GLSL programs in the passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/modules/builtin_asset_rows.h"
#include "files/objectfiles/object_file_registry.h"
#include "files/tests/temp_files.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/shaders/engine_shader_programs.h"
#include "render/pipeline/shaders/shader_assembly.h"
#include "serialization/shader/shader_description.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/tests/material_test_support.h"
#include "render/textures/splash/splash_logos.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"

namespace {

// Runs the content tool into a temporary folder, loads the engine's shaders from the file it wrote
// and checks the assembled passes. The fixture brings up the object-file registry, the shader
// assembly and the asset table in that order, but the table holds none of the tool's assets until
// a test calls WriteSampleFolder, so that call comes first in the tests here. From a shader found
// by name the checks go down through its data, subshaders, passes and programs to the first
// variant's blob. A derived fixture adds the mesh and texture classes for the splash resources.
class EngineShadersTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    // The capabilities outlive the fixture, so the old mask is kept here and TearDown puts it
    // back; otherwise later tests in the process would still see the added program type.
    savedProgramTypes_ = caps.gl.programTypes;
    caps.gl.programTypes |= 1u << kEngineShaderProgramType;  // the recording device is of an OpenGL kind
    registry_ = CreateObjectFileRegistry();
    InstallShaderAssembly();
    CreateBuiltinAssetTable();
  }
  // Undoes SetUp in reverse. The shaders a test loaded are destroyed while the asset table, the
  // assembly and the registry still exist, and the base fixture goes last.
  void TearDown() override {
    CleanupMaterialClass();
    DynamicArray<Object*> left;
    left.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Shader::typeInfo, left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    ReleaseBuiltinAssetTable();
    RemoveShaderAssembly();
    DestroyObjectFileRegistry();
    GetGraphicsCapabilities()->gl.programTypes = savedProgramTypes_;
    MaterialTest::TearDown();
  }
  // A failed ASSERT leaves only this function, not the test that called it, so the tests also
  // assert on the shader or data they look up before using it.
  void WriteSampleFolder() {
    const std::string data = folder_.Path() + "/game_Data";
    const std::string command = std::string(MAKE_SCENE_PROGRAM) + " --data-folder " + data + " --entities 1 > /dev/null";
    // The tool's standard output is discarded, but its error output still shows, and a non-zero
    // status prints the whole command so that it can be run by hand.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(FillBuiltinAssetTable((data + "/builtin_resources").c_str()));
  }
  // Returns the first variant's blob as text. A stage without a program or variant gives an empty
  // string, so a text search in it fails the expectation instead of following a null pointer. The
  // length is passed along because the blob need not end in a zero byte.
  static std::string ProgramText(const ShaderPass& pass, int32_t stage) {
    const ShaderProgram* program = pass.programs[stage];
    if (program == nullptr || program->variants.size == 0) return {};
    const ShaderVariant* variant = program->variants[0];
    return std::string(reinterpret_cast<const char*>(variant->blob.data), variant->blob.size);
  }

 private:
  TempFolder folder_;
  ObjectFileRegistry* registry_ = nullptr;
  uint32_t savedProgramTypes_ = 0;
};

TEST_F(EngineShadersTest, TheDefaultShaderIsABuiltInAssetWithItsGLSLProgram) {
  WriteSampleFolder();
  Shader* shader = GetDefaultShader();
  ASSERT_NE(shader, nullptr);
  ShaderData* data = GetShaderDataOf(shader);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetDefaultShaderData(), data);
  ASSERT_EQ(data->subShaders.size(), 1u);
  ASSERT_EQ(data->subShaders[0]->passes.size, 1u);
  const ShaderPass& pass = *data->subShaders[0]->passes[0];
  // Both stages are expected to hold the VERTEX section: the fragment program's blob carries the
  // vertex source too, not just its own half.
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    const std::string text = ProgramText(pass, stage);
    EXPECT_NE(text.find("#ifdef VERTEX"), std::string::npos) << stage;
    EXPECT_NE(text.find("uniform vec4 _Color;"), std::string::npos) << stage;
  }
  // Render state values are floats even where they stand for a choice: 4 is the less-equal depth
  // test.
  EXPECT_EQ(pass.depth.function.value, 4.0f);
  EXPECT_EQ(pass.raster.cullMode.value, 2.0f);
  // The program's colour parameter came out of the blob, and the shader declares its default.
  const ShaderVariant* variant = pass.programs[kShaderStageFragment]->variants[0];
  ASSERT_EQ(variant->parameters.GetLooseList().values.size, 1u);
  EXPECT_EQ(variant->parameters.GetLooseList().values[0].name, Id("_Color"));
  ASSERT_NE(data->defaultValues, nullptr);
  EXPECT_GE(data->defaultValues->Find(kSheetVector, Id("_Color")), 0);
}

TEST_F(EngineShadersTest, TheImmediateDrawingShaderHasOneClearPassPerFlagCombination) {
  WriteSampleFolder();
  ShaderData* data = GetShaderDataOf(GetImmediateDrawShader());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->subShaders.size(), 1u);
  const SubShader& subShader = *data->subShaders[0];
  ASSERT_EQ(subShader.passes.size, 8u);
  // The pass index is read as three bits: 1 writes colour, 2 writes depth, 4 sets the stencil
  // function to 8. Pass 5 is 4 + 1, so it has write mask 15, depth write 0 and stencil function 8.
  // The depth function is 8 in all the passes.
  for (int32_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const ShaderPass& pass = *subShader.passes[n];
    EXPECT_EQ(pass.blend.values[kBlendWriteMask].value, (n & 1) != 0 ? 15.0f : 0.0f);
    EXPECT_EQ(pass.depth.write.value, (n & 2) != 0 ? 1.0f : 0.0f);
    EXPECT_EQ(pass.depth.function.value, 8.0f);
    EXPECT_EQ(pass.stencil.bothFaces.function.value, (n & 4) != 0 ? 8.0f : 0.0f);
    EXPECT_NE(ProgramText(pass, kShaderStageVertex).find("in vec4 in_Color;"), std::string::npos);
    // 0x5 sets bits 0 and 2. The splash shader's mask, 0x9, shares bit 0 for position, which
    // leaves bit 2 for colour and bit 3 for the first UV set.
    EXPECT_EQ(pass.programs[kShaderStageVertex]->variants[0]->inputChannelMask, 0x5u) << "position and colour";
  }
}

TEST_F(EngineShadersTest, AUsedPassIsFoundByNameAmongTheListedShaders) {
  WriteSampleFolder();
  Shader* shader = GetDefaultShader();
  ASSERT_NE(shader, nullptr);
  DynamicArray<int32_t> list;
  // The list holds object ids, not pointers, so the shader has to be a registered object to be
  // found through it.
  list.PushBack(shader->GetObjectId());
  SubShaderDescription stored;
  ResizeArrayElements(stored.passes, 1, stored.passes.tag);
  stored.passes[0].kind = kShaderPassReference;
  // A used pass is named by its shader's name, a slash and the pass's own name, here Main.
  stored.passes[0].usePassName = (std::string(kDefaultShaderName) + "/Main").c_str();
  SubShader* subShader = CreateSubShader(stored, &list, true, nullptr);
  ASSERT_NE(subShader, nullptr);
  ASSERT_EQ(subShader->passes.size, 1u);
  // Comparing pointers shows that the reference resolves to the default shader's own pass, not to
  // a copy of it.
  EXPECT_EQ(subShader->passes[0], GetShaderDataOf(shader)->subShaders[0]->passes[0]);
  DeleteTagged(subShader, kMemoryTagShaderRuntime);
  // Without the list the name is looked for among the built-in resources, the program's own
  // included: the default shader is one of them. A name that is neither listed nor built in finds
  // nothing either way.
  subShader = CreateSubShader(stored, &list, false, nullptr);
  ASSERT_NE(subShader, nullptr);
  ASSERT_EQ(subShader->passes.size, 1u);
  EXPECT_EQ(subShader->passes[0], GetShaderDataOf(shader)->subShaders[0]->passes[0]);
  DeleteTagged(subShader, kMemoryTagShaderRuntime);
  // An unresolved reference makes the whole result null rather than a subshader without passes, so
  // there is nothing to delete after these two calls.
  stored.passes[0].usePassName = "Sample/NoSuchShader/Main";
  EXPECT_EQ(CreateSubShader(stored, &list, true, nullptr), nullptr);
  EXPECT_EQ(CreateSubShader(stored, &list, false, nullptr), nullptr);
  list.FreeStorage();
}

}  // namespace

// The built-in resources the headset's splash quad is made of: the quad mesh, the unlit textured
// shader and the default splash image, all found by name once the content tool wrote them.
class BuiltinSplashResourcesTest : public EngineShadersTest {
 protected:
  // The classes are defined before the base SetUp, so they are known by the time the asset table
  // is created and filled with meshes and textures.
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineTextureClasses());
    EngineShadersTest::SetUp();
  }
  // The base TearDown collects only shaders, so meshes and textures are destroyed here first.
  // Their classes are undefined last, once no object of them is left.
  void TearDown() override {
    for (const TypeInfo* type : {&Mesh::typeInfo, &Texture2D::typeInfo}) {
      DynamicArray<Object*> left;
      left.tag = kMemoryTagDefault;
      CollectObjectsOfClass(type, left, 0);
      for (Object* object : left) DestroyObjectNow(object);
      left.FreeStorage();
    }
    EngineShadersTest::TearDown();
    UndefineTextureClasses();
    UndefineMeshClass();
  }
};

TEST_F(BuiltinSplashResourcesTest, TheUnlitTextureShaderQuadMeshAndSplashImageAreBuiltIn) {
  WriteSampleFolder();
  Shader* shader = FindBuiltinShaderByName(kUnlitTextureShaderName);
  ASSERT_NE(shader, nullptr);
  ShaderData* data = GetShaderDataOf(shader);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->subShaders.size(), 1u);
  ASSERT_EQ(data->subShaders[0]->passes.size, 1u);
  const ShaderPass& pass = *data->subShaders[0]->passes[0];
  EXPECT_NE(ProgramText(pass, kShaderStageFragment).find("uniform sampler2D _MainTex;"), std::string::npos);
  EXPECT_EQ(pass.programs[kShaderStageVertex]->variants[0]->inputChannelMask, 0x9u) << "position and first UV set";
  EXPECT_EQ(pass.depth.function.value, 4.0f) << "less-equal";
  EXPECT_EQ(pass.depth.write.value, 1.0f);
  EXPECT_EQ(pass.raster.cullMode.value, 0.0f) << "both faces";

  // The cast relies on the type passed to the lookup. A null result stays null through it, so the
  // assertion below still catches a missing mesh.
  auto* mesh = static_cast<Mesh*>(FindBuiltinResource(&Mesh::typeInfo, kBuiltinQuadMeshName));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetVertexCount(), 4u);
  const AABB& bounds = mesh->GetLocalBounds();
  EXPECT_FLOAT_EQ(bounds.extent.x, 0.5f);
  EXPECT_FLOAT_EQ(bounds.extent.y, 0.5f);
  EXPECT_FLOAT_EQ(bounds.extent.z, 0.0f);

  auto* image = static_cast<Texture*>(FindBuiltinResource(&Texture2D::typeInfo, kVrDefaultSplashTextureName));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetDataWidth(), 32);
  EXPECT_EQ(image->GetDataHeight(), 16);
}
