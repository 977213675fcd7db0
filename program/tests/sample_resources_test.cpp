// The sample's resource index as the content tool writes it, loaded folder by folder through the
// background queue with the engine's asset classes: every entry and everything it depends on
// becomes live, each once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/queries/resource_folder_load.h"
#include "app/queries/resource_index.h"
#include "app/startup/data_folder.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/tests/report_capture.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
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
    DynamicArray<Object*> found;
    found.tag = kMemoryTagDefault;
    CollectObjectsOfClass(Object::GetRootTypeInfo(), found, 0);
    for (Object* object : found) DestroyObjectNow(object);
    found.FreeStorage();
  }
  DestroyObjectFileRegistry();
  StopObjectSystem();
  UndefineTextureClasses();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
