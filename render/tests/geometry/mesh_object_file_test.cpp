// Meshes stored in an object file load through the object-file registry, are made ready on
// activation and reach the device, raw and compressed alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/objectfiles/object_file_registry.h"
#include "files/objectfiles/object_file_writer.h"
#include "foundation/files/file_system.h"
#include "objects/core/object_table.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

// Adds the file system, the object-file registry and a scratch folder to the mesh fixture.
class MeshObjectFileTest : public MeshTest {
 protected:
  void SetUp() override {
    // The base goes first because it starts the object system and installs the device that
    // activation uploads to.
    MeshTest::SetUp();
    CreateFileSystem();
    registry = CreateObjectFileRegistry();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    folder = std::filesystem::temp_directory_path() / ("mesh_object_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // Loaded meshes come from the registry and are not in the base's list, so they are destroyed
    // here, while the registry, object system and device still exist.
    for (Object* object : loaded) DestroyObjectNow(object);
    DestroyObjectFileRegistry();
    DestroyFileSystem();
    std::filesystem::remove_all(folder);
    MeshTest::TearDown();
  }
  ObjectFileRegistry* registry = nullptr;
  std::filesystem::path folder;
  std::vector<Object*> loaded;
};

TEST_F(MeshObjectFileTest, StoredMeshesLoadAndUpload) {
  Mesh* raw = NewMeshWithVertices(4, 0x2);
  raw->SetName("raw");
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(raw->SetIndices16(indices, 6, 0, 0, true));
  Mesh* packed = NewMeshWithVertices(4, 0x2);
  packed->SetName("packed");
  ASSERT_TRUE(packed->SetIndices16(indices, 6, 0, 0, true));
  packed->meshCompression = 1;
  ObjectFileWriter writer;
  ASSERT_TRUE(writer.AddObject(1, *raw));
  ASSERT_TRUE(writer.AddObject(2, *packed));
  const std::string path = (folder / "meshes.objects").string();
  ASSERT_TRUE(writer.WriteToPath(CoreString(path.c_str()), ObjectFileWriteOptions{}));

  // The numbers match the ids given to AddObject: 1 is the raw mesh, 2 the compressed one.
  for (int64_t localId : {1, 2}) {
    SCOPED_TRACE(localId);
    device->calls.clear();
    auto* mesh = dynamic_cast<Mesh*>(registry->LoadObjectById(registry->ObjectIdForPath(CoreString(path.c_str()), localId)));
    ASSERT_NE(nullptr, mesh);
    // Recorded before the checks below, so a failed assertion still leaves the mesh for TearDown
    // to destroy.
    loaded.push_back(mesh);
    EXPECT_STREQ(localId == 1 ? "raw" : "packed", mesh->GetName());
    ASSERT_EQ(4u, mesh->GetVertexCount());
    // Six 16-bit indices take 12 bytes, for the compressed mesh too once it is loaded.
    EXPECT_EQ(12u, mesh->GetSharedData()->indexData.size);
    // Three steps reach vertex 3 at (3, 6, 9). The tolerance leaves room for rounding in the
    // compressed copy.
    EXPECT_NEAR(3.0f, (*++++++mesh->GetPositionsBegin()).x, 1e-3);
    // Activation made it ready: uploaded, with a render id.
    EXPECT_NE(nullptr, mesh->GetGpuBuffers()->indexBuffer);
    EXPECT_NE(0u, mesh->renderId);
    EXPECT_EQ(0u, mesh->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty));
  }
  EXPECT_EQ(0u, ErrorCount());
}

}  // namespace
