// Immediate-mode GUI control ids: 20 participants of 200 controls each asking for their ids in an
// unchanged order, as every event of a frame does, against a plain walk over an array of the same ids
// (goal: within 2 times). And style drawing: 1,000 bordered buttons drawn with GuiStyle::Draw on the
// null device against DrawTextureWithBorders called directly with the same rectangles, texture,
// borders and material (goal: within 1.3 times). And the GUI pass over queued events (below).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_shader.h"
#include "bench/bench_support.h"
#include "bench/gui_bench_events.h"
#include "files/builtin_resource_registry.h"
#include "foundation/input/input_event.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "serialization/shader/shader.h"
#include "app/input/input_event_queue.h"
#include "foundation/containers/pool_allocator.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"

namespace {

constexpr int kParticipants = 20;
constexpr int kControls = 200;

void BM_GuiControlIds(benchmark::State& state) {
  if (!CreateGuiStates()) {
    state.SkipWithError("no GUI states");
    return;
  }
  GuiState* gui = GetGuiState(0);
  gui->currentEvent->type = kInputEventRepaintPass;
  std::vector<ControlIdList> lists(kParticipants);
  std::vector<int32_t> ids;
  for (ControlIdList& list : lists) {
    gui->BeginGui(&list);
    for (int c = 0; c < kControls; ++c) ids.push_back(gui->GetControlId(c * 7 + 1, kGuiFocusKeyboard));
    gui->EndGui();
  }
  int64_t engineSum = 0;
  int64_t peerSum = 0;
  RunPaired(
      state, "array", kParticipants * kControls,
      [&] {
        for (ControlIdList& list : lists) {
          gui->BeginGui(&list);
          for (int c = 0; c < kControls; ++c) engineSum += gui->GetControlId(c * 7 + 1, kGuiFocusKeyboard);
          gui->EndGui();
        }
        benchmark::DoNotOptimize(engineSum);
      },
      [&] {
        for (int p = 0; p < kParticipants; ++p) {
          const int32_t* row = ids.data() + p * kControls;
          for (int c = 0; c < kControls; ++c) {
            peerSum += row[c];
            benchmark::DoNotOptimize(peerSum);
          }
        }
      },
      10);
  if (engineSum != peerSum) state.SkipWithError("the ids changed between events");
  lists.clear();
  DestroyGuiStates();
}
BENCHMARK(BM_GuiControlIds);

constexpr int kButtons = 1000;
constexpr int kButtonsPerRow = 25;

bool BenchDisplaySize(int32_t* width, int32_t* height) {
  *width = 1920;
  *height = 1080;
  return true;
}

// The null device, the texture, shader and material classes, a one-pass shader of our own as the
// GUI blend shader, and a bordered background texture.
struct StyleFixture {
  NullRenderDevice device;
  Shader* shader = nullptr;
  Texture2D* background = nullptr;
  bool ready = false;

  StyleFixture() {
    DefineShaderClass();
    DefineMaterialClass();
    DefineTextureClasses();
    DefineBuiltinResourceRegistryClass();
    if (!StartObjectSystem()) return;
    ShaderPropertyName::InitializeRegistry();
    InitializeShaderSystem();
    SetCurrentRenderDevice(&device);
    SetDisplaySizeSource(&BenchDisplaySize);
    if (!CreateGlobalShaderRenderState() || !CreateGuiStates()) return;
    auto* defaults = NewTagged<ShaderValueSheet>(kMemoryTagShaderRuntime);
    defaults->Construct(kMemoryTagShaderRuntime);
    defaults->referenceCount = 0;
    defaults->CreateTextureProperty(ShaderPropertyName::IdFromString("_MainTex"), 2);
    shader = NewOnePassBenchShader(defaults);
    auto* registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    if (registry == nullptr || !registry->Add(kGuiBlendShaderName, shader->GetObjectId())) return;
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
    background = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
    if (background == nullptr || !background->InitTexture(32, 32, kPixelFormatRGBA32, 0, 1, 1, nullptr)) return;
    ready = GetGuiBlendMaterial() != nullptr;
  }
};

StyleFixture& GetStyleFixture() {
  static StyleFixture* fixture = new StyleFixture;
  return *fixture;
}

FloatRect ButtonRect(int i) {
  return {static_cast<float>(i % kButtonsPerRow) * 70.0f + 0.3f, static_cast<float>(i / kButtonsPerRow) * 24.0f + 0.6f,
          64.0f, 20.0f};
}

void BM_GuiStyleDrawButtons(benchmark::State& state) {
  StyleFixture& fixture = GetStyleFixture();
  if (!fixture.ready) {
    state.SkipWithError("the drawing set-up could not be made");
    return;
  }
  GuiState* gui = GetGuiState(0);
  InputEvent repaint(0);
  repaint.type = kInputEventRepaintPass;
  gui->BeginEvent(repaint);
  gui->clipStack.Reset(*gui->currentEvent);
  GuiStyle style;
  style.states[kGuiStyleNormal].background = fixture.background->GetObjectId();
  style.offsets[GuiStyle::kBorder] = Int4{6, 6, 4, 4};
  const GuiContent content;
  Material* material = GetGuiBlendMaterial();
  const uint8_t white[4] = {255, 255, 255, 255};
  const TextureBorders borders{6, 6, 4, 4};
  int32_t frame = 0;
  auto nextFrame = [&] {
    AdvanceDynamicGeometryFrame();
    fixture.device.RecycleDynamicVertexBuffer(++frame);
  };
  RunPaired(
      state, "draw_texture_with_borders", kButtons,
      [&] {
        for (int i = 0; i < kButtons; ++i) style.Draw(*gui, ButtonRect(i), content, false, false, false, false);
        nextFrame();
      },
      [&] {
        for (int i = 0; i < kButtons; ++i) {
          // The rectangle snapped as the style snaps it.
          const FloatRect r = ButtonRect(i);
          const float left = std::floor(r.x + 0.5f), top = std::floor(r.y + 0.5f);
          const FloatRect snapped{left, top, std::floor(r.x + r.width + 0.5f) - left,
                                  std::floor(r.y + r.height + 0.5f) - top};
          DrawTextureWithBorders(snapped, fixture.background, FloatRect{0, 0, 1, 1}, borders, white, material, -1);
        }
        nextFrame();
      },
      10);
}
BENCHMARK(BM_GuiStyleDrawButtons);

// The GUI pass: 20 participants of 200 buttons each and 10 queued pointer drags that no button uses,
// through the frame driver (a layout pre-pass and an input pass per event, in depth order), against
// calling the same 20 GUI functions as often directly with the event set up by hand (goal: within
// 1.5 times). The drags stay queued, so every run sees the same 10 events.
constexpr int kQueuedEvents = 10;

struct BenchParticipant {
  GuiParticipant node;  // first: the call finds the participant from it
  ControlIdList list;
  int32_t depth = 0;
};
GuiStyle g_benchStyle;

bool RunBenchButtons(GuiParticipant* participant, bool, int32_t, int32_t) {
  auto* self = reinterpret_cast<BenchParticipant*>(participant);
  GuiState* gui = GetCurrentGuiState();
  gui->BeginGui(&self->list);
  gui->depth = self->depth;
  GuiContent content;
  bool used = false;
  for (int c = 0; c < kControls; ++c) {
    const FloatRect rect{static_cast<float>(c % 20) * 40.0f, static_cast<float>(c / 20) * 30.0f, 38.0f, 28.0f};
    used |= DoButton(*gui, rect, content, g_benchStyle);
  }
  gui->EndGui();
  return used;
}
ControlIdList* BenchList(GuiParticipant* participant) { return &reinterpret_cast<BenchParticipant*>(participant)->list; }

void BM_GuiPassQueuedEvents(benchmark::State& state) {
  if (!StartGuiManager(state)) return;
  ImmediateGuiManager* manager = GetImmediateGuiManager();
  std::vector<BenchParticipant> participants(kParticipants);
  for (int p = 0; p < kParticipants; ++p) {
    participants[p].depth = p % 5 - 2;
    participants[p].node.call = &RunBenchButtons;
    participants[p].node.getList = &BenchList;
    manager->AddParticipant(participants[p].node);
  }
  InputEventQueue& queue = GetInputEventQueue();
  const std::vector<InputEvent> events = QueueDragsBesideEveryButton(kQueuedEvents);
  GuiState* gui = GetGuiState(0);
  RunPaired(
      state, "direct calls", kQueuedEvents * kParticipants * kControls, [&] { ProcessQueuedGuiEvents(); },
      [&] {
        PassEventsDirectly(*gui, events, [&] {
          for (BenchParticipant& p : participants) RunBenchButtons(&p.node, true, 0, 0);
        });
      });
  if (queue.GetCount() != static_cast<uint32_t>(kQueuedEvents)) state.SkipWithError("a drag was used");
  queue.Clear();
  DestroyImmediateGuiManager();
  participants.clear();
  DestroyGuiStates();
}
BENCHMARK(BM_GuiPassQueuedEvents);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
