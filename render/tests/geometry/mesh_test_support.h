// The fixture of the mesh tests: the object system with the mesh class, the recording test device
// as the main device, reports recorded, and a few builders of small meshes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device/tests/support/recording_render_device.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/tests/recorded_reports.h"

class MeshTest : public ::testing::Test {
 public:
  static inline std::vector<RecordedReport>& reports = RecordedReportList();

 protected:
  void SetUp() override;
  void TearDown() override;

  Mesh* NewMesh();
  // A mesh of count vertices at (i, 2i, 3i) with the channels of mask (positions always).
  Mesh* NewMeshWithVertices(uint32_t count, uint32_t mask = 1);
  size_t ErrorCount() const;
  bool AnyReportContains(const std::string& text) const;

  RecordingRenderDevice* device = nullptr;
  std::vector<Mesh*> meshes;
};
