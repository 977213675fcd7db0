// The light tests' set-up with the classes the GI tests of materials and skies need: shaders,
// materials and the scene render settings, whose global slot is cleared again afterwards.
#pragma once

#include <gtest/gtest.h>

#include "objects/interfaces/global_slots.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/tests/lighting/lights/light_test_support.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

class GiRenderClassesTest : public LightTestBase {
 protected:
  void SetUp() override {
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineSceneRenderSettingsClass());
    LightTestBase::SetUp();
  }
  void TearDown() override {
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    LightTestBase::TearDown();
    UndefineSceneRenderSettingsClass();
    UndefineMaterialClass();
    ShaderPropertyName::ReleaseRegistry();
  }
};
