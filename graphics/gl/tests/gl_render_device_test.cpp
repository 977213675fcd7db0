// Creation, context selection and shutdown of the OpenGL device over the recording table and a
// scripted context layer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/window/gl_context.h"
#include "graphics/device/external_surface_provider.h"
#include "graphics/device/texture_handle_map.h"
#include "foundation/tests/report_capture.h"
#include "graphics/gl/gl_blit_program.h"
#include "graphics/gl/gl_geometry_buffer.h"
#include "graphics/gl/gl_program_values.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/device_selection.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_test_fixture.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

// The scripted context layer: the level it grants, what it was asked, what it made current.
struct ScriptedLayer {
  // Level the scripted layer answers with, where 0 stands for a refused context. Tests set it
  // before Initialize, because the request callback reads it at that moment.
  int32_t grant = 0;
  std::vector<int32_t> requested;
  int madeCurrent = 0;
  int destroyed = 0;
  int released = 0;
  // Stands in for the main context's record. The layer hands out its address only while hasMain is
  // set, which the request callback turns on for a non-zero grant and the destroy callback turns
  // off.
  GLContextRecord main{};
  bool hasMain = false;
};
// The layer is a table of plain function pointers, so its lambdas cannot capture anything and
// reach the running test's script through this global. It is valid only between the fixture's
// constructor and destructor.
ScriptedLayer* gScript = nullptr;
// Device events in the order they were sent: in these tests 0 follows a successful initialization
// and 1 a shutdown. The fixture's constructor empties it, so events of an earlier test do not leak
// in.
std::vector<int32_t> gEvents;

void RecordEvent(int32_t event) { gEvents.push_back(event); }

// Positional table of context operations, so the order of the lambdas has to match the members of
// GLDeviceContextLayer. It must outlive any device that uses it, which its namespace-scope
// lifetime gives.
const GLDeviceContextLayer kScriptedLayer = {
    [](int32_t level) {
      // The level is recorded before the answer is decided, so a refused request still shows up in
      // the list. With a grant of 0 no main record appears and 0 is returned.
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
      // Counts the call and withdraws the main record, so a test can tell one destruction from two
      // and a later main-context lookup yields null.
      ++gScript->destroyed;
      gScript->hasMain = false;
    },
    // The recording table's current context.
    [](const GLContextRecord*) { return GLContextHandle{0x1000}; },
    []() { ++gScript->released; },
};

// Puts the scripted layer and the event listener in place for one test. The work sits in the
// constructor and destructor, not in SetUp and TearDown, so a derived fixture can override those
// two without calling up and still get it.
class OpenGLRenderDeviceTest : public RecordedGLApiTest {
 protected:
  OpenGLRenderDeviceTest() {
    gScript = &script;
    gEvents.clear();
    SetGLDeviceContextLayer(&kScriptedLayer);
    GetEngineEventList(kEventListGraphicsDeviceEvent).Add(ToCallbackFunction(&RecordEvent), nullptr, nullptr);
  }
  // Takes back what the constructor and the tests changed in process-wide state: the listener, the
  // layer and the forced level. It runs after a derived TearDown, so a device deleted there still
  // finds the layer and the script; gScript is therefore cleared last.
  ~OpenGLRenderDeviceTest() override {
    GetEngineEventList(kEventListGraphicsDeviceEvent).Remove(&RecordEvent);
    SetGLDeviceContextLayer(nullptr);
    GetGraphicsOptions().openGLLevel = 0;
    gScript = nullptr;
  }
  // A device whose GLApi loads from the recording table.
  OpenGLRenderDevice* NewDevice() {
    // The recording table has to be installed before Initialize, which already issues GL calls.
    // The device gets pointers to the fixture's capability records, so a test can change a
    // capability later and see the device act on it. The caller owns the device and deletes it.
    auto* device = new OpenGLRenderDevice();
    table.Install(device->GetApi());
    device->GetApi().SetCapabilityRecords(&capabilities, &glCapabilities);
    return device;
  }

  // Owned by the fixture and reached by the callbacks through gScript. Tests reset it by
  // assignment, which keeps its address, so the global stays valid.
  ScriptedLayer script;
};

// The kind a device reports comes from the level it obtained, not from the kind that was asked
// for. An embedded request forced to level 9 ends up as core, and a core request forced to level 2
// ends up as embedded.
TEST_F(OpenGLRenderDeviceTest, KindsRequestTheirLevelsAndTheObtainedLevelGivesTheKind) {
  struct Case {
    // A forced level of 0 means no override, and the kind's default level is requested: 1 for
    // legacy, 4 for embedded, 12 for core. Any other value is requested as it stands.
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
    // Starts each case with empty counters, since the destroyed count below is expected to be
    // exactly 1 per device.
    script = ScriptedLayer{};
    script.grant = c.grant;
    GetGraphicsOptions().openGLLevel = c.forced;
    OpenGLRenderDevice* device = NewDevice();
    const int32_t level = c.forced != 0 ? c.forced : GetDefaultGLLevelForKind(c.kind);
    ASSERT_TRUE(device->Initialize(level));
    EXPECT_EQ(script.requested, std::vector<int32_t>{c.requested});
    EXPECT_EQ(device->GetRendererKind(), c.resultKind);
    EXPECT_TRUE(device->IsDeviceReady());
    // The context is destroyed by the device's destructor, so the count can only be checked after
    // the delete.
    delete device;
    EXPECT_EQ(script.destroyed, 1);
  }
  // Five devices, each sending 0 when it comes up and 1 when it goes, strictly paired because one
  // is deleted before the next is made.
  EXPECT_EQ(gEvents, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

// A refused context must leave no trace in the context layer. The request for level 12 is seen,
// but with no main record there is nothing to make current and nothing to destroy, and a listener
// gets event 1 without a 0 before it.
TEST_F(OpenGLRenderDeviceTest, AFailedInitializeSendsOnlyTheShutdownEventAndMakesNothingCurrent) {
  script.grant = 0;
  EXPECT_EQ(CreateOpenGLDevice(kRendererOpenGLCore), nullptr);
  EXPECT_EQ(script.requested, std::vector<int32_t>{12});
  EXPECT_EQ(gEvents, std::vector<int32_t>{1});
  EXPECT_EQ(script.madeCurrent, 0);
  EXPECT_EQ(script.destroyed, 0);
  EXPECT_TRUE(table.Calls().empty());
}

// The context table keeps one set of objects per context handle. Selecting finds the set by handle
// or makes it, and the set made during Initialize stays the main one however many follow.
TEST_F(OpenGLRenderDeviceTest, SelectingContextsMakesOneSetPerContextAndTheFirstIsMain) {
  script.grant = 12;
  OpenGLRenderDevice* device = NewDevice();
  ASSERT_TRUE(device->Initialize(12));
  GLContextObjectTable* table_ = device->GetContextObjects();
  ASSERT_EQ(table_->GetCount(), 1u);
  GLContextObjects* main = table_->GetMain();
  // The handle is the one the scripted layer reports as current, 0x1000, although Initialize was
  // never given it directly.
  EXPECT_EQ(main->contextHandle, GLContextHandle{0x1000});
  // The same handle again: nothing new, the state reset still runs.
  const int resets = table.CountCalls("glDepthFunc");
  // Selecting the context that is already current is not a no-op: glDepthFunc serves here as the
  // sign that the state reset went out again, exactly once per selection.
  EXPECT_EQ(table_->Select(device->GetApi(), 0x1000), main);
  EXPECT_EQ(table.CountCalls("glDepthFunc"), resets + 1);
  GLContextObjects* second = table_->Select(device->GetApi(), 0x2000);
  EXPECT_NE(second, main);
  EXPECT_EQ(table_->GetCount(), 2u);
  // "Whatever is current" on a filled table selects the main set.
  EXPECT_EQ(table_->Select(device->GetApi(), kCurrentGLContext), main);
  // Resetting leaves no set current but keeps the sets themselves, so selecting 0x2000 afterwards
  // returns the same pointer as before instead of a new set.
  table_->ResetAll(device->GetApi());
  EXPECT_EQ(table_->GetCurrent(), nullptr);
  EXPECT_EQ(table_->Select(device->GetApi(), 0x2000), second);
  delete device;
}

// Drivers may hand out the handle of a destroyed context again. If the old set were found for it,
// the device would bind a vertex array that the new context never made, so forgetting a handle has
// to drop its set completely.
TEST_F(OpenGLRenderDeviceTest, AForgottenContextsHandleSelectedAgainGetsObjectsOfItsOwn) {
  script.grant = 12;
  // Has to be set before Initialize, so that the main set and the later ones are made with vertex
  // arrays, which this test counts.
  glCapabilities.glHasVertexArrayObjects = 1;
  OpenGLRenderDevice* device = NewDevice();
  ASSERT_TRUE(device->Initialize(12));
  GLApi& api = device->GetApi();
  GLContextObjectTable* contexts = device->GetContextObjects();
  GLContextObjects* main = contexts->GetMain();
  // Select does not stand for a context switch of the platform; the test moves the table's current
  // context itself, and does so first, so that the calls made by the selection belong to the right
  // context.
  table.SetCurrentContext(0x2000);
  ASSERT_NE(contexts->Select(api, 0x2000), main);
  // A framebuffer the context made counts as live until the context goes.
  const size_t liveBefore = api.GetLiveObjectCounts().framebuffers;
  // Made through the api while 0x2000 is current, so it is charged to that context. The live count
  // is compared with the value before, because the sets may hold framebuffers of their own.
  api.GenFramebuffer();
  EXPECT_EQ(api.GetLiveObjectCounts().framebuffers, liveBefore + 1);
  const int arraysMade = table.CountCalls("glGenVertexArrays");
  // The main context is selected again before the other is forgotten. Forgetting a set that is not
  // current leaves the current one alone, which is what the check for main below relies on.
  table.SetCurrentContext(0x1000);
  contexts->Select(api, 0x1000);
  contexts->Forget(api, 0x2000);
  EXPECT_EQ(contexts->GetCount(), 1u);
  EXPECT_EQ(contexts->GetCurrent(), main);
  // The framebuffer was never deleted by a call; it went with its context, and the live count has
  // to follow or it would drift upwards with each context lost.
  EXPECT_EQ(api.GetLiveObjectCounts().framebuffers, liveBefore);
  // A later context with the same handle makes its own vertex array instead of binding one it
  // never made; the main set and its handle stay.
  table.SetCurrentContext(0x2000);
  GLContextObjects* again = contexts->Select(api, 0x2000);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, main);
  EXPECT_EQ(table.CountCalls("glGenVertexArrays"), arraysMade + 1);
  EXPECT_EQ(contexts->GetMain(), main);
  // Forgetting the current set leaves nothing current until the next selection; an unknown
  // handle changes nothing.
  contexts->Forget(api, 0x2000);
  EXPECT_EQ(contexts->GetCurrent(), nullptr);
  contexts->Forget(api, 0x3000);
  EXPECT_EQ(contexts->GetCount(), 1u);
  // Brings the main context back before the device is deleted, so the shutdown runs with a current
  // set.
  table.SetCurrentContext(0x1000);
  EXPECT_EQ(contexts->Select(api, 0x1000), main);
  delete device;
}

// Vertex declarations live in maps shared under a lock. Equal layout bytes give back the same
// declaration, and once a frame has ended a known layout is found without taking that lock, which
// keeps draws from contending for it.
TEST_F(OpenGLRenderDeviceTest, VertexLayoutsGetOneDeclarationEachAndLookupsAfterAFrameTakeNoLock) {
  script.grant = 12;
  OpenGLRenderDevice* device = NewDevice();
  ASSERT_TRUE(device->Initialize(12));
  // The layout is compared by content, 32 bytes of it. The first four bytes describe one channel
  // and the rest stay zero, so both later calls present an equal key.
  uint8_t layout[32] = {0, 0, 2, 3};
  void* declaration = device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout));
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout)), declaration);
  device->EndFrame();
  // The counter is read after EndFrame, so the locks of the first two lookups and of the frame's
  // end do not matter; the lookup that follows must leave it unchanged.
  const uint64_t locks = device->GetSharedMaps().GetLockAcquisitions();
  EXPECT_EQ(device->CreateVertexLayout(reinterpret_cast<const VertexLayoutDesc*>(layout)), declaration);
  EXPECT_EQ(device->GetSharedMaps().GetLockAcquisitions(), locks);
  delete device;
}

// A device made on the scripted layer, with the texture map.
class OpenGLDeviceOperationsTest : public OpenGLRenderDeviceTest {
 protected:
  // The texture map is created before the device, since texture records are kept in it. Recorded
  // calls are cleared at the end, so the counts in each test start from zero and exclude those of
  // Initialize. A failed assertion here makes the test body be skipped.
  void SetUp() override {
    script.grant = 12;
    ASSERT_TRUE(TextureHandleMap::Create());
    device = NewDevice();
    ASSERT_TRUE(device->Initialize(12));
    table.ClearCalls();
  }
  void TearDown() override {
    // Covers ids 1 to 8, so a test that makes records must stay within that range or remove them
    // itself. The records and the device go before the map; deleting the device is harmless if
    // SetUp stopped before making it, as the pointer is then null.
    for (TextureId id = 1; id <= 8; ++id) ForgetGLTextureRecord(id);
    delete device;
    TextureHandleMap::Destroy();
  }
  // Describes a texture without making one: the GL name is invented by the test and no GL call is
  // issued. The values are assigned by position, so a change to the member order of
  // GLTextureRecord has to be carried over here. The format row defaults to 3.
  GLTextureRecord* Record(TextureId id, GLuint name, uint32_t kind, uint32_t width, uint32_t height, uint32_t depth,
                          uint32_t mips, uint32_t row = 3) {
    GLTextureRecord* record = CreateGLTextureRecord(id);
    *record = {name, 0, kind, row, width, height, depth, mips, 0};
    return record;
  }
  static RenderTargetSetup Targets(RenderSurface* color) { return ColorTargetSetup(color); }
  // Two 8 x 8 colour surfaces over renderbuffers 41 and 42.
  static void MakeRenderbufferSurfaces(GLRenderSurface* first, GLRenderSurface* second) {
    // The two surfaces are alike except for their renderbuffer names, so any difference in the
    // framebuffer chosen for them comes from the storage and not from size or sample count.
    for (GLRenderSurface* surface : {first, second}) {
      surface->base.width = surface->base.height = 8;
      surface->base.samples = 1;
      surface->base.color = 1;
    }
    first->colorRenderbuffer = 41;
    second->colorRenderbuffer = 42;
  }
  // A vertex buffer of 64 zero bytes and the layout of one float3 position per 12 bytes.
  DeviceBuffer* PositionBuffer() {
    DeviceBuffer* vertices = device->CreateVertexBuffer();
    uint8_t memory[64] = {};
    device->UpdateBuffer(vertices, 0, 12, sizeof memory, memory, 0);
    return vertices;
  }
  // The key is zeroed before its one channel is filled, because a lookup compares the whole key.
  // Repeated calls give the same entry, which belongs to the device's shared maps, so tests do not
  // free it.
  VertexLayoutEntry* PositionLayout() {
    VertexLayoutKey key{};
    key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
    return static_cast<VertexLayoutEntry*>(device->CreateVertexLayout(&key));
  }
  OpenGLRenderDevice* device = nullptr;
};

// SetRenderTargets only notes a request; the next clear or draw commits it. Replacing the request
// before that must cost no bind for the set that was never used.
TEST_F(OpenGLDeviceOperationsTest, SettingTargetsTwiceBindsOnlyTheSecondSetOnceAtTheNextClear) {
  GLRenderSurface first{}, second{};
  MakeRenderbufferSurfaces(&first, &second);
  device->SetRenderTargets(Targets(&first.base));
  device->SetRenderTargets(Targets(&second.base));
  // Fetching the pair here also creates the framebuffer, so the calls of its creation are cleared
  // away and the clear below shows its bind alone.
  const GLObjectPair wanted = device->GetFramebufferCache()->GetOrCreateFramebuffer(Targets(&second.base));
  table.ClearCalls();
  const float color[4] = {1, 0, 0, 1};
  device->Clear(1, color, 1.0f, 0);
  EXPECT_EQ(table.CountCalls("glBindFramebuffer"), 1);
  EXPECT_EQ(table.CountCalls("glClear"), 1);
  ASSERT_FALSE(table.Calls().empty());
  // The bind has to be the first call: a clear issued before it would hit the previously bound
  // framebuffer.
  EXPECT_EQ(table.Calls().front(),
            GLCall("glBindFramebuffer", device->GetApi().translation->GetFramebufferTarget(0), wanted.name));
  // A surface that only differs in its sample count shares the framebuffer.
  GLRenderSurface twin = second;
  twin.base.samples = 4;
  EXPECT_EQ(device->GetFramebufferCache()->GetOrCreateFramebuffer(Targets(&twin.base)), wanted);
  // Destroying the requested colour surface sends the next clear to the window's framebuffer.
  device->GetFramebufferCache()->OnSurfaceDestroyed(&second.base, device->GetContextObjects());
  device->Clear(1, color, 1.0f, 0);
  EXPECT_EQ(device->GetFramebufferCache()->GetActiveFramebuffer().name, 0u);
}

// Framebuffer objects are not shared between contexts, so a name can be deleted only while its own
// context is current. Deleting it elsewhere could hit an unrelated framebuffer with the same
// number, hence the deletion is put off.
TEST_F(OpenGLDeviceOperationsTest, AFramebufferOfAnotherContextGoesWhenThatContextIsCurrentAgain) {
  GLContextObjectTable* contexts = device->GetContextObjects();
  GLApi& api = device->GetApi();
  GLRenderSurface surface{};
  surface.base.width = surface.base.height = 8;
  surface.base.samples = 1;
  surface.base.color = 1;
  surface.colorRenderbuffer = 51;
  table.SetCurrentContext(0x2000);
  GLContextObjects* other = contexts->Select(api, 0x2000);
  other->framebuffers.GetOrCreateFramebuffer(Targets(&surface.base));
  table.SetCurrentContext(0x1000);
  GLContextObjects* main = contexts->Select(api, 0x1000);
  table.ClearCalls();
  // The main context's cache is told, and it reaches the other sets through the context table
  // passed along. No delete may go out yet, since 0x1000 is current and the framebuffer belongs to
  // 0x2000.
  main->framebuffers.OnSurfaceDestroyed(&surface.base, contexts);
  EXPECT_EQ(table.CountCalls("glDeleteFramebuffers"), 0);
  table.SetCurrentContext(0x2000);
  contexts->Select(api, 0x2000);
  // Activation is the moment when the deletions that were put off are carried out, and it needs
  // the matching context to be current already.
  other->framebuffers.ActivateForContext(nullptr, nullptr);
  EXPECT_EQ(table.CountCalls("glDeleteFramebuffers"), 1);
  // Leaves the main context current for the fixture's TearDown.
  table.SetCurrentContext(0x1000);
  contexts->Select(api, 0x1000);
}

// A blit needs a viewport of its own and no scissor, and has to hand back both as found. That
// includes the case where the scissor was already off, which must not come back on.
TEST_F(OpenGLDeviceOperationsTest, ABlitRestoresTheViewportAndTheScissorItFound) {
  float rect[4];
  NormalizeBlitRect(64, 32, 0, 0, 64, 32, rect);
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0, 0, kBlitRectScale, kBlitRectScale}));
  // The rectangle is divided by the surface size: 16/64 and 8/32 give the offsets of 0.25, 32/64
  // and 16/32 the extents of 0.5.
  NormalizeBlitRect(64, 32, 16, 8, 32, 16, rect);
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));

  device->SetViewport({1, 2, 30, 40});
  device->SetScissorRect({3, 4, 5, 6});
  {
    // The inner block matters: the scope object restores the state in its destructor, so the
    // checks after the brace see the restored values.
    BlitViewportScope scope(*device, {10, 10, 8, 8});
    EXPECT_FALSE(device->IsScissorEnabled());
    RectInt viewport{};
    EXPECT_EQ(*device->GetViewport(&viewport), (RectInt{10, 10, 8, 8}));
  }
  RectInt viewport{}, scissor{};
  EXPECT_EQ(*device->GetViewport(&viewport), (RectInt{1, 2, 30, 40}));
  EXPECT_TRUE(device->IsScissorEnabled());
  EXPECT_EQ(*device->GetScissorRect(&scissor), (RectInt{3, 4, 5, 6}));
  // The scissor rectangle stays set while the test is off, so a scope that looked at the rectangle
  // alone would wrongly enable it again.
  device->DisableScissor();
  { BlitViewportScope scope(*device, {0, 0, 4, 4}); }
  EXPECT_FALSE(device->IsScissorEnabled());
}

TEST_F(OpenGLDeviceOperationsTest, TexturesBindByRecordAndUnknownIdsBindNothing) {
  Record(5, 77, kGLTexture2D, 4, 4, 1, 1);
  // The first member is the stage and the last the texture id. Id 6 has no record, so binding it
  // on stage 1 after id 5 must empty the stage; keeping 77 there would sample a stale texture. The
  // third entry is held back for the deletion part.
  const TextureBinding bindings[3] = {{1, 0, 5}, {1, 0, 6}, {0, 0, 5}};
  device->SetTextures(0, 2, bindings);
  EXPECT_EQ(table.CountCalls("glBindTexture"), 2);
  const std::vector<RecordedGLCall>& calls = table.Calls();
  std::vector<RecordedGLCall> binds;
  for (const RecordedGLCall& call : calls) {
    if (call.name == "glBindTexture") binds.push_back(call);
  }
  EXPECT_EQ(binds, (std::vector<RecordedGLCall>{GLCall("glBindTexture", GL_TEXTURE_2D, 77),
                                                GLCall("glBindTexture", GL_TEXTURE_2D, 0)}));
  // The native pointer is the GL name cast to a pointer and not the address of anything, so it
  // must not be dereferenced. An id without a record gives null.
  EXPECT_EQ(device->GetNativeTexture(5), reinterpret_cast<void*>(77));
  EXPECT_EQ(device->GetNativeTexture(6), nullptr);

  // Deleting a texture bound on two stages empties both.
  device->SetTextures(0, 1, &bindings[2]);
  const TextureBinding again = {3, 0, 5};
  device->SetTextures(0, 1, &again);
  device->DeleteTexture(5);
  // The cached stage goes to the invalid name and not merely to 0. GL may give a deleted name to a
  // new texture, and a cache still holding 77 would then skip a bind that is needed.
  EXPECT_EQ(device->GetStateCache().textureStages.stages[0].texture, kInvalidGLName);
  EXPECT_EQ(device->GetStateCache().textureStages.stages[3].texture, kInvalidGLName);
  EXPECT_EQ(FindGLTextureRecord(5), nullptr);
  EXPECT_EQ(table.CountCalls("glDeleteTextures"), 1);
}

// Image copies work on the texture records alone, so the sizes given here decide how many calls go
// out and how large they are.
TEST_F(OpenGLDeviceOperationsTest, CopiesCopyTheRightLevelsAndRefuseWhatCannotBeCopied) {
  glCapabilities.glHasCopyImage = 1;
  Record(1, 11, kGLTexture2DArray, 8, 8, 4, 2);
  Record(2, 12, kGLTexture2DArray, 8, 8, 4, 2);
  Record(3, 13, kGLTexture3D, 8, 8, 4, 1);
  Record(4, 14, kGLTexture2D, 100, 6, 1, 4);
  Record(5, 15, kGLTexture2D, 100, 6, 1, 4);
  EXPECT_TRUE(device->CopyWholeTexture(1, 2));
  EXPECT_EQ(table.CountCalls("glCopyImageSubData"), 8);  // 4 layers x 2 levels
  table.ClearCalls();
  EXPECT_TRUE(device->CopyWholeTexture(1, 3));
  ASSERT_EQ(table.CountCalls("glCopyImageSubData"), 2);  // one layer of depth 4, each level
  // Depth is the last argument of glCopyImageSubData. Into a 3D texture the four layers travel as
  // one box of depth 4, where the copy between two arrays used a call per layer.
  EXPECT_EQ(table.Calls().front().arguments.back(), 4.0);
  table.ClearCalls();
  // Level 3 of a 100 x 6 texture is 100 >> 3 = 12 wide, and 6 >> 3 = 0 is raised to 1 in height. A
  // height of 0 would copy nothing.
  EXPECT_TRUE(device->CopyTextureElement(4, 0, 3, 5, 0, 3));
  ASSERT_EQ(table.CountCalls("glCopyImageSubData"), 1);
  const std::vector<double>& arguments = table.Calls().front().arguments;
  // Width, height and depth are the last three arguments, so they are counted from the end.
  EXPECT_EQ(arguments[arguments.size() - 3], 12.0);
  EXPECT_EQ(arguments[arguments.size() - 2], 1.0);

  // Rows whose size words differ refuse, once; a missing destination refuses; without image copies
  // nothing is copied and the copy says so.
  table.ClearCalls();
  // Looks for any format row whose size differs from that of row 3, the default of Record.
  // Searching for it keeps the test independent of the order of the format table; finding none is
  // a failure, as the refusal could then not be tested.
  int32_t wide = 0;
  for (int32_t row = 1; row < kGLFormatRowCount && wide == 0; ++row) {
    if (device->GetApi().translation->GetFormatRecord(row).size !=
        device->GetApi().translation->GetFormatRecord(3).size) {
      wide = row;
    }
  }
  ASSERT_NE(wide, 0);
  Record(6, 16, kGLTexture2D, 100, 6, 1, 4, static_cast<uint32_t>(wide));
  EXPECT_FALSE(device->CopyWholeTexture(4, 6));
  // Id 99 was never recorded, so the copy has no destination to work with and returns false.
  EXPECT_FALSE(device->CopyWholeTexture(4, 99));
  glCapabilities.glHasCopyImage = 0;
  EXPECT_FALSE(device->CopyWholeTexture(4, 5));
  EXPECT_EQ(table.CountCalls("glCopyImageSubData"), 0);
}

// Registrations are kept as a plain list without a check for duplicates, so two of the same
// surface cause two mip generations. Generating empties the list, and the next frame starts from
// none.
TEST_F(OpenGLDeviceOperationsTest, ARenderTextureRegisteredTwiceGetsItsMipsTwice) {
  Record(8, 18, kGLTexture2D, 16, 16, 1, 5);
  GLRenderSurface surface{};
  surface.base.textureId = 8;
  surface.textureKind = kGLTexture2D;
  device->GetPendingMips().Register(&surface.base);
  device->GetPendingMips().Register(&surface.base);
  device->GetPendingMips().Generate(device->GetApi());
  EXPECT_EQ(table.CountCalls("glGenerateMipmap"), 2);
  EXPECT_EQ(device->GetPendingMips().GetCount(), 0u);
}

TEST_F(OpenGLDeviceOperationsTest, BufferLocksMapTheRangeToTheEndWithTheUsagesAccessBits) {
  // With explicit flushing the unmap has to announce how many bytes were written, which is why one
  // flush call is expected below besides the unmap.
  glCapabilities.glExplicitMappedFlush = 1;
  uint8_t memory[64] = {};
  // The address glMapBufferRange will answer with, so that the pointer returned by MapBuffer can
  // be compared with something known.
  table.SetMappedPointer(memory);
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  device->UpdateBuffer(buffer, 1, 12, 64, memory, 0);
  EXPECT_EQ(static_cast<GLGeometryBuffer*>(buffer)->GetPoolKind(), 1);
  table.ClearCalls();
  // Mapping at offset 16 covers the remaining 64 - 16 = 48 bytes, whatever part of it the caller
  // ends up writing.
  EXPECT_EQ(device->MapBuffer(buffer, 16, 0), memory);
  ASSERT_EQ(table.CountCalls("glMapBufferRange"), 1);
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name != "glMapBufferRange") continue;
    EXPECT_EQ(call.arguments[1], 16);
    EXPECT_EQ(call.arguments[2], 48);
    // In GL's access bits 0x3A is 0x02 write, 0x08 invalidate buffer, 0x10 flush explicit and 0x20
    // unsynchronized. The read bit is absent, so the mapped memory must not be read back.
    EXPECT_EQ(call.arguments[3], 0x3A);
  }
  device->UnmapBuffer(buffer, 48);
  EXPECT_EQ(table.CountCalls("glFlushMappedBufferRange"), 1);
  EXPECT_EQ(table.CountCalls("glUnmapBuffer"), 1);
  // A static buffer is not locked through a mapping; an index buffer of usage 2 then 0 changes kind.
  device->UpdateBuffer(buffer, 0, 12, 64, memory, 0);
  // After the update with usage 0 the same buffer counts as static, and MapBuffer answers null.
  // Callers have to check for that before writing.
  EXPECT_EQ(device->MapBuffer(buffer, 0, 0), nullptr);
  DeviceBuffer* indices = device->CreateIndexBuffer();
  device->UpdateBuffer(indices, 2, 0, 32, memory, 0);
  // The pool kind joins buffer type and usage: index usage 2 gives 6 and index usage 0 gives 4,
  // while the vertex buffer of usage 1 above gave 1. Updating with another usage has to move the
  // buffer to the other pool.
  EXPECT_EQ(static_cast<GLGeometryBuffer*>(indices)->GetPoolKind(), 6);
  device->UpdateBuffer(indices, 0, 0, 32, memory, 0);
  EXPECT_EQ(static_cast<GLGeometryBuffer*>(indices)->GetPoolKind(), 4);
  device->DeleteBuffer(buffer);
  device->DeleteBuffer(indices);
}

// Shader writes are not visible to later texture fetches until a barrier is issued. The tracker
// compares when a texture was written with when a barrier of the needed kind last went out, so
// reading the same texture again costs nothing.
TEST_F(OpenGLDeviceOperationsTest, ATextureWrittenByAShaderGetsOneFetchBarrierAtTheFlushAfterItsBind) {
  Record(3, 30, kGLTexture2D, 4, 4, 1, 1);
  GLBarrierTracker& barriers = device->GetBarriers();
  // The flush that follows stands for the dispatch, which stamps the texture as written. A texture
  // bind after that finds a write no fetch barrier has covered yet.
  device->BindImageForWrite(3, 0);
  barriers.FlushBarriers(device->GetApi());  // the dispatch that writes
  const TextureBinding binding = {0, -1, 3};
  table.ClearCalls();
  device->SetTextures(2, 1, &binding);
  barriers.FlushBarriers(device->GetApi());
  // The second bind and flush repeat the first. Since nothing has written the texture in between,
  // the barrier already issued still covers it and the list below has a single entry.
  device->SetTextures(2, 1, &binding);
  barriers.FlushBarriers(device->GetApi());
  std::vector<RecordedGLCall> issued;
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name == "glMemoryBarrier") issued.push_back(call);
  }
  EXPECT_EQ(issued, std::vector<RecordedGLCall>{GLCall("glMemoryBarrier", GL_TEXTURE_FETCH_BARRIER_BIT)});
  // A pending bit the next work does not need stays pending for a later flush.
  barriers.DeferBarrier(barriers.currentStamp, kGLBarrierBufferUpdate);
  table.ClearCalls();
  barriers.FlushBarriers(device->GetApi());
  EXPECT_EQ(table.CountCalls("glMemoryBarrier"), 0);
  EXPECT_EQ(barriers.pendingBarriers, GLbitfield{GL_BUFFER_UPDATE_BARRIER_BIT});
}

// Slots run from 0 to 7. Slot 8 is rejected with a report before any state changes, so the device
// still says that it has no random-write targets.
TEST_F(OpenGLDeviceOperationsTest, RandomWriteSlotsAboveSevenAreReportedAndChangeNothing) {
  RenderSurface surface{};
  surface.textureId = 5;
  ReportCapture reports;
  device->SetRandomWriteTexture(8, &surface);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_FALSE(device->HasRandomWriteTargets());
  device->SetRandomWriteBuffer(2, 77);
  EXPECT_TRUE(device->HasRandomWriteTargets());
  device->ClearRandomWriteTargets();
  EXPECT_FALSE(device->HasRandomWriteTargets());
  // Without compute support constant buffers get id 0.
  capabilities.supportsCompute = 0;
  const int32_t sizes[2] = {64, 16};
  // Filled with 5 beforehand, so that a 0 afterwards shows that the ids were written and not just
  // left alone.
  int32_t ids[2] = {5, 5};
  device->CreateConstantBuffers(2, sizes, ids);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 0);
}

// The device remembers the last value of each parameter up to 64 words and skips equal uploads.
// The 17-element array has 17 x 4 = 68 words, too many to remember, so it is sent on each apply.
TEST_F(OpenGLDeviceOperationsTest, UnchangedValuesUpToSixtyFourWordsAreNotSentAgain) {
  // The source is empty, so no OpenGL program results. The test puts a made-up name in later,
  // which is enough because the calls only reach the recording table.
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  EXPECT_EQ(program.notSupported, 0);
  program.parameters = NewTagged<GpuProgramParameters>(20);
  program.parameters->AddValueEx(1, 3, 1, 0, 1, 4, -1, 0, nullptr);   // float4
  program.parameters->AddValueEx(2, 4, 17, 0, 1, 4, -1, 0, nullptr);  // float4[17]: 68 words
  program.parameters->Finalize();
  ASSERT_TRUE(program.BuildValueLayout());
  // Builds a value stream: for each parameter a header with its index in the low and its element
  // count in the high 16 bits, then the raw words. 0xFFFF ends the values, 0 says that no textures
  // follow and 0xFFFFFFFF ends the buffers. With 17 elements that makes 1 + 4 + 1 + 68 + 3 = 77
  // words.
  auto stream = [](float first, uint32_t arrayCount) {
    std::vector<uint32_t> words = {0u | 1u << 16};
    for (int i = 0; i < 4; ++i) {
      float value = first + static_cast<float>(i);
      uint32_t word;
      // Copies the bits of the float into the word; a cast would convert 1.0 to the integer 1.
      std::memcpy(&word, &value, 4);
      words.push_back(word);
    }
    words.push_back(1u | arrayCount << 16);
    words.insert(words.end(), arrayCount * 4, 0x3F800000u);
    words.push_back(0xFFFFu);
    words.push_back(0);
    words.push_back(0xFFFFFFFFu);
    return words;
  };
  // Without an OpenGL program nothing happens.
  std::vector<uint32_t> words = stream(1.0f, 17);
  ApplyProgramValues(*device, program, *program.parameters, reinterpret_cast<const uint8_t*>(words.data()),
                     words.size() * 4);
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 0);
  program.glProgram = 7;
  for (int pass = 0; pass < 2; ++pass) {
    ApplyProgramValues(*device, program, *program.parameters, reinterpret_cast<const uint8_t*>(words.data()),
                       words.size() * 4);
  }
  // The float4 once, the 68-word array both times.
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 3);
  // The float4 now starts at 2.0 and differs from the remembered one, so it goes out again
  // together with the array: 3 + 2 = 5.
  words = stream(2.0f, 17);
  ApplyProgramValues(*device, program, *program.parameters, reinterpret_cast<const uint8_t*>(words.data()),
                     words.size() * 4);
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 5);
  // A stream naming a parameter the program lacks is reported and goes no further.
  ReportCapture reports;
  // Index 5 does not exist among the two parameters. The length of an unknown parameter cannot be
  // known, so the rest of the stream cannot be read and applying stops there.
  words = {5u | 1u << 16, 0};
  ApplyProgramValues(*device, program, *program.parameters, reinterpret_cast<const uint8_t*>(words.data()),
                     words.size() * 4);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 5);
}

// A section holding nothing but blank lines counts as no stage at all. Compiling it would attach a
// geometry shader without a main function and the link would fail.
TEST_F(OpenGLDeviceOperationsTest, AnEmptyGeometrySectionGivesNoGeometryStageAndNoQuery) {
  const char* source =
      "#version 330 core\n#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n"
      "#ifdef GEOMETRY\n\n#endif\n";
  const GLSLProgramStages stages = SplitProgramStages(source);
  EXPECT_EQ(stages.vertex, "#version 330 core\nvoid main() {}");
  EXPECT_EQ(stages.fragment, "#version 330 core\nvoid main() {}");
  EXPECT_TRUE(stages.geometry.empty());
  EXPECT_TRUE(stages.hull.empty());
  // The recording table compiles nothing, so the status queries need a scripted 1 for the build to
  // go through and leave a program.
  table.SetQueryAnswer("glGetShaderiv", GL_COMPILE_STATUS, 1);
  table.SetQueryAnswer("glGetProgramiv", GL_LINK_STATUS, 1);
  // Geometry shaders are available here, so the missing stage comes from the empty section and not
  // from the context.
  glCapabilities.glHasGeometryShaders = 1;
  table.ClearCalls();
  GLSLGpuProgram program(device, source, GLSLProgramDescription{});
  EXPECT_NE(program.glProgram, 0u);
  EXPECT_EQ(program.hasGeometryStage, 0);
  EXPECT_EQ(table.CountCalls("glCreateShader"), 2);
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name == "glGetProgramiv") {
      // Asking for the geometry input type of a program without a geometry shader raises
      // GL_INVALID_OPERATION, so the query must not be made at all.
      EXPECT_NE(call.arguments[1], GL_GEOMETRY_INPUT_TYPE);
    }
  }
  // A fragment stage of an ES level gets the default precision after its preamble.
  EXPECT_EQ(InsertAfterPreamble("#version 100\n#extension GL_OES_x : enable\nvoid main() {}", "P\n"),
            "#version 100\n#extension GL_OES_x : enable\nP\nvoid main() {}");
}

// The (width, height) of every image upload call, in order.
std::vector<std::pair<int, int>> UploadedSizes(const RecordingGLTable& table) {
  std::vector<std::pair<int, int>> sizes;
  for (const RecordedGLCall& call : table.Calls()) {
    // The place of width and height depends on the call: the sub-image calls carry the x and y
    // offsets ahead of them, and the 3D one a z offset as well.
    if (call.name == "glTexImage2D" || call.name == "glCompressedTexImage2D") {
      sizes.emplace_back(static_cast<int>(call.arguments[3]), static_cast<int>(call.arguments[4]));
    } else if (call.name == "glTexSubImage2D" || call.name == "glCompressedTexSubImage2D") {
      sizes.emplace_back(static_cast<int>(call.arguments[4]), static_cast<int>(call.arguments[5]));
    } else if (call.name == "glTexSubImage3D") {
      sizes.emplace_back(static_cast<int>(call.arguments[5]), static_cast<int>(call.arguments[6]));
    }
  }
  return sizes;
}

// Level n has each side shifted right by n and held at 1 or more. For 7 x 5 this gives 7 x 5, 3 x
// 2 and 1 x 1, so odd sizes round down.
TEST_F(OpenGLDeviceOperationsTest, UploadsSendEveryFaceLayerAndLevelAtItsShiftedSize) {
  std::vector<uint8_t> pixels(4096, 0x7F);
  device->UploadTexture2D(1, kGLTexture2D, pixels.data(), static_cast<int32_t>(pixels.size()), 7, 5, 4, 3, 0, 0, 0);
  EXPECT_EQ(UploadedSizes(table), (std::vector<std::pair<int, int>>{{7, 5}, {3, 2}, {1, 1}}));
  ASSERT_NE(FindGLTextureRecord(1), nullptr);
  EXPECT_EQ(FindGLTextureRecord(1)->mipCount, 3u);
  table.ClearCalls();
  // 4 x 4 RGBA32 with 3 levels: 64 + 16 + 4 bytes a face.
  device->UploadTextureCube(2, pixels.data(), 84, 6 * 84, 4, 4, 3, 0, 0);
  // Six faces of three levels each make 18 uploads. The record keeps the faces as a depth of 6.
  EXPECT_EQ(UploadedSizes(table).size(), 18u);
  EXPECT_EQ(FindGLTextureRecord(2)->depth, 6u);
  EXPECT_EQ(FindGLTextureRecord(2)->kind, static_cast<uint32_t>(kGLTextureCube));
  table.ClearCalls();
  device->UploadTexture2DArray(3, pixels.data(), 84, 4, 4, 4, 4, 3, 0, 0);
  // Four layers of three levels each, 84 bytes a layer, go out as 4 x 3 = 12 calls, each for a
  // single layer and level.
  EXPECT_EQ(table.CountCalls("glTexSubImage3D"), 12);
  EXPECT_EQ(FindGLTextureRecord(3)->depth, 4u);
  // Too few bytes for the size and levels: reported, nothing sent.
  ReportCapture reports;
  table.ClearCalls();
  // An 8 x 8 level of four-byte pixels takes 256 bytes and only 100 are offered. The size is
  // checked before the first call, since the driver would otherwise read past the end of the
  // caller's memory.
  device->UploadTexture2D(4, kGLTexture2D, pixels.data(), 100, 8, 8, 4, 1, 0, 0, 0);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(UploadedSizes(table).empty());
}

TEST_F(OpenGLDeviceOperationsTest, SamplingWithoutMipsIsBilinearAndSparseSizesMustDivideIntoPages) {
  Record(5, 50, kGLTexture2D, 4, 4, 1, 1);
  table.ClearCalls();
  device->SetTextureSamplingState(5, kGLTexture2D, 2, 1, 0, 0.0f, false, 2);
  EXPECT_GE(table.CountCalls("glTexParameteri"), 1);
  bool linear = false;
  for (const RecordedGLCall& call : table.Calls()) {
    // Each minification call overwrites the answer, so the last one counts, as it does in GL
    // itself.
    if (call.name == "glTexParameteri" && call.arguments[1] == GL_TEXTURE_MIN_FILTER) linear = call.arguments[2] == GL_LINEAR;
  }
  EXPECT_TRUE(linear);
  table.ClearCalls();
  // Kind 9 is not a texture kind the device accepts, so the call returns without touching any
  // texture's parameters.
  device->SetTextureSamplingState(5, 9, 2, 1, 0, 0.0f, false, 2);
  EXPECT_EQ(table.CountCalls("glTexParameteri"), 0);

  // Without the driver's sparse textures nothing is made.
  EXPECT_EQ(device->CreateSparseTexture(6, 1024, 1024, 4, 1, 0), (TileSize{1, 1}));
  // The device loaded its functions before this export, so the entry point has to be put into its
  // api by hand. From here on sparse textures count as supported.
  table.Export("glTexPageCommitmentARB");
  device->GetApi().glTexPageCommitment =
      reinterpret_cast<decltype(device->GetApi().glTexPageCommitment)>(table.EntryFor("glTexPageCommitmentARB"));
  // Scripts the driver's answers: pages of 256 x 256 and two sparse levels. They decide which
  // texture sizes are accepted below.
  table.SetQueryAnswer("glGetInternalformativ", GL_VIRTUAL_PAGE_SIZE_X_ARB, 256);
  table.SetQueryAnswer("glGetInternalformativ", GL_VIRTUAL_PAGE_SIZE_Y_ARB, 256);
  table.SetQueryAnswer("glGetTexParameteriv", GL_NUM_SPARSE_LEVELS_ARB, 2);
  {
    ReportCapture reports;
    // 1000 is not a multiple of the 256-wide page (1000 = 3 x 256 + 232), so the texture is
    // refused with a report and a tile size of 1 x 1, the same answer as without support.
    EXPECT_EQ(device->CreateSparseTexture(6, 1000, 1000, 4, 1, 0), (TileSize{1, 1}));
    EXPECT_EQ(reports.Count(), 1u);
  }
  // 1024 / 256 = 4 and 512 / 256 = 2 divide evenly, so the texture is made and its tile size is
  // the driver's page.
  EXPECT_EQ(device->CreateSparseTexture(7, 1024, 512, 4, 3, 0), (TileSize{256, 256}));
  table.ClearCalls();
  // Tile (1, 1) of level 0 starts at 1 x 256 in both directions. Null data gives the page back,
  // which shows as the final 0, the commit argument, in the expected call.
  device->UpdateSparseTextureTile(7, 1, 1, 0, nullptr, 0, 0);
  ASSERT_EQ(table.CountCalls("glTexPageCommitment"), 1);
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name == "glTexPageCommitment") {
      EXPECT_EQ(call, GLCall("glTexPageCommitment", GL_TEXTURE_2D, 0, 256, 256, 0, 256, 256, 1, 0));
    }
  }
  device->DeleteTexture(7);
}

TEST_F(OpenGLDeviceOperationsTest, BuiltInMatricesAreUploadedOnlyWhenTheTransformsTheyDeriveFromChanged) {
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  program.glProgram = 7;
  // Distinct locations from 10 to 15 let the test read from the recorded calls which of the six
  // entries were uploaded.
  for (int32_t entry = 0; entry < 6; ++entry) program.builtinMatrices[entry].location = 10 + entry;
  // Entry 4 is declared as four vectors.
  program.builtinMatrices[4].vectorArray = 1;
  GpuProgramBindings* programs[6] = {&program};
  device->SetGpuPrograms(programs, nullptr, 0);
  EXPECT_EQ(device->GetCurrentProgram(), &program);
  EXPECT_EQ(table.CountCalls("glUseProgram"), 1);
  // Issues one draw and lists the locations it uploaded matrices to. Matrices are sent at the draw
  // and not when they are set, so several changes between two draws cost a single upload.
  auto uploadsAtDraw = [&] {
    table.ClearCalls();
    device->DrawProcedural(kTopologyTriangles, 3, 1);
    std::vector<int32_t> locations;
    for (const RecordedGLCall& call : table.Calls()) {
      if (call.name == "glUniformMatrix4fv" || call.name == "glUniform4fv") {
        locations.push_back(static_cast<int32_t>(call.arguments[0]));
      }
    }
    return locations;
  };
  const std::vector<int32_t> all = {10, 11, 12, 13, 14, 15};
  // A program bind marks them all.
  EXPECT_EQ(uploadsAtDraw(), all);
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 1);
  // Nothing changed since the previous draw, so the second one has to send none of the six.
  EXPECT_TRUE(uploadsAtDraw().empty());
  Matrix44 matrix;
  matrix.SetIdentity();
  // A new projection touches only entry 0. A new view or world matrix, as the next checks show,
  // marks all six entries.
  device->SetProjectionMatrix(matrix);
  EXPECT_EQ(uploadsAtDraw(), std::vector<int32_t>{10});
  device->SetViewMatrix(matrix);
  EXPECT_EQ(uploadsAtDraw(), all);
  device->SetWorldMatrix(matrix);
  EXPECT_EQ(uploadsAtDraw(), all);
  // An absent entry is skipped.
  program.builtinMatrices[2].location = -1;
  device->SetWorldMatrix(matrix);
  EXPECT_EQ(uploadsAtDraw(), (std::vector<int32_t>{10, 11, 13, 14, 15}));
  // A program of another kind leaves none current, and draws upload nothing.
  program.programKind = 1;
  device->SetGpuPrograms(programs, nullptr, 0);
  EXPECT_EQ(device->GetCurrentProgram(), nullptr);
  device->SetViewMatrix(matrix);
  EXPECT_TRUE(uploadsAtDraw().empty());
  // Puts back the kind and removes the made-up name before the program object goes out of scope.
  program.programKind = kGLSLProgramKind;
  program.glProgram = 0;
}

// A repeated request for the same targets is dropped before it counts as a change or causes a
// bind. Read-only depth is the exception: it has to take effect even when the surfaces stay the
// same.
TEST_F(OpenGLDeviceOperationsTest, TheSameTargetsAgainAreNoRequestUnlessTheyAskForReadOnlyDepth) {
  GLRenderSurface surface{};
  surface.base.width = surface.base.height = 8;
  surface.base.samples = 1;
  surface.base.color = 1;
  surface.colorRenderbuffer = 41;
  GLFramebufferCache* cache = device->GetFramebufferCache();
  RenderTargetSetup set = Targets(&surface.base);
  device->SetRenderTargets(set);
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 1u);
  EXPECT_TRUE(cache->IsPending());
  const float color[4] = {1, 0, 0, 1};
  // The clear commits the waiting request, which is why the cache no longer reports one as
  // pending.
  device->Clear(1, color, 1.0f, 0);
  EXPECT_FALSE(cache->IsPending());
  table.ClearCalls();
  device->SetRenderTargets(set);
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 1u);
  EXPECT_FALSE(cache->IsPending());
  device->Clear(1, color, 1.0f, 0);
  EXPECT_EQ(table.CountCalls("glBindFramebuffer"), 0);
  // The read-only depth flag requests the set again and commits it at once.
  set.flags = kRenderTargetReadOnlyDepth;
  device->SetRenderTargets(set);
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 2u);
  // Unlike an ordinary request this one is already committed when SetRenderTargets returns, so
  // nothing is pending although no draw or clear has followed.
  EXPECT_FALSE(cache->IsPending());
  EXPECT_EQ(cache->GetRequestedSet().flags, kRenderTargetReadOnlyDepth);
  // The back buffer is a change, waiting for the next draw.
  device->SetRenderTargets(Targets(device->backBufferColor));
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 3u);
  EXPECT_TRUE(cache->IsPending());
}

// Both capabilities are needed for the switch. The device remembers the last request, so asking
// twice for the same state sends one call.
TEST_F(OpenGLDeviceOperationsTest, SrgbWritesSwitchOnlyOnChangeAndOnlyWhereTheDriverCan) {
  glCapabilities.hasSrgbTextures = 1;
  glCapabilities.glHasFramebufferSrgb = 1;
  auto switches = [&] {
    return table.CountCalls("glEnable") + table.CountCalls("glDisable");
  };
  device->SetSRGBWrite(true);
  device->SetSRGBWrite(true);
  // Compares the complete list of calls, so the repeated request must have sent nothing at all,
  // not even another kind of call.
  EXPECT_EQ(table.Calls(), (std::vector<RecordedGLCall>{GLCall("glEnable", GL_FRAMEBUFFER_SRGB)}));
  EXPECT_TRUE(device->GetSRGBWrite());
  device->SetSRGBWrite(false);
  EXPECT_EQ(switches(), 2);
  EXPECT_FALSE(device->GetSRGBWrite());
  // A driver without the switch keeps the request and answers that it does not write sRGB.
  glCapabilities.glHasFramebufferSrgb = 0;
  table.ClearCalls();
  device->SetSRGBWrite(true);
  EXPECT_EQ(switches(), 0);
  // The getter answers what the driver really does, so callers can tell that their request had no
  // effect.
  EXPECT_FALSE(device->GetSRGBWrite());
}

// A worker thread's block carries no length, so its end has to be found by walking the stream with
// the program's parameters. Measuring and applying must therefore agree on the format, or whatever
// is read after the block would start in the wrong place.
TEST_F(OpenGLDeviceOperationsTest, TheWorkersValueStreamIsMeasuredToItsEndAndApplied) {
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  program.parameters = NewTagged<GpuProgramParameters>(20);
  program.parameters->AddValueEx(1, 3, 1, 0, 1, 4, -1, 0, nullptr);  // float4
  program.parameters->AddValueEx(2, 4, 1, 0, 4, 4, -1, kValueParameterMatrix, nullptr);  // float4x4
  program.parameters->Finalize();
  ASSERT_TRUE(program.BuildValueLayout());
  program.glProgram = 7;
  // The float4, the matrix, the end; no textures; one storage buffer pair, the end.
  std::vector<uint32_t> words = {0u | 1u << 16, 1, 2, 3, 4, 1u | 1u << 16};
  words.insert(words.end(), 16, 0x3F800000u);
  // 0xFFFF ends the values, 0 says no textures, then comes one buffer pair (3, 0) and the closing
  // 0xFFFFFFFF. The whole stream has 1 + 4 + 1 + 16 + 5 = 27 words, or 108 bytes.
  words.insert(words.end(), {0xFFFFu, 0, 3, 0, 0xFFFFFFFFu});
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  EXPECT_EQ(MeasureProgramValueStream(*program.parameters, bytes), words.size() * 4);
  GpuProgramBindings* programs[6] = {&program};
  // Blocks and programs are parallel arrays of six; a slot without a program has a null block.
  const uint8_t* blocks[6] = {bytes};
  device->ApplyGpuPrograms(programs, nullptr, blocks);
  EXPECT_EQ(device->GetCurrentProgram(), &program);
  EXPECT_EQ(table.CountCalls("glUseProgram"), 1);
  EXPECT_EQ(table.CountCalls("glUniform4fv"), 1);
  EXPECT_EQ(table.CountCalls("glUniformMatrix4fv"), 1);
  // A stream naming a parameter the program lacks is measured up to that header and reported.
  const std::vector<uint32_t> bad = {0u | 1u << 16, 1, 2, 3, 4, 9u | 1u << 16, 0xFFFFu};
  const auto* badBytes = reinterpret_cast<const uint8_t*>(bad.data());
  // Header, four values and the unknown header make 6 words, 24 bytes: the bad header itself is
  // counted, what follows it is not.
  EXPECT_EQ(MeasureProgramValueStream(*program.parameters, badBytes), 24u);
  ReportCapture reports;
  blocks[0] = badBytes;
  device->ApplyGpuPrograms(programs, nullptr, blocks);
  EXPECT_EQ(reports.Count(), 1u);
  program.glProgram = 0;
}

// The two inversion switches cancel each other. One on gives counter-clockwise front faces, both
// on give clockwise again, and a call goes out only when the combined result changes.
TEST_F(OpenGLDeviceOperationsTest, TheFrontWindingFollowsBothCullingSwitchesAndTheForcedCullReappliesTheRasterState) {
  device->SetInvertCulling(true);
  device->SetInvertCulling(true);
  EXPECT_EQ(table.Calls(), (std::vector<RecordedGLCall>{GLCall("glFrontFace", GL_CCW)}));
  table.ClearCalls();
  device->SetObjectInvertCulling(true);
  EXPECT_EQ(table.Calls(), (std::vector<RecordedGLCall>{GLCall("glFrontFace", GL_CW)}));
  device->SetInvertCulling(false);
  EXPECT_EQ(table.Calls().back(), GLCall("glFrontFace", GL_CCW));

  const RasterStateDesc back = {2, 0, 0.0f};
  device->SetRasterState(device->CreateRasterState(&back));
  table.ClearCalls();
  // Forcing mode 0 disables culling although the bound state asks for mode 2. The state is applied
  // again at once, without waiting for the next SetRasterState, and a repeated force sends
  // nothing.
  device->SetForcedCullMode(0);
  EXPECT_EQ(table.CountCalls("glDisable"), 1);
  table.ClearCalls();
  device->SetForcedCullMode(0);
  EXPECT_TRUE(table.Calls().empty());
  // Without the forced mode the state's own culling is back.
  device->SetForcedCullMode(-1);
  // A forced mode of -1 means none, so mode 2 of the bound state returns and culling is enabled
  // again.
  EXPECT_EQ(table.CountCalls("glEnable"), 1);
}

// Where the driver has no base-vertex draws, the base vertex is folded into the attribute
// pointers. That costs a new attribute setup whenever the base changes, so consecutive draws with
// the same base should share one.
TEST_F(OpenGLDeviceOperationsTest, WithoutBaseVertexDrawsEachNewBaseVertexSetsTheAttributesUpAgain) {
  glCapabilities.glMaxVertexAttribs = 16;
  uint8_t memory[256] = {};
  DeviceBuffer* vertices = device->CreateVertexBuffer();
  DeviceBuffer* indices = device->CreateIndexBuffer();
  device->UpdateBuffer(vertices, 0, 12, sizeof memory, memory, 0);
  device->UpdateBuffer(indices, 0, 0, 64, memory, 0);
  VertexLayoutKey key{};
  key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
  auto* layout = static_cast<VertexLayoutEntry*>(device->CreateVertexLayout(&key));
  ASSERT_NE(layout, nullptr);
  const VertexStream stream = {vertices, 12};
  // The first two ranges share base vertex 0 and differ in their index offset. The third is a
  // strip with base vertex 8, 10 indices and 3 instances.
  const DrawRange ranges[3] = {{kTopologyTriangles, 0, 3, 0, 0, 3, 1, 0},
                               {kTopologyTriangles, 6, 3, 0, 0, 3, 1, 0},
                               {kTopologyTriangleStrip, 12, 10, 8, 0, 10, 3, 0}};
  for (const uint8_t baseVertex : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(baseVertex);
    glCapabilities.glHasBaseVertex = baseVertex;
    // Drops the state remembered from the previous pass; otherwise attributes already set up would
    // not be sent again and the list of offsets would come out short.
    device->InvalidateState();
    device->currentStatistics.Reset();
    table.ClearCalls();
    device->DrawBuffers(indices, &stream, 1, ranges, 3, layout, 1);
    std::vector<double> offsets;
    std::vector<double> baseVertices;
    for (const RecordedGLCall& call : table.Calls()) {
      // With a vertex buffer bound the pointer argument is a byte offset into that buffer, so a
      // base vertex of 8 at a stride of 12 shows as 96.
      if (call.name == "glVertexAttribPointer") offsets.push_back(call.arguments[5]);
      if (call.name == "glDrawElementsInstancedBaseVertex" || call.name == "glDrawElementsBaseVertex") {
        baseVertices.push_back(call.arguments.back());
      }
    }
    // Without the driver's base vertex the third draw's 8 vertices move into the attribute offset.
    EXPECT_EQ(offsets, baseVertex != 0 ? std::vector<double>{0} : (std::vector<double>{0, 8 * 12}));
    // Draws of base vertex 0 need no base-vertex call.
    EXPECT_EQ(baseVertices, baseVertex != 0 ? std::vector<double>{8} : std::vector<double>{});
    // 1 + 1 triangles, then a strip of 10 indices (8 triangles) three times.
    EXPECT_EQ(device->currentStatistics.primitives, 26u);
    EXPECT_EQ(device->currentStatistics.drawCalls, 3u);
    EXPECT_EQ(device->currentStatistics.vertices, 3u + 3u + 30u);
  }
  device->DeleteBuffer(vertices);
  device->DeleteBuffer(indices);
}

// A geometry stage accepts a single input topology. The mismatch is reported the first time and
// then stays quiet, so a draw repeated each frame does not flood the log.
TEST_F(OpenGLDeviceOperationsTest, ADrawOfAnotherTopologyThanTheGeometryStageTakesIsReportedOnce) {
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  program.glProgram = 7;
  program.geometryInputTopology = kTopologyLines;
  GpuProgramBindings* programs[6] = {&program};
  device->SetGpuPrograms(programs, nullptr, 0);
  DeviceBuffer* vertices = PositionBuffer();
  VertexLayoutEntry* layout = PositionLayout();
  const VertexStream stream = {vertices, 12};
  const DrawRange lines = {kTopologyLines, 0, 0, 0, 0, 2, 1, 0};
  const DrawRange triangles = {kTopologyTriangles, 0, 0, 0, 0, 3, 1, 0};
  ReportCapture reports;
  device->DrawBuffers(nullptr, &stream, 1, &lines, 1, layout, 1);
  EXPECT_EQ(reports.Count(), 0u);
  for (int i = 0; i < 2; ++i) device->DrawBuffers(nullptr, &stream, 1, &triangles, 1, layout, 1);
  EXPECT_EQ(reports.Count(), 1u);
  // Every draw went out all the same.
  EXPECT_EQ(device->currentStatistics.drawCalls, 3u);
  device->DeleteBuffer(vertices);
  program.glProgram = 0;
}

// Where the context has this rule, a target without the sRGB flag turns the GL switch off while
// the caller's request is kept. The next sRGB target or the back buffer can then turn it on again
// without a new request.
TEST_F(OpenGLDeviceOperationsTest, LinearTargetsSwitchSrgbWritesOffAndTheBackBufferSwitchesThemBackOn) {
  glCapabilities.hasSrgbTextures = 1;
  glCapabilities.glHasFramebufferSrgb = 1;
  glCapabilities.glLinearTargetsDisableSrgb = 1;
  GLRenderSurface linear{}, srgb{};
  MakeRenderbufferSurfaces(&linear, &srgb);
  srgb.base.flags = kRenderSurfaceSrgb;
  device->SetRenderTargets(Targets(device->backBufferColor));
  device->SetSRGBWrite(true);
  // The switch goes out within SetRenderTargets itself, while the framebuffer bind still waits for
  // a draw, so the last recorded call is the one to look at.
  auto last = [&] { return table.Calls().back(); };
  EXPECT_EQ(last(), GLCall("glEnable", GL_FRAMEBUFFER_SRGB));
  device->SetRenderTargets(Targets(&linear.base));
  EXPECT_EQ(last(), GLCall("glDisable", GL_FRAMEBUFFER_SRGB));
  // The request stands while the linear target has the switch off.
  EXPECT_TRUE(device->GetSRGBWrite());
  device->SetRenderTargets(Targets(&srgb.base));
  EXPECT_EQ(last(), GLCall("glEnable", GL_FRAMEBUFFER_SRGB));
  // Two changes without a draw between them: the switch goes off for the linear target and must be
  // on again for the back buffer.
  device->SetRenderTargets(Targets(&linear.base));
  device->SetRenderTargets(Targets(device->backBufferColor));
  EXPECT_EQ(last(), GLCall("glEnable", GL_FRAMEBUFFER_SRGB));
  // Without the rule linear targets keep what was asked for.
  glCapabilities.glLinearTargetsDisableSrgb = 0;
  table.ClearCalls();
  device->SetRenderTargets(Targets(&linear.base));
  EXPECT_EQ(table.CountCalls("glDisable"), 0);
}

// The line draw after the point draw shows that the mode is switched off again straight after the
// points and not left on for other topologies.
TEST_F(OpenGLDeviceOperationsTest, PointDrawsSwitchTheProgramPointSizeOnAroundTheDrawWhereTheContextNeedsIt) {
  DeviceBuffer* vertices = PositionBuffer();
  VertexLayoutEntry* layout = PositionLayout();
  const VertexStream stream = {vertices, 12};
  const DrawRange points = {kTopologyPoints, 0, 0, 0, 0, 4, 1, 0};
  const DrawRange lines = {kTopologyLines, 0, 0, 0, 0, 4, 1, 0};
  for (const uint8_t needed : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(needed);
    glCapabilities.glEnableProgramPointSizeForPoints = needed;
    table.ClearCalls();
    device->DrawBuffers(nullptr, &stream, 1, &points, 1, layout, 1);
    device->DrawBuffers(nullptr, &stream, 1, &lines, 1, layout, 1);
    std::vector<std::string> sequence;
    for (const RecordedGLCall& call : table.Calls()) {
      if (call == GLCall("glEnable", GL_PROGRAM_POINT_SIZE)) sequence.push_back("on");
      if (call == GLCall("glDisable", GL_PROGRAM_POINT_SIZE)) sequence.push_back("off");
      // Matching the prefix accepts both glDrawArrays and its instanced form, since the test does
      // not care which one the device picks.
      if (call.name.rfind("glDrawArrays", 0) == 0) sequence.push_back("draw");
    }
    EXPECT_EQ(sequence, needed != 0 ? (std::vector<std::string>{"on", "draw", "off", "draw"})
                                    : (std::vector<std::string>{"draw", "draw"}));
  }
  device->DeleteBuffer(vertices);
}

TEST_F(OpenGLDeviceOperationsTest, TheSmallOperationsIssueTheirCallsOnlyWhereTheContextHasThem) {
  struct Case {
    const char* name;
    // Switches the capability that the operation depends on. Cases whose operation has no such
    // condition leave it empty and expect the same calls both ways.
    void (*set)(GLCapabilities&, bool);
    void (*run)(OpenGLRenderDevice&);
    std::vector<RecordedGLCall> with, without;
  };
  const Case cases[] = {
      {"blend barrier", [](GLCapabilities& gl, bool on) { gl.glHasNonCoherentBlendEquations = on; },
       [](OpenGLRenderDevice& d) { d.BlendBarrier(); }, {GLCall("glBlendBarrier")}, {}},
      {"desktop capability", [](GLCapabilities& gl, bool on) { gl.glLevel = on ? 12 : 3; },
       [](OpenGLRenderDevice& d) { d.SetDesktopCapability(true); },
       {GLCall("glEnable", GetGLCapability(kGLDesktopCapability))}, {}},
      {"finish", [](GLCapabilities&, bool) {}, [](OpenGLRenderDevice& d) { d.Finish(); }, {GLCall("glFinish")},
       {GLCall("glFinish")}},
      // One draw buffer goes through glDrawBuffer on desktop levels and glDrawBuffers on ES ones.
      {"draw buffer", [](GLCapabilities& gl, bool on) { gl.glLevel = on ? 12 : 3; },
       [](OpenGLRenderDevice& d) { d.SetDrawBuffersForTargets(true); }, {GLCall("glDrawBuffer", GL_BACK)},
       {GLCall("glDrawBuffers", 1)}},
      {"no draw buffer", [](GLCapabilities&, bool) {},
       [](OpenGLRenderDevice& d) { d.SetDrawBuffersForTargets(false); }, {GLCall("glDrawBuffer", GL_NONE)},
       {GLCall("glDrawBuffer", GL_NONE)}},
  };
  // The driver's blend barrier (the table exports it only by an extension's name).
  device->GetApi().glBlendBarrier = reinterpret_cast<decltype(device->GetApi().glBlendBarrier)>(
      table.EntryFor("glBlendBarrier"));
  ASSERT_NE(device->GetApi().glBlendBarrier, nullptr);
  // Calls by name and first argument (the rest are pointers).
  auto firstArguments = [](const std::vector<RecordedGLCall>& calls) {
    std::vector<RecordedGLCall> out;
    for (const RecordedGLCall& call : calls) {
      out.push_back({call.name, call.arguments.empty() ? std::vector<double>{}
                                                       : std::vector<double>{call.arguments[0]}});
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool on : {true, false}) {
      // Two of the cases lower the level to 3, so it is put back before each run and a case does
      // not depend on the one before it.
      glCapabilities.glLevel = 12;
      c.set(glCapabilities, on);
      // The window is the committed target, so nothing but the operation's own calls go out.
      device->SetRenderTargets(Targets(device->backBufferColor));
      const float color[4] = {0, 0, 0, 0};
      // Clears nothing, as the mask is 0, but commits the target request. Otherwise the bind could
      // turn up among the calls of the operation being tested.
      device->Clear(0, color, 1.0f, 0);
      table.ClearCalls();
      c.run(*device);
      EXPECT_EQ(firstArguments(table.Calls()), on ? c.with : c.without);
    }
  }
  glCapabilities.glLevel = 12;
}

// After a frame the window's depth contents are no longer needed, and invalidating them spares
// tile-based GPUs from writing them out to memory. The frame flag is cleared only where the
// context asks for it.
TEST_F(OpenGLDeviceOperationsTest, TheEndOfAFrameInvalidatesTheWindowsDepthAndClearsTheFrameFlagWhereAsked) {
  glCapabilities.glHasInvalidateFramebuffer = 1;
  SetGLFrameFlag(true);
  device->BeginFrame();
  device->EndFrame();
  int invalidations = 0;
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name != "glInvalidateFramebuffer") continue;
    ++invalidations;
    EXPECT_EQ(call.arguments[0], GL_DRAW_FRAMEBUFFER);
    // The second argument is the number of attachments being invalidated, so one call covers both
    // of them.
    EXPECT_EQ(call.arguments[1], 2);
  }
  EXPECT_EQ(invalidations, 1);
  EXPECT_TRUE(GetGLFrameFlag());
  glCapabilities.glResetFrameFlag = 1;
  glCapabilities.glHasInvalidateFramebuffer = 0;
  table.ClearCalls();
  device->BeginFrame();
  device->EndFrame();
  EXPECT_FALSE(GetGLFrameFlag());
  EXPECT_EQ(table.CountCalls("glInvalidateFramebuffer"), 0);
  // Releasing the context flushes first.
  table.ClearCalls();
  device->ReleaseContext();
  EXPECT_EQ(table.Calls(), std::vector<RecordedGLCall>{GLCall("glFlush")});
  EXPECT_EQ(script.released, 1);
  // Releasing is not destroying: the layer keeps its main record, so the context can be made
  // current again later.
  EXPECT_TRUE(device->HasMainContext());
}

// The GL call follows from the value's type, components and columns. The bytes needed are count x
// components x max(columns, 1) x 4, so two int3 take 2 x 3 x 1 x 4 = 24 bytes.
TEST_F(OpenGLDeviceOperationsTest, ComputeValuesGoThroughTheAdapterOfTheirShapeAndNeedAllTheirValues) {
  // The cell holds the GL program name 9 in place of a pointer; the first argument of each call is
  // checked against it.
  DeviceHandleCell program = {reinterpret_cast<void*>(uintptr_t{9})};
  // Twenty floats are 80 bytes, as many as the largest case passes, so no case names more bytes
  // than the array has.
  const float values[20] = {};
  struct Case {
    // In order: type, location, count, components and columns. Columns of 0 or 1 mean a vector. GL
    // names matrices columns first, so 2 components in 3 columns become Matrix3x2.
    GLComputeValueParameter parameter;
    int32_t bytes;
    const char* call;  // null: nothing is sent
    size_t reports;
  };
  const Case cases[] = {
      {{kGLComputeValueFloat, 3, 1, 4, 0}, 16, "glProgramUniform4fv", 0},
      {{kGLComputeValueFloat, 3, 1, 4, 4}, 64, "glProgramUniformMatrix4fv", 0},
      {{kGLComputeValueFloat, 3, 1, 2, 3}, 24, "glProgramUniformMatrix3x2fv", 0},
      {{kGLComputeValueFloat, 3, 1, 4, 2}, 32, "glProgramUniformMatrix2x4fv", 0},
      {{kGLComputeValueInt, 3, 2, 3, 0}, 24, "glProgramUniform3iv", 0},
      {{kGLComputeValueUint, 3, 1, 1, 1}, 4, "glProgramUniform1uiv", 0},
      // Surplus values are reported and the call goes ahead; missing ones stop it.
      {{kGLComputeValueFloat, 3, 1, 4, 4}, 80, "glProgramUniformMatrix4fv", 1},
      {{kGLComputeValueFloat, 3, 1, 4, 4}, 32, nullptr, 1},
      {{kGLComputeValueInt, 3, 1, 4, 4}, 64, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes * 100 + c.parameter.components * 10 + c.parameter.columns);
    table.ClearCalls();
    ReportCapture reports;
    // The result says whether a call went out, not whether the sizes matched: surplus data gives
    // true together with a report.
    EXPECT_EQ(device->SetComputeProgramValue(&program, c.parameter, c.bytes, values), c.call != nullptr);
    EXPECT_EQ(reports.Count(), c.reports);
    if (c.call == nullptr) {
      EXPECT_TRUE(table.Calls().empty());
      continue;
    }
    ASSERT_EQ(table.Calls().size(), 1u);
    const RecordedGLCall& call = table.Calls().front();
    EXPECT_EQ(call.name, c.call);
    EXPECT_EQ(call.arguments[0], 9);
    EXPECT_EQ(call.arguments[1], 3);
    EXPECT_EQ(call.arguments[2], c.parameter.count);
  }
}

// Surfaces handed in from outside replace the window's default framebuffer. Name 0 cannot have
// attachments of its own, so the cache has to make a real framebuffer for them.
TEST_F(OpenGLDeviceOperationsTest, AdoptedBackBufferSurfacesBecomeTheWindowSetWithTheirOwnFramebuffer) {
  GLRenderSurface color{}, depth{};
  color.base.width = depth.base.width = 16;
  color.base.height = depth.base.height = 8;
  color.base.samples = depth.base.samples = 1;
  color.base.color = 1;
  color.colorRenderbuffer = 51;
  depth.colorRenderbuffer = 52;
  GLFramebufferCache* cache = device->GetFramebufferCache();
  EXPECT_EQ(cache->GetBackBufferFramebuffer().name, 0u);
  device->SetBackBufferSurfaces(&color.base, &depth.base);
  const GLObjectPair adopted = cache->GetBackBufferFramebuffer();
  EXPECT_NE(adopted.name, 0u);
  // The cache's own back-buffer colour takes over the size of the adopted surface and stays marked
  // as the back buffer, so requests for the window keep being recognized.
  EXPECT_EQ(cache->GetBackColor()->width, 16);
  EXPECT_EQ(cache->GetBackColor()->backBuffer, 1);
  // A frame now draws into the adopted storage.
  device->BeginFrame();
  table.ClearCalls();
  const float red[4] = {1, 0, 0, 1};
  device->Clear(1, red, 1.0f, 0);
  EXPECT_EQ(cache->GetActiveFramebuffer(), adopted);
  // A discarded surface is neither loaded by its next pass nor kept after its current one.
  device->DiscardRenderSurface(&color.base);
  // pending[0] concerns the load of the next pass and pending[1] the store of the current one;
  // both have to change for the contents to be dropped completely.
  EXPECT_EQ(color.base.pending[0], 2);
  EXPECT_EQ(color.base.pending[1], 1);
  // A null surface is accepted and ignored, so callers with an optional surface need no check of
  // their own.
  device->DiscardRenderSurface(nullptr);
}

TEST_F(OpenGLDeviceOperationsTest, ProgramLabelsGoToValidProgramsWithAName) {
  glCapabilities.glHasDebugLabels = 1;
  glCapabilities.glHasKhrDebug = 1;
  // The translation was built during Initialize, before the label capabilities were switched on,
  // so it is built again from the changed records.
  device->GetApi().translation->Build(capabilities, glCapabilities, 12);
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  program.glProgram = 0;
  table.ClearCalls();
  // A program with GL name 0 and a null program are both passed over in silence. Labelling object
  // 0 would raise a GL error.
  device->SetGpuProgramName(&program, "sky");
  device->SetGpuProgramName(nullptr, "sky");
  EXPECT_TRUE(table.Calls().empty());
  program.glProgram = 12;
  device->SetGpuProgramName(&program, "sky");
  ASSERT_EQ(table.Calls().size(), 1u);
  EXPECT_EQ(table.Calls()[0].name, "glObjectLabel");
  EXPECT_EQ(table.Calls()[0].arguments[0], GL_PROGRAM);
  EXPECT_EQ(table.Calls()[0].arguments[1], 12);
  program.glProgram = 0;
}

// Flags are read by index from the bound program. Indices outside 0 to 5, and any index while no
// program is bound, answer false, so no read goes past the flags.
TEST_F(OpenGLDeviceOperationsTest, ProgramFlagsAreBytesOfTheBoundProgramAndFalseWithoutOne) {
  EXPECT_FALSE(device->GetProgramFlag(1));
  GLSLGpuProgram program(device, "", GLSLProgramDescription{});
  program.glProgram = 12;
  program.built = 1;
  program.linked = 1;
  program.hasHullStage = 1;
  device->BindGpuProgram(&program, nullptr, nullptr, 0);
  const bool expected[] = {false, true, true, false, true, false};
  for (int32_t index = 0; index < 6; ++index) EXPECT_EQ(device->GetProgramFlag(index), expected[index]) << index;
  EXPECT_FALSE(device->GetProgramFlag(-1));
  EXPECT_FALSE(device->GetProgramFlag(6));
  device->BindGpuProgram(nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(device->GetProgramFlag(1));
  program.glProgram = 0;
}

// Some window systems blend the window by its alpha, so leftover alpha would make it see-through.
// The clear touches that channel alone and the colours of the finished frame stay.
TEST_F(OpenGLDeviceOperationsTest, APresentClearsOnlyTheWindowsAlphaWhereTheDriverAsks) {
  table.ClearCalls();
  device->PresentFrame(nullptr);
  EXPECT_EQ(table.CountCalls("glClear"), 0);
  glCapabilities.glClearAlphaBeforePresent = 1;
  table.ClearCalls();
  device->PresentFrame(nullptr);
  // Switched off right after the present, so the fixture's teardown runs without it.
  glCapabilities.glClearAlphaBeforePresent = 0;
  std::vector<std::string> order;
  for (const RecordedGLCall& call : table.Calls()) {
    if (call.name == "glColorMask") {
      order.push_back(call.arguments[0] == GL_FALSE && call.arguments[3] == GL_TRUE ? "alpha only" : "all");
    } else if (call.name == "glClear") {
      EXPECT_EQ(call.arguments[0], static_cast<double>(GL_COLOR_BUFFER_BIT));
      order.push_back("clear");
    }
  }
  // The full mask has to come back after the clear, or the next frame would write nothing but
  // alpha.
  EXPECT_EQ(order, (std::vector<std::string>{"alpha only", "clear", "all"}));
}

// The provider of the external-surface test: what it was offered and given back.
int gProvided = 0;
// Globals again, because the provider is a table of function pointers whose lambdas cannot
// capture. The test sets them back to 0 for each case.
int gReleasedExternal = 0;
bool gProviderAccepts = true;
const ExternalSurfaceProvider kTestProvider = {
    [](RenderSurface*) {
      ++gProvided;
      return gProviderAccepts;
    },
    [](RenderSurface*) { ++gReleasedExternal; },
};

// An external surface is first offered to the provider, and the device allocates storage itself
// only if the provider declines. The release is reported in both cases, so a provider must cope
// with getting back a surface it had turned down.
TEST_F(OpenGLDeviceOperationsTest, ExternalSurfacesTakeTheProvidersStorageAndGiveItBackWithTheirLastReference) {
  SetExternalSurfaceProvider(&kTestProvider);
  gProvided = gReleasedExternal = 0;
  struct Case {
    uint32_t flags;
    bool accepts;
    int offered, allocations, released;
  };
  const Case cases[] = {
      {kRenderSurfaceExternal, true, 1, 0, 1},
      {kRenderSurfaceExternal, false, 1, 1, 1},
      {0, true, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags + c.accepts);
    gProvided = gReleasedExternal = 0;
    gProviderAccepts = c.accepts;
    RenderSurface* surface = nullptr;
    table.ClearCalls();
    ASSERT_TRUE(device->CreateColorSurface(&surface, 5, 8, 8, 1, 1, kGLTexture2D, 0, c.flags));
    EXPECT_EQ(gProvided, c.offered);
    // Storage may be made by either call, depending on the context, so the sum of the two is
    // compared.
    EXPECT_EQ(table.CountCalls("glTexImage2D") + table.CountCalls("glTexStorage2D"), c.allocations);
    EXPECT_EQ(FindGLTextureRecord(5)->width, 8u);
    device->ReleaseRenderSurface(&surface);
    EXPECT_EQ(gReleasedExternal, c.released);
  }
  // The provider is process-wide, so it is taken out again for the tests that follow.
  SetExternalSurfaceProvider(nullptr);
}

TEST_F(OpenGLDeviceOperationsTest, TheContextsWorkaroundsRetryTheFragmentStageAndWaitBeforeTheFirstUploadOnce) {
  // A fragment stage that fails is compiled once more only where the context asks for it.
  table.SetQueryAnswer("glGetShaderiv", GL_COMPILE_STATUS, 0);
  for (const uint8_t retry : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(retry);
    glCapabilities.glRetryFragmentCompile = retry;
    table.ClearCalls();
    ReportCapture reports;
    GLSLGpuProgram program(device, "#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n",
                           GLSLProgramDescription{});
    EXPECT_EQ(program.glProgram, 0u);
    EXPECT_EQ(table.CountCalls("glCreateShader"), 2 + retry);
  }
  glCapabilities.glRetryFragmentCompile = 0;
  // The first upload of the process waits for the GPU; later ones do not.
  glCapabilities.glFinishBeforeFirstUpload = 1;
  const uint32_t pixels[4] = {};
  table.ClearCalls();
  device->UploadTexture2D(6, kGLTexture2D, pixels, sizeof pixels, 2, 2, 4, 1, 0, 0, 0);
  EXPECT_EQ(table.CountCalls("glFinish"), 1);
  // ... before any pixels go out.
  for (const RecordedGLCall& call : table.Calls()) {
    // Checks only the calls ahead of the wait; the texture calls after it are expected.
    if (call.name == "glFinish") break;
    EXPECT_NE(call.name.rfind("glTex", 0), 0u) << call.name;
  }
  table.ClearCalls();
  device->UploadTexture2D(7, kGLTexture2D, pixels, sizeof pixels, 2, 2, 4, 1, 0, 0, 0);
  EXPECT_EQ(table.CountCalls("glFinish"), 0);
  glCapabilities.glFinishBeforeFirstUpload = 0;
  // Pixels uploaded into a texture that shaders wrote wait for a texture-update barrier, once.
  GLTextureRecord* record = FindGLTextureRecord(6);
  ASSERT_NE(record, nullptr);
  GLBarrierTracker& barriers = device->GetBarriers();
  // Marks the texture as written by a shader and then moves the clock on, which makes the write
  // older than the present work and not yet covered by a barrier.
  record->writeStamp = barriers.currentStamp;
  ++barriers.currentStamp;
  table.ClearCalls();
  device->UploadTexture2D(6, kGLTexture2D, pixels, sizeof pixels, 2, 2, 4, 1, 0, 0, 0);
  device->UploadTexture2D(6, kGLTexture2D, pixels, sizeof pixels, 2, 2, 4, 1, 0, 0, 0);
  // The first upload issues the barrier, which then covers the write, so the second upload needs
  // none.
  EXPECT_EQ(table.CountCalls("glMemoryBarrier"), 1);
  EXPECT_EQ(table.Calls().front(), GLCall("glMemoryBarrier", GL_TEXTURE_UPDATE_BARRIER_BIT));
}

// The operations the OpenGL device takes over from the one list (every other one keeps the base's
// answer): an operation counts as taken over when its member is declared by the device itself.
TEST(OpenGLDeviceOperationList, TheDeviceOverridesTheFrameDrawAndStateOperations) {
  std::set<std::string> overridden;
// For a member that a class merely inherits, &Derived::name has the type of a pointer to a member
// of the base. The type therefore differs from the base's exactly when the device declares the
// function itself, and this is settled at compile time without a device.
#define ENGINE_GL_TEST_OVERRIDDEN(kind, result, name, parameters, arguments, base, null, command)  \
  if (!std::is_same_v<decltype(&OpenGLRenderDevice::name), result(RenderDevice::*) parameters>) { \
    overridden.insert(#name);                                                                      \
  }
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_GL_TEST_OVERRIDDEN)
#undef ENGINE_GL_TEST_OVERRIDDEN
  const char* const expected[] = {
      "InvalidateState", "Clear", "CreateBlendState", "CreateDepthState", "CreateStencilState",
      "CreateRasterState", "SetBlendState", "SetRasterState", "SetDepthState", "SetStencilState", "SetSRGBWrite",
      "GetSRGBWrite", "SetInvertCulling", "SetForcedCullMode", "SetWorldMatrix", "SetViewMatrix",
      "SetProjectionMatrix", "SetObjectInvertCulling", "SetViewport", "GetViewport", "SetScissorRect",
      "DisableScissor", "IsScissorEnabled", "GetScissorRect", "SetTextures", "SetShaderValues", "SetGpuPrograms",
      "HasProgramForStage", "DestroyGpuProgram", "CreateIndexBuffer", "CreateVertexBuffer", "UpdateBuffer",
      "MapBuffer", "UnmapBuffer", "DeleteBuffer", "CreateVertexLayout", "DrawBuffers", "Flush",
      "GetActiveColorSurface", "GetActiveDepthSurface", "GetActiveColorSurfaceCount", "BeginFrame", "EndFrame",
      "PresentFrame", "ReadPixelsRGBA32", "ReadPixels", "CopyTargetToTexture", "SetBufferName",
      "GetDefaultColorFormat", "GetDefaultHDRFormat", "CreateComputeProgram", "DrawProcedural",
      "DrawIndexedProcedural", "DrawProceduralIndirect", "DrawIndexedProceduralIndirect",
      "CreateDynamicVertexBuffer", "ApplyRenderTargets", "ApplyGpuPrograms", "SetActiveContext",
      "SetBackBufferSurfaces", "DiscardRenderSurface", "SetGpuProgramName"};
  // Names missing from both lists are not checked, so an operation the device newly takes over has
  // to be added to the expected names to be covered.
  for (const char* name : expected) EXPECT_EQ(overridden.count(name), 1u) << name;
  // Operations the base answers for every device stay the base's.
  for (const char* name : {"SetWorldMatrixAndType", "GetWorldViewMatrix", "CreateGpuProgram", "ImmediateBegin"}) {
    EXPECT_EQ(overridden.count(name), 0u) << name;
  }
}

}  // namespace
