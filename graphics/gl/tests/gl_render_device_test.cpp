// Creation, context selection and shutdown of the OpenGL device over the recording table and a
// scripted context layer.
#include <gtest/gtest.h>

#include <vector>

#include "app/window/gl_context.h"
#include "graphics/device/device_selection.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_test_fixture.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// The scripted context layer: the level it grants, what it was asked, what it made current.
struct ScriptedLayer {
  int32_t grant = 0;
  std::vector<int32_t> requested;
  int madeCurrent = 0;
  int destroyed = 0;
  GLContextRecord main{};
  bool hasMain = false;
};
ScriptedLayer* gScript = nullptr;
std::vector<int32_t> gEvents;

void RecordEvent(int32_t event) { gEvents.push_back(event); }

const GLDeviceContextLayer kScriptedLayer = {
    [](int32_t level) {
      gScript->requested.push_back(level);
      gScript->hasMain = gScript->grant != 0;
      return gScript->grant;
    },
    []() -> GLContextRecord* { return gScript->hasMain ? &gScript->main : nullptr; },
    [](GLContextRecord*) {},
    [](GLContextRecord*, bool) {
      ++gScript->madeCurrent;
      return true;
    },
    []() {
      ++gScript->destroyed;
      gScript->hasMain = false;
    },
    // The recording table's current context.
    [](const GLContextRecord*) { return GLContextHandle{0x1000}; },
};

class OpenGLRenderDeviceTest : public RecordedGLApiTest {
 protected:
  OpenGLRenderDeviceTest() {
    gScript = &script;
    gEvents.clear();
    SetGLDeviceContextLayer(&kScriptedLayer);
    GetEngineEventList(kEventListGraphicsDeviceEvent).Add(ToCallbackFunction(&RecordEvent), nullptr, nullptr);
  }
  ~OpenGLRenderDeviceTest() override {
    GetEngineEventList(kEventListGraphicsDeviceEvent).Remove(&RecordEvent);
    SetGLDeviceContextLayer(nullptr);
    GetGraphicsOptions().openGLLevel = 0;
    gScript = nullptr;
  }
  // A device whose GLApi loads from the recording table.
  OpenGLRenderDevice* NewDevice() {
    auto* device = new OpenGLRenderDevice();
    table.Install(device->GetApi());
    device->GetApi().SetCapabilityRecords(&capabilities, &glCapabilities);
    return device;
  }

  ScriptedLayer script;
};

TEST_F(OpenGLRenderDeviceTest, KindsRequestTheirLevelsAndTheObtainedLevelGivesTheKind) {
  struct Case {
    int32_t kind, forced, grant;
    int32_t requested, resultKind;
  };
  const Case cases[] = {
      {kRendererOpenGLLegacy, 0, 1, 1, kRendererOpenGLLegacy},
      {kRendererOpenGLEmbedded, 0, 3, 4, kRendererOpenGLEmbedded},
      {kRendererOpenGLCore, 0, 6, 12, kRendererOpenGLCore},
      {kRendererOpenGLEmbedded, 9, 9, 9, kRendererOpenGLCore},
      {kRendererOpenGLCore, 2, 2, 2, kRendererOpenGLEmbedded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.forced);
    script = ScriptedLayer{};
    script.grant = c.grant;
    GetGraphicsOptions().openGLLevel = c.forced;
    OpenGLRenderDevice* device = NewDevice();
    const int32_t level = c.forced != 0 ? c.forced : GetDefaultGLLevelForKind(c.kind);
    ASSERT_TRUE(device->Initialize(level));
    EXPECT_EQ(script.requested, std::vector<int32_t>{c.requested});
    EXPECT_EQ(device->GetRendererKind(), c.resultKind);
    EXPECT_TRUE(device->IsDeviceReady());
    delete device;
    EXPECT_EQ(script.destroyed, 1);
  }
  EXPECT_EQ(gEvents, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(OpenGLRenderDeviceTest, AFailedInitializeSendsOnlyTheShutdownEventAndMakesNothingCurrent) {
  script.grant = 0;
  EXPECT_EQ(CreateOpenGLDevice(kRendererOpenGLCore), nullptr);
  EXPECT_EQ(script.requested, std::vector<int32_t>{12});
  EXPECT_EQ(gEvents, std::vector<int32_t>{1});
  EXPECT_EQ(script.madeCurrent, 0);
  EXPECT_EQ(script.destroyed, 0);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(OpenGLRenderDeviceTest, SelectingContextsMakesOneSetPerContextAndTheFirstIsMain) {
  script.grant = 12;
  OpenGLRenderDevice* device = NewDevice();
  ASSERT_TRUE(device->Initialize(12));
  GLContextObjectTable* table_ = device->GetContextObjects();
  ASSERT_EQ(table_->GetCount(), 1u);
  GLContextObjects* main = table_->GetMain();
  EXPECT_EQ(main->contextHandle, GLContextHandle{0x1000});
  // The same handle again: nothing new, the state reset still runs.
  const int resets = table.CountCalls("glDepthFunc");
  EXPECT_EQ(table_->Select(device->GetApi(), 0x1000), main);
  EXPECT_EQ(table.CountCalls("glDepthFunc"), resets + 1);
  GLContextObjects* second = table_->Select(device->GetApi(), 0x2000);
  EXPECT_NE(second, main);
  EXPECT_EQ(table_->GetCount(), 2u);
  // "Whatever is current" on a filled table selects the main set.
  EXPECT_EQ(table_->Select(device->GetApi(), kCurrentGLContext), main);
  table_->ResetAll(device->GetApi());
  EXPECT_EQ(table_->GetCurrent(), nullptr);
  EXPECT_EQ(table_->Select(device->GetApi(), 0x2000), second);
  delete device;
}

TEST_F(OpenGLRenderDeviceTest, VertexLayoutsGetOneDeclarationEachAndLookupsAfterAFrameTakeNoLock) {
  script.grant = 12;
  OpenGLRenderDevice* device = NewDevice();
  ASSERT_TRUE(device->Initialize(12));
  uint8_t layout[32] = {0, 0, 2, 3};
  void* declaration = device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout));
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout)), declaration);
  device->EndFrame();
  const uint64_t locks = device->GetSharedMaps().GetLockAcquisitions();
  EXPECT_EQ(device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout)), declaration);
  EXPECT_EQ(device->GetSharedMaps().GetLockAcquisitions(), locks);
  delete device;
}

}  // namespace
