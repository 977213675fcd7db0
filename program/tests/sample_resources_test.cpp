// The sample's resource index as the content tool writes it, loaded folder by folder through the
// background queue with the engine's asset classes: every entry and everything it depends on
// becomes live, each once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include <string>

#include "app/queries/resource_folder_load.h"
#include "app/queries/resource_index.h"
#include "app/startup/data_folder.h"
#include "files/objectfiles/object_file_registry.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/tests/report_capture.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"
#include "ui/text/font_asset.h"

namespace {

constexpr int64_t kResourceIndexLocalId = kResourceIndexSlot + 1;

TEST(SampleResources, AFolderLoadOfTheWrittenIndexMakesEveryEntryAndItsDependenciesLive) {
  char folder[] = "/tmp/sample-resources-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string command = std::string(MAKE_SCENE_PATH) + " --data-folder " + folder + " --entities 1 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  DefineResourceIndexClass();
  DefineShaderClass();
  DefineMaterialClass();
  ASSERT_TRUE(DefineTextureClasses());
  ASSERT_TRUE(StartObjectSystem([] { RegisterFontClass(); }));
  ObjectFileRegistry* registry = CreateObjectFileRegistry();
  registry->SetPathRemap(CoreString(kBuiltinResourcesName),
                         CoreString((std::string(folder) + "/" + kBuiltinResourcesFileName).c_str()));
  {
    ReportCapture reports;
    const std::string managers = std::string(folder) + "/" + kGlobalManagersFileName;
    const GlobalObjectId indexId = registry->GetIdOfFileObject(managers.c_str(), kResourceIndexLocalId);
    auto* index = static_cast<ResourceIndex*>(LoadObjectFromFile(indexId));
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(IsA(index, &ResourceIndex::typeInfo));
    SetGlobalSlot(kResourceIndexSlot, index);
    ASSERT_GE(index->NamesEnd() - index->FirstName(), 2);

    // The font, its material, the material's shader and the atlas both name: four ids, none twice.
    DynamicArray<int32_t> listed;
    listed.tag = kMemoryTagDefault;
    EXPECT_TRUE(index->CollectFolderClosure(CoreString("fonts"), listed));
    EXPECT_EQ(listed.size, 4u);
    listed.FreeStorage();
    ObjectListLoadOperation* fonts = LoadResourceFolderAsync(CoreString("fonts"));
    ASSERT_NE(fonts, nullptr);
    ObjectListLoadOperation* all = LoadResourceFolderAsync(CoreString(""));
    ASSERT_NE(all, nullptr);
    GetBackgroundOperationQueue()->Drain();
    EXPECT_TRUE(fonts->IsDone());
    EXPECT_TRUE(all->IsDone());
    size_t fontCount = 0;
    for (const StringReferencePair* entry = index->FirstName(); entry != index->NamesEnd(); ++entry) {
      Object* object = FindRegisteredObjectById(entry->second);
      EXPECT_NE(object, nullptr) << entry->first.CStr();
      if (object != nullptr && IsA(object, &FontAsset::typeInfo)) ++fontCount;
      if (const ResourceDependencyRecord* needs = index->FindDependencies(entry->second)) {
        for (int32_t id : needs->dependencies) EXPECT_NE(FindRegisteredObjectById(id), nullptr) << entry->first.CStr();
      }
    }
    EXPECT_EQ(fontCount, 1u);
    fonts->Release();
    all->Release();
    DestroyBackgroundOperationQueue();
    // Without a device the shaders say which program block they use; nothing else is reported.
    for (const CapturedReport& report : ReportCapture::Reports()) {
      if (report.text.find("No renderer runs") == std::string::npos) ADD_FAILURE() << report.text;
    }
    SetGlobalSlot(kResourceIndexSlot, nullptr);
    DestroyEveryObject();
  }
  DestroyObjectFileRegistry();
  StopObjectSystem();
  UndefineTextureClasses();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// The light and probe volumes of the deferred paths as the content tool writes them into the
// built-in resources: the two spheres hold the unit sphere (every face outside it), the cone holds
// the cone of height 1 and base radius 1 from its apex at the origin, the box spans -0.5 to 0.5.
TEST(SampleResources, TheLightVolumesEncloseTheShapesTheyStandFor) {
  char folder[] = "/tmp/sample-volumes-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string command = std::string(MAKE_SCENE_PATH) + " --data-folder " + folder + " --entities 1 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(DefineMeshClass());
  ASSERT_TRUE(StartObjectSystem());
  ObjectFileRegistry* registry = CreateObjectFileRegistry();
  const std::string builtins = std::string(folder) + "/" + kBuiltinResourcesFileName;
  struct Volume {
    const char* name;
    int64_t localId;  // its row of the built-in asset table
  } volumes[] = {{kLightVolumeLowSphereName, 10214},
                 {kLightVolumeHighSphereName, 10215},
                 {kLightVolumeConeName, 10216},
                 {kProbeVolumeBoxName, 10217}};
  for (const Volume& volume : volumes) {
    SCOPED_TRACE(volume.name);
    auto* mesh = dynamic_cast<Mesh*>(LoadObjectFromFile(registry->GetIdOfFileObject(builtins.c_str(), volume.localId)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), volume.name);
    std::vector<Float3> positions(mesh->GetVertexCount());
    ASSERT_GE(positions.size(), 8u);
    mesh->GetPositionsAsFloat3(positions.data());
    const std::string name = volume.name;
    float least = 1e9f, most = 0.0f;
    for (const Float3& p : positions) {
      const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      least = std::min(least, length);
      most = std::max(most, length);
      if (name == kLightVolumeConeName && p.z > 0.5f) {
        EXPECT_NEAR(p.z, 1.0f, 1e-6f);
        if (p.x != 0.0f || p.y != 0.0f) {
          EXPECT_GE(std::sqrt(p.x * p.x + p.y * p.y), 1.0f);
        }
      }
      if (name == kProbeVolumeBoxName) {
        for (float c : {p.x, p.y, p.z}) EXPECT_EQ(std::fabs(c), 0.5f);
      }
    }
    if (name == kLightVolumeLowSphereName || name == kLightVolumeHighSphereName) {
      // The corners lie beyond 1 by as much as a face's middle would fall short of it.
      EXPECT_GT(least, 1.0f);
      EXPECT_LT(most, 1.2f);
    }
    if (name == kLightVolumeConeName) {
      EXPECT_EQ(least, 0.0f);  // the apex
    }
  }
  DestroyEveryObject();
  DestroyObjectFileRegistry();
  StopObjectSystem();
  UndefineMeshClass();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
