// The UI tree tests' set-up: the object system with the rectangle, mesh, texture and UI classes on
// the recording device, roots and elements on Entities of their own, meshes of known submeshes, and
// the materials a test declares loaded.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/window/display_manager.h"
#include "objects/entities/entity.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_root.h"

void RegisterUiTreeTestClasses();

// A display manager of a fixed screen size.
class FixedDisplay : public DisplayManager {
 public:
  FixedDisplay(int32_t width, int32_t height) : width_(width), height_(height) {}
  bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  bool IsFullScreen() const override { return false; }
  float GetDpi() const override { return 96.0f; }

 private:
  int32_t width_, height_;
};

class UiTreeTest : public TextureTest {
 public:
  static std::set<int32_t> loadedMaterials;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A root on an active Entity with a rectangle transform, below parent's object when given.
  UiRoot* NewRoot(Component* parent = nullptr);
  // An element below parent's object.
  UiGeometryRenderer* NewElement(Component* parent);
  // An element below parent's object that draws: a one-quad mesh and one loaded material (any
  // registered object stands for a material).
  UiGeometryRenderer* NewDrawnElement(Component* parent);
  static LayoutRectComponent* RectOf(Component* component);
  // A mesh of subMeshCount submeshes, each a quad (4 vertices, 6 indices) of its own.
  Mesh* NewQuadMesh(uint32_t subMeshCount);
  // Runs the root's frame update and waits for its batch job.
  static void Update(UiRoot* root);
  size_t WarningCount() const;

  std::vector<Entity*> entities;
  std::vector<Object*> loose;
};
