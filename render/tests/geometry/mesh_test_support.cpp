/*
 * Sets up and clears away the surroundings of a mesh test and builds small meshes for it. Meshes
 * made by the builders are listed, and TearDown destroys them while the object system and the
 * device still exist. Reports are recorded from the first step of SetUp, so its own errors count
 * too.
 */
#include "render/tests/geometry/mesh_test_support.h"

#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

void MeshTest::SetUp() {
  StartRecordingReports();
  DefineMeshClass();
  ASSERT_TRUE(StartObjectSystem());
  device = new RecordingRenderDevice();
  SetMainRenderDevice(device);
}

void MeshTest::TearDown() {
  for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
  meshes.clear();
  StopObjectSystem();
  UndefineMeshClass();
  // Both device pointers are cleared before the delete, so neither is left pointing at a destroyed
  // device.
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
  delete device;
  SetReportHandler(nullptr);
}

Mesh* MeshTest::NewMesh() {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  if (mesh != nullptr) meshes.push_back(mesh);
  return mesh;
}

Mesh* MeshTest::NewMeshWithVertices(uint32_t count, uint32_t mask) {
  Mesh* mesh = NewMesh();
  // Bit 0 is the position channel; it is forced on because the loop below writes positions.
  EXPECT_TRUE(mesh->ResizeVertices(count, mask | 1));
  StrideIterator<Float3> position = mesh->GetPositionsBegin();
  for (uint32_t i = 0; i < count; ++i, ++position) {
    const auto f = static_cast<float>(i);
    *position = {f, 2 * f, 3 * f};
  }
  return mesh;
}

size_t MeshTest::ErrorCount() const { return CountReports(reports, kReportError); }

bool MeshTest::AnyReportContains(const std::string& text) const {
  for (const RecordedReport& report : reports) {
    if (report.text.find(text) != std::string::npos) return true;
  }
  return false;
}
