// What the immediate texture drawing, screen element, sky and splash logo tests share: the material tests' set-up with
// the texture classes, the global shader state, a built-in resource registry holding the default
// texture material's shader, a display of 640 x 480, and the quads the recording device drew.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/builtin_resource_registry.h"
#include "foundation/reporting/report.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/core_classes.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/tests/material_test_support.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"

constexpr int32_t kTestDisplayWidth = 640;
constexpr int32_t kTestDisplayHeight = 480;

inline bool TestDisplaySize(int32_t* width, int32_t* height) {
  *width = kTestDisplayWidth;
  *height = kTestDisplayHeight;
  return true;
}

inline size_t gTextureDrawingErrors = 0;
inline void CountTextureDrawingReport(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t,
                                      intptr_t) {
  if ((flags & kReportError) != 0) ++gTextureDrawingErrors;
}

class TextureDrawingTest : public MaterialTest {
 protected:
  void SetUp() override {
    gTextureDrawingErrors = 0;
    SetReportHandler(&CountTextureDrawingReport);
    DefineTextureClasses();
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    MaterialTest::SetUp();
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    SetDisplaySizeSource(&TestDisplaySize);
    auto* registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
    objects_.push_back(registry);
    Shader* shader = MakeShader(TextureShaderData(), kTextureDrawShaderName);
    ASSERT_TRUE(registry->Add(kTextureDrawShaderName, shader->GetObjectId()));
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
  }
  void TearDown() override {
    // The object system's shutdown forgets the cached material; the test destroys it.
    if (Material* material = GetDefaultTextureMaterial()) objects_.push_back(material);
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    SetDisplaySizeSource(nullptr);
    DestroyGlobalShaderRenderState();
    MaterialTest::TearDown();
    UndefineCoreClass(kClassIdBuiltinResourceRegistry);
    UndefineTextureClasses();
    SetReportHandler(nullptr);
  }
  static size_t ErrorReports() { return gTextureDrawingErrors; }
  // Shader data of one pass (or the passes given) declaring the main texture.
  ShaderData* TextureShaderData(std::vector<ShaderPass*> passes = {}) {
    return MakeData([](ShaderValueSheet& sheet) { sheet.CreateTextureProperty(Id("_MainTex"), 2); }, passes);
  }
  Texture2D* NewTexture(int32_t width, int32_t height) {
    auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_TRUE(texture->InitTexture(width, height, kPixelFormatRGBA32, 0, 1, 1, nullptr));
    objects_.push_back(texture);
    return texture;
  }
  // The vertices of every draw of the device, in order.
  std::vector<std::vector<TextureQuadVertex>> DrawnVertices() const {
    std::vector<std::vector<TextureQuadVertex>> draws;
    for (const RecordedCall& call : device.Only(kRenderDeviceOperationDrawBuffers)) {
      std::vector<TextureQuadVertex> vertices;
      if (!call.streamBytes.empty()) {
        const std::vector<uint8_t>& bytes = call.streamBytes[0];
        vertices.resize(bytes.size() / sizeof(TextureQuadVertex));
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(TextureQuadVertex));
      }
      draws.push_back(vertices);
    }
    return draws;
  }
};

// The texture drawing set-up with cameras, the sky component and the screen-element classes, and
// camera entities the test owns.
class ScreenDrawingTest : public TextureDrawingTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    ASSERT_TRUE(DefineCameraSkyComponentClass());
    ASSERT_TRUE(DefineScreenElementClasses());
    TextureDrawingTest::SetUp();
  }
  void TearDown() override {
    for (Entity* entity : entities_) DestroyEntityHierarchy(entity);
    TextureDrawingTest::TearDown();
    UndefineScreenElementClasses();
    UndefineCameraSkyComponentClass();
    UndefineCameraClass();
  }
  Entity* NewEntity(const char* name, const char* first, const char* second = nullptr) {
    Entity* entity = CreateEntityWithComponents(name, "TransformComponent", first, second, nullptr);
    entities_.push_back(entity);
    return entity;
  }
  Camera* NewCamera(const char* extra = nullptr) {
    return static_cast<Camera*>(FindComponentOfType(NewEntity("eye", "Camera", extra), &Camera::typeInfo));
  }
  template <class T>
  static T* ComponentOf(const Entity* entity) {
    return static_cast<T*>(FindComponentOfType(entity, &T::typeInfo));
  }

 private:
  std::vector<Entity*> entities_;
};
