// The built-in resources file of the content tool's sample data folder, read through the real
// object-file registry: its shaders are there under their names, and each program block decodes
// for the build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "serialization/shader/shader.h"

namespace {

// Records what each shader hands to the build: its description's name and its program bytes.
class RecordingBuild : public ShaderBuildInterface {
 public:
  CompiledShader* BuildCompiledShader(ShaderDescription& description, DynamicArray<GlobalObjectId>&, bool,
                                      Object* shader) override {
    // Without a default state every activation builds again, from then on without a description.
    const Shader* built = static_cast<const Shader*>(shader);
    if (description.name.Empty()) return nullptr;
    programs[description.name.CStr()] =
        std::string(reinterpret_cast<const char*>(built->programBlob.data), built->programBlob.size);
    return nullptr;
  }
  // The GLSL block (code 9), which every built-in shader carries beside the others.
  uint32_t SelectProgramPlatform(const uint32_t* codes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (codes[i] == kGlslPlatform) return static_cast<uint32_t>(i);
    }
    return 0;
  }
  static constexpr uint32_t kGlslPlatform = 9;
  std::map<std::string, std::string> programs;
};

class BuiltinResourcesFileTest : public ObjectFileTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ObjectFileTest::SetUp();
    registry = CreateObjectFileRegistry();
    SetShaderBuildInterface(&build);
  }
  void TearDown() override {
    SetShaderBuildInterface(nullptr);
    DestroyEveryObject();
    DestroyObjectFileRegistry();
    ObjectFileTest::TearDown();
    UndefineCoreClass(kClassIdShader);
  }

  TempFolder folder;
  ObjectFileRegistry* registry = nullptr;
  RecordingBuild build;
};

TEST_F(BuiltinResourcesFileTest, TheSampleFolderHoldsEveryBuiltInShader) {
  const std::string data = folder.Path() + "/game_Data";
  const std::string command = std::string(MAKE_SCENE_PROGRAM) + " --data-folder " + data + " --entities 1 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string path = data + "/builtin_resources";
  ObjectFileRegistryInterface& files = GetObjectFileRegistryInterface();
  ASSERT_EQ(files.LoadFileByPath(path.c_str()), 0);
  DynamicArray<Object*> shaders;
  shaders.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&Shader::typeInfo, shaders, 0);
  EXPECT_EQ(shaders.size, 42u);  // the shader rows of the built-in asset table
  for (Object* object : shaders) {
    const std::string name = object->GetName();
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<const Shader*>(object)->description, nullptr);  // built once read
    const std::string& programs = build.programs[name];
    // The GUI's programs cut at the GUI clip rectangle with the clip texture.
    if (name.rfind("Engine/Gui-", 0) == 0) {
      EXPECT_NE(programs.find("texture(_GuiClipTexture"), std::string::npos);
    }
    if (name == "Engine/Gui-Text") {
      // GUI text samples the font atlas as the font's own shader does.
      EXPECT_NE(programs.find("texture(_MainTex, v_TexCoord).a"), std::string::npos);
    } else if ((name.rfind("Engine/", 0) == 0 && name.rfind("Engine/Path-", 0) != 0) || name.rfind("Terrain/", 0) == 0 ||
               name.rfind("builtin/shaders/", 0) == 0 || name.rfind("GI/", 0) == 0) {
      // The engine's own shaders, the terrain's and the GI debug view's: a table of one program blob that carries GLSL
      // text; the terrain's base-map shaders (and the fallback) have a second pass that draws into the GI input images.
      ASSERT_GE(programs.size(), 4u);
      const bool giInputPass = name.rfind("Terrain/", 0) == 0 &&
                               (name == "Terrain/Fallback" || (name.size() > 8 && name.compare(name.size() - 8, 8, "/BaseMap") == 0));
      EXPECT_EQ(programs.substr(0, 4), std::string(giInputPass ? "\x02\0\0\0" : "\x01\0\0\0", 4));
      EXPECT_NE(programs.find("#version 330 core"), std::string::npos);
    } else if (name == "Ui/Element") {
      // UI images and geometry: the texture times the vertex colour.
      EXPECT_NE(programs.find("texture(_MainTex, v_TexCoord) * v_Color"), std::string::npos);
    } else if (name.rfind("Engine/Path-", 0) == 0) {
      // The deferred paths' shaders: a table of one GLSL program blob per pass (two passes for the
      // three path settings, one for the stencil mark and the depth-normals shader).
      ASSERT_GE(programs.size(), 4u);
      const bool twoPasses = name == "Engine/Path-DeferredShading" || name == "Engine/Path-DeferredReflections" ||
                             name == "Engine/Path-PrePassLighting";
      EXPECT_EQ(programs.substr(0, 4), std::string(twoPasses ? "\x02\0\0\0" : "\x01\0\0\0", 4));
      EXPECT_NE(programs.find("#version 330 core"), std::string::npos);
    } else if (name == "Shaders/Font-Default.shader" || name == "Ui/ElementText") {
      // The built-in font's shader: our GLSL, the atlas's alpha times the vertex colour.
      EXPECT_NE(programs.find("texture(_MainTex, v_TexCoord).a"), std::string::npos);
    } else {
      EXPECT_EQ(name.rfind("Shaders/", 0), 0u);
      EXPECT_EQ(programs, std::string("// programs of ") + name + "\nvoid main() {}\n");
    }
  }
  EXPECT_EQ(build.programs.size(), 42u);
  shaders.FreeStorage();
}

}  // namespace
