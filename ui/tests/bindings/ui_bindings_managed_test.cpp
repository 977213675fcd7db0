// The font, text, canvas, GUI and style bindings called from the C# of the script manager's test
// assembly, registered through the font, UI and GUI modules' own binding callbacks: fonts of known
// glyphs, a nested canvas under a camera root, a renderer with a material, the GUI state of display
// 0 in a layout event, and a script's style field stored and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/modules/builtin_asset_table.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/material.h"
#include "render/textures/ui/layout_rect_component.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/tests/runtime/managed_record.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/shader.h"
#include "serialization/tests/stored_object.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_module.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_script_bindings.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_skin.h"
#include "ui/gui/gui_skin_table.h"
#include "ui/gui/gui_windows.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/text/font_asset.h"
#include "ui/text/text_script_bindings.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_canvas_bindings.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"

namespace {

// Reaches the base fixture through furtherClasses. SetUp stores its address there before
// BindingTest::SetUp runs and TearDown clears it after BindingTest::TearDown, so a class added
// here is meant to be registered along with the base fixture's own.
void RegisterUiBindingTestClasses() {
  RegisterFontClass();
  RegisterUiGeometryRendererClass();
  RegisterUiAlphaGroupClass();
  RegisterUiRootClass();
  GuiSkin::RegisterClass();
}

// Each test builds native objects, wraps them and passes the wrappers to a C# method named as
// "Class:Method". RunManaged's result is the C# side's verdict, and the native expectations around
// it check what the call left in the engine. What a test creates and leaves alive belongs in
// entities or loose, or below an entity listed there, because TearDown destroys just those.
class UiBindings : public BindingTest {
 protected:
  // The order matters. The core classes are defined, furtherClasses is set and the GUI entry
  // points are registered before the base set-up, while the binding callbacks run after it. The
  // GUI states come last and are made anew for each test, so nothing a pass leaves in them reaches
  // the next test.
  void SetUp() override {
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineLayoutRectComponentClass());
    furtherClasses = &RegisterUiBindingTestClasses;
    RegisterGuiScriptEntryPoints();
    BindingTest::SetUp();
    // Static because gtest makes a new fixture object for each test, while the bindings are to be
    // registered once in the process. It turns true only after the three calls, so a failed
    // assertion among them leaves the next test to try again.
    static bool bound = false;
    if (!bound) {
      ASSERT_EQ(RegisterFontTextBindingsEntry(nullptr), 0);
      ASSERT_EQ(RegisterUiCanvasBindingsEntry(nullptr), 0);
      RegisterGuiScriptBindings();
      bound = true;
    }
    ASSERT_TRUE(CreateGuiStates());
  }
  // The skin table, the built-in asset table and the GUI states go first, then the objects the
  // test made, then the base fixture. The class definitions go after the objects that use them.
  void TearDown() override {
    ResetGuiSkinTable();
    if (GetBuiltinAssetTable() != nullptr) DestroyBuiltinAssetTable();
    ReleaseGuiContentScratch();
    DestroyGuiStates();
    // Newest first. The list holds top-level entities alone: DestroyEntityHierarchy takes the
    // children along, so a child listed here as well would be destroyed twice.
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) DestroyEntityHierarchy(*it);
    // Front to back, so the position in the vector decides which object goes first. A material has
    // to stand before the shader it was made for.
    for (Object* object : loose) DestroyObjectNow(object);
    BindingTest::TearDown();
    furtherClasses = nullptr;
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
    UndefineCameraClass();
  }
  static ManagedObject* Wrap(Object* object) { return GetOrCreateScriptObject(object); }
  // Gives each character of glyphs the same record, so the glyphs differ in their character code
  // alone. The font is added to loose, and a test that destroys it itself must take it out of
  // there first.
  FontAsset* NewFont(int32_t mapping, const char* glyphs) {
    auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(font, nullptr);
    if (font == nullptr || font->fontData == nullptr) return font;
    loose.push_back(font);
    font->fontSize = 10;
    font->lineSpacing = 12;
    FontData& data = *font->fontData;
    data.characterMapping = mapping;
    data.ascent = 8;
    data.descent = -2;
    for (const char* c = glyphs; *c != '\0'; ++c) {
      // The cast keeps a char above 127 from turning into a negative character code where char is
      // signed.
      EXPECT_TRUE(data.AddGlyphRecord({0, 0, 0.1f, 0.1f}, {0, 8, 6, -8}, 6, static_cast<unsigned char>(*c), false, 0,
                                      0, 1.0f));
    }
    return font;
  }
  // The entity is not recorded for TearDown. The caller either pushes it to entities or parents it
  // below an entity that is listed.
  Entity* NewEntity(const char* name, const char* component) {
    Entity* entity = CreateEntityWithComponents(CoreString(name), component, nullptr);
    EXPECT_NE(entity, nullptr);
    return entity;
  }
  // A root (or a canvas below parent) on an Entity with a rectangle transform.
  UiRoot* NewCanvas(UiRoot* parent) {
    Entity* entity = NewEntity("canvas", "LayoutTransformComponent");
    // A root is listed for destruction. A nested canvas is not, because it goes with its parent's
    // hierarchy.
    if (parent == nullptr) {
      entities.push_back(entity);
    } else {
      // Index 0 is the rectangle transform because it is the component the entity was created
      // with. The static_cast checks nothing, so an entity made with another first component would
      // break it.
      auto* rect = static_cast<LayoutRectComponent*>(entity->GetComponentAt(0));
      EXPECT_TRUE(rect->SetParent(static_cast<LayoutRectComponent*>(parent->GetOwner()->GetComponentAt(0)), 0));
    }
    // Added after the parent link, so a nested UiRoot joins an entity that already stands below
    // the parent's. The list of names ends with the nullptr.
    AddComponentsByNames(entity, "UiRoot", nullptr);
    auto* root = static_cast<UiRoot*>(FindComponentOfType(entity, &UiRoot::typeInfo));
    EXPECT_NE(root, nullptr);
    return root;
  }
  // A layout event in display 0's state with its base clip.
  void BeginLayoutEvent() {
    GuiState* state = GetGuiState(0);
    InputEvent event(0);
    event.type = kInputEventLayoutPass;
    state->BeginEvent(event);
    // The clip stack is reset against the state's current event, so BeginEvent has to come first.
    state->clipStack.Reset(*state->currentEvent);
    // Opens the pass and leaves it open. The test calls EndGui itself when its managed calls are
    // done.
    state->BeginGui(&list);
  }
  // Top-level entities only, destroyed with all that hangs below them.
  std::vector<Entity*> entities;
  // Objects that are no entity's component, destroyed in the order they stand here.
  std::vector<Object*> loose;
  // The control ids of the fixture's passes. As a member it outlives the single pass, so a second
  // BeginGui in the same test meets the same list.
  ControlIdList list;
};

// The 95 printable ASCII characters, codes 32 to 126, so ordinary English text finds a glyph for
// each character.
constexpr const char* kPrintable =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

TEST_F(UiBindings, LayoutsAreLimitedFittedAndNeedAFont) {
  FontAsset* font = NewFont(0, kPrintable);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(RunManaged("TextBindingTests:SizesAreLimitedFittedAndNeedAFont", {Wrap(font)}));
  EXPECT_TRUE(RunManaged("TextBindingTests:ADestroyedBuilderRaisesAndASecondDestroyDoesNothing", {Wrap(font)}));
}

TEST_F(UiBindings, FontsAnswerForTheirCharacters) {
  FontAsset* dynamicFont = NewFont(kCharacterMappingDynamic, "");
  FontAsset* upperFont = NewFont(kCharacterMappingUpperCase, "A");
  ASSERT_NE(dynamicFont, nullptr);
  ASSERT_NE(upperFont, nullptr);
  EXPECT_TRUE(RunManaged("TextBindingTests:DynamicFontsSkipControlCodesAndUpperCaseFontsFoldLetters",
                         {Wrap(dynamicFont), Wrap(upperFont)}));
  // The dynamic font's answers looked no glyph up: its table is still empty.
  EXPECT_EQ(dynamicFont->fontData->glyphIndex.size, 0u);
  // Begun after the first managed run, so the count below covers the refused request alone.
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("TextBindingTests:NamesOfAStaticFontAreRefused", {Wrap(upperFont)}));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("dynamic"), std::string::npos) << reports.Last();
}

TEST_F(UiBindings, NestedCanvasesAndRenderers) {
  Entity* cameraEntity = NewEntity("camera", "TransformComponent");
  entities.push_back(cameraEntity);
  AddComponentsByNames(cameraEntity, "Camera", nullptr);
  auto* camera = static_cast<Camera*>(FindComponentOfType(cameraEntity, &Camera::typeInfo));
  ASSERT_NE(camera, nullptr);
  UiRoot* root = NewCanvas(nullptr);
  UiRoot* nested = NewCanvas(root);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(nested, nullptr);
  // A precondition of the managed test: without this link there would be no parent for the nested
  // canvas to inherit from.
  ASSERT_EQ(nested->GetParentRoot(), root);
  // Mode and camera are set on the root alone, so what the managed test finds on the nested canvas
  // has to come from its parent.
  root->SetRenderMode(kUiRenderModeCamera);
  root->SetCamera(camera->GetObjectId());
  EXPECT_TRUE(RunManaged("CanvasBindingTests:NestedCanvasesInheritAndIgnoreRootSetters",
                         {Wrap(root), Wrap(nested), Wrap(camera)}));

  // Not pushed to entities: it is parented below the root's entity next and is destroyed with that
  // hierarchy.
  Entity* element = NewEntity("element", "LayoutTransformComponent");
  ASSERT_TRUE(static_cast<LayoutRectComponent*>(element->GetComponentAt(0))
                  ->SetParent(static_cast<LayoutRectComponent*>(root->GetOwner()->GetComponentAt(0)), 0));
  AddComponentsByNames(element, "UiGeometryRenderer", nullptr);
  auto* renderer = static_cast<UiGeometryRenderer*>(FindComponentOfType(element, &UiGeometryRenderer::typeInfo));
  ASSERT_NE(renderer, nullptr);
  auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(shader, nullptr);
  loose.push_back(shader);
  Material* material = Material::CreateForShader(shader);
  ASSERT_NE(material, nullptr);
  // Put at the front although it was made later. The vector then reads material, shader, and
  // TearDown destroys the material while its shader still exists.
  loose.insert(loose.begin(), material);
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("CanvasBindingTests:MaterialIndexesAreCheckedAndBatchValuesStartUnset",
                         {Wrap(renderer), Wrap(material)}));
  EXPECT_EQ(reports.Count(), 2u);  // the slot at the count and the negative one
}

TEST_F(UiBindings, EveryInstanceRowRaisesTheNullExceptionOnAGoneObject) {
  UiRoot* root = NewCanvas(nullptr);
  ASSERT_NE(root, nullptr);
  AddComponentsByNames(root->GetOwner(), "UiGeometryRenderer", "UiAlphaGroup", nullptr);
  // The base type is enough, since the component is only checked for null and wrapped.
  Component* renderer = FindComponentOfType(root->GetOwner(), &UiGeometryRenderer::typeInfo);
  Component* group = FindComponentOfType(root->GetOwner(), &UiAlphaGroup::typeInfo);
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(group, nullptr);
  FontAsset* font = NewFont(0, "A");
  ASSERT_NE(font, nullptr);
  // Locals: the runtime's scan of this frame keeps the wrappers alive once their objects are gone.
  ManagedObject* wrappers[4] = {Wrap(root), Wrap(renderer), Wrap(group), Wrap(font)};
  // Both lists are emptied before the objects are destroyed by hand, otherwise TearDown would
  // destroy them a second time. At this point they hold just the root's entity and the font.
  entities.clear();
  loose.clear();
  // Takes the root, the renderer and the group in one step, since all three are components of this
  // entity. The font is no component and needs its own call.
  DestroyEntityHierarchy(root->GetOwner());
  DestroyObjectNow(font);
  EXPECT_TRUE(RunManaged("GoneUiObjects:EveryRowRaises", {wrappers[0], wrappers[1], wrappers[2], wrappers[3]}));
}

TEST_F(UiBindings, VertexStreamsSplitAndMergeWithTheirIndexesChecked) {
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("CanvasBindingTests:SplitThenMergeGivesTheVerticesBackAndBadIndexesWriteNothing"));
  // Both bad-index calls must report. The text is checked for the later one only.
  ASSERT_EQ(reports.Count(), 2u);
  EXPECT_NE(reports.Last().find("past the end"), std::string::npos) << reports.Last();
}

TEST_F(UiBindings, GuiEventsHintTextsWindowsAndClips) {
  BeginLayoutEvent();
  // Spans all the managed runs of this test, so the single report expected at the end also shows
  // that the other steps reported nothing.
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("GuiBindingTests:UsedEventsAreUsedForEveryControlAndAnEmptyQueueLeavesTheRecord"));
  EXPECT_TRUE(RunManaged("GuiBindingTests:HintTextsWindowsAndClips"));
  InputEvent key(0);
  key.type = kInputEventKeyDown;
  key.keyCode = 65;
  // Goes into the engine's shared queue, not into the state. The managed test has to fetch it from
  // there, and the count of 0 afterwards shows that it was removed and not just read.
  ASSERT_TRUE(GetInputEventQueue().Push(key));
  EXPECT_TRUE(RunManaged("GuiBindingTests:APendingEventIsTakenOnce"));
  EXPECT_EQ(GetInputEventQueue().GetCount(), 0u);
  EXPECT_TRUE(RunManaged("GuiBindingTests:StylesMeasureAndDrawInALayoutEvent"));
  // The pop of the base clip is the one report, and the base clip stays.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("popped"), std::string::npos) << reports.Last();
  // The one remaining entry is the base clip that BeginLayoutEvent set up. A count of 0 would mean
  // the extra pop had removed it.
  EXPECT_EQ(GetGuiState(0)->clipStack.entries.size(), 1u);
  GetGuiState(0)->EndGui();
}

TEST_F(UiBindings, GuiPassCountersSwitchesWindowsAndStyleContent) {
  auto* input = new InputConfig(kMemoryTagDefault, 0);
  // The test owns this object and the slot only points to it, so the slot is emptied at the end
  // before the object is deleted.
  SetGlobalSlot(kSlotInputConfig, input);
  BeginLayoutEvent();
  // Read after BeginLayoutEvent has already begun a pass, so that pass's reset is in the baseline.
  // The later expectation of one more then stands for the second BeginGui alone.
  const int32_t resetsBefore = GetGuiState(0)->resetCount;
  {
    // Captured in a block of its own, so this warning is not counted with the refusals further
    // down.
    ReportCapture reports;
    EXPECT_TRUE(RunManaged("GuiBindingTests:PassCountersSwitchesWindowsAndStyleContent"));
    EXPECT_EQ(reports.Count(), 1u);  // the null content's warning
  }
  EXPECT_EQ(GetGuiState(0)->scriptSwitch, 1);
  // The same managed switch has to arrive in two places, the GUI state and the input
  // configuration's flag.
  EXPECT_EQ(input->GetGuiFlag(), 1);
  GetGuiState(0)->EndGui();
  // A new pass resets the state once more; the script's switch outlives it.
  GetGuiState(0)->BeginGui(&list);
  EXPECT_EQ(GetGuiState(0)->resetCount, resetsBefore + 1);
  EXPECT_EQ(GetGuiState(0)->scriptSwitch, 1);
  GetGuiState(0)->EndGui();
  {
    // With no pass under way the windows' steps are refused.
    ReportCapture reports;
    InvokeStatic("GuiBindingTests", "WindowsOutsideAPass");
    ASSERT_EQ(reports.Count(), 2u);
    EXPECT_NE(reports.Last().find("outside a GUI pass"), std::string::npos) << reports.Last();
  }
  // Cleared first, so the slot at no time points to a deleted object.
  SetGlobalSlot(kSlotInputConfig, nullptr);
  delete input;
}

// The managed label reads the current state's event where the engine keeps it: it draws in a repaint
// of the current display and leaves every other event alone, as the engine's own label does.
TEST_F(UiBindings, ALabelDrawsInARepaintOfTheCurrentDisplayOnly) {
  // Runs one complete pass with a single managed label and tells whether it left a hint text. The
  // hint serves as the sign that the label handled the event as a repaint.
  const auto runLabel = [&](int32_t display, int32_t type) {
    GuiState* state = GetGuiState(display);
    InputEvent event(display);
    event.type = type;
    // The pointer is at the same place in each run, so the runs differ in display and event type
    // alone.
    event.positionX = event.positionY = 5.0f;
    state->BeginEvent(event);
    state->clipStack.Reset(*state->currentEvent);
    state->BeginGui(&list);
    InvokeStatic("GuiBindingTests", "LabelWithAHint");
    // A missing string and one of length 0 both count as no hint.
    const bool hinted = state->hoverTooltip != nullptr && state->hoverTooltip->length != 0;
    state->EndGui();
    return hinted;
  };
  EXPECT_FALSE(runLabel(0, kInputEventLayoutPass));
  EXPECT_TRUE(runLabel(0, kInputEventRepaintPass));
  // Display 1 on top of the slot stack: its repaint decides, not display 0's layout.
  InputEvent layout(0);
  layout.type = kInputEventLayoutPass;
  // Leaves a layout event in display 0's state while display 1 is on top. A label that read
  // display 0 would see the layout event and leave no hint, and the next expectation would fail.
  GetGuiState(0)->BeginEvent(layout);
  ASSERT_TRUE(PushGuiSlot(1));
  EXPECT_TRUE(runLabel(1, kInputEventRepaintPass));
  // Balances the push, so display 0 is current again for the last run.
  PopGuiSlot();
  EXPECT_FALSE(runLabel(0, kInputEventLayoutPass));
}

TEST_F(UiBindings, StylesAreMadeCopiedAndEdited) {
  EXPECT_TRUE(RunManaged("GuiBindingTests:NewStylesCopiesAndWordWrap"));
  ManagedObject* style = InvokeStatic("GuiBindingTests", "WrappedStyle");
  ASSERT_NE(style, nullptr);
  const GuiStyle* record = ReadWrapperRecord<const GuiStyle>(style);
  ASSERT_NE(record, nullptr);
  uint8_t stored = 0;
  // Copies the byte as it lies in the record. Reading it as a bool could hide a stored value other
  // than 0 or 1, and the managed side has to write exactly 1.
  std::memcpy(&stored, &record->wordWrap, 1);
  EXPECT_EQ(stored, 1);

  // A null default font clears it: styles without a font fall back to the built-in one.
  SetGuiDefaultFont(1234);
  InvokeStatic("GuiBindingTests", "ClearDefaultFont");
  EXPECT_EQ(GetGuiDefaultFont(), 0);
}

TEST_F(UiBindings, AStyleFieldIsStoredWithItsNameAndWordWrap) {
  ManagedClass* klass = ScriptClass("StyledCounter");
  ASSERT_NE(klass, nullptr);
  ManagedObject* source = NewManagedObjectConstructedLogged(klass);
  ASSERT_NE(source, nullptr);
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, "buttonStyle");
  ASSERT_NE(field, nullptr);
  // Finds the native style behind an object's field: the reference is copied from the field's
  // offset within the object, then the record is read from the wrapper it names. Gives null while
  // the field holds no wrapper.
  const auto styleOf = [&](ManagedObject* object) {
    ManagedObject* wrapper = nullptr;
    std::memcpy(&wrapper, reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field),
                sizeof wrapper);
    return wrapper != nullptr ? ReadWrapperRecord<GuiStyle>(wrapper) : nullptr;
  };
  GuiStyle* style = styleOf(source);
  ASSERT_NE(style, nullptr);
  // Both values are changed on the native record, so the store has to go through the wrapper to
  // pick them up.
  style->name = "Wrapped button";
  style->wordWrap = true;
  ManagedRecord record{source, klass, nullptr};
  StoredObject saved;
  saved.Store(record, "StyledCounter");
  ManagedObject* target = NewManagedObjectConstructedLogged(klass);
  ASSERT_NE(target, nullptr);
  // A new object starts without word wrap, so a true found after the read can only come from the
  // stored data.
  ASSERT_FALSE(styleOf(target)->wordWrap);
  ManagedRecord into{target, klass, nullptr};
  saved.ReadBinary<BinaryReader>(into);
  const GuiStyle* read = styleOf(target);
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->name.CStr(), "Wrapped button");
  EXPECT_TRUE(read->wordWrap);
  // A third, fresh instance, so the named read is not helped by what the binary read left in the
  // target.
  ManagedRecord namedInto{NewManagedObjectConstructedLogged(klass), klass, nullptr};
  saved.ReadNamed(namedInto, "StyledCounter");
  EXPECT_STREQ(styleOf(namedInto.instance)->name.CStr(), "Wrapped button");
}

// The skin table: slot 0 is the built-in skin, found by name in the built-in asset table once; other
// slots hold what was put there or nothing; an index out of range reports and gives null.
TEST_F(UiBindings, SkinsComeFromTheSkinTableAsTheirObjectsWrappers) {
  // Makes a named skin and lists it in loose, so the tests' skins outlive the managed calls and
  // are destroyed in TearDown.
  auto newSkin = [&](const char* name) {
    auto* skin = static_cast<GuiSkin*>(CreateObjectOfType(&GuiSkin::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(skin, nullptr);
    if (skin != nullptr) {
      skin->SetName(name);
      loose.push_back(skin);
    }
    return skin;
  };
  GuiSkin* builtIn = newSkin(kGuiBuiltinSkinName);
  GuiSkin* second = newSkin("second");
  ASSERT_TRUE(builtIn != nullptr && second != nullptr);
  CreateBuiltinAssetTable();
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  // Sorted by name; a skin under another name is not the built-in one.
  table->entries.PushBack(BuiltinAssetEntry{kGuiBuiltinSkinName, &GuiSkin::typeInfo, 1, 0, builtIn->GetObjectId(), 0});
  table->entries.PushBack(BuiltinAssetEntry{"Skins/Other.skin", &GuiSkin::typeInfo, 2, 0, second->GetObjectId(), 0});
  // The entries were put in by hand, so the table is marked ready by hand too, once they are all
  // there.
  table->ready = true;
  // Filled before the managed test runs, which receives this skin's wrapper to compare with.
  ASSERT_TRUE(SetGuiSkinAt(2, second));
  builtIn->GetStyle(kGuiSkinButton)->wordWrap = true;
  {
    ReportCapture reports;
    EXPECT_TRUE(RunManaged("GuiBindingTests:SkinsOfTheSkinTable", {Wrap(builtIn), Wrap(second)}));
    ASSERT_EQ(reports.Count(), 3u);  // slots 4 and -1, style 6
    EXPECT_NE(reports.Last().find("no style 6"), std::string::npos) << reports.Last();
  }
  // Found once: the table is not asked again.
  table->entries.Clear();
  EXPECT_EQ(GetDefaultGuiSkin(), builtIn);
  // The slot count is the first index out of range, as the slots run from 0 to the count less one.
  EXPECT_FALSE(SetGuiSkinAt(static_cast<int32_t>(kGuiSkinSlotCount), second));

  // Without the built-in skin the default is null, reported the once it was looked up.
  ResetGuiSkinTable();
  ReportCapture reports;
  EXPECT_EQ(InvokeStatic("GuiBindingTests", "DefaultSkin"), nullptr);
  // The second request gives null again but adds no report, so the count below stays at 1.
  EXPECT_EQ(InvokeStatic("GuiBindingTests", "DefaultSkin"), nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find(kGuiBuiltinSkinName), std::string::npos) << reports.Last();
}

// A skin is stored with every style under its control's name and with its font, and read back so.
TEST_F(UiBindings, ASkinIsStoredWithItsStylesAndFont) {
  auto newSkin = [&]() {
    auto* skin = static_cast<GuiSkin*>(CreateObjectOfType(&GuiSkin::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(skin, nullptr);
    if (skin != nullptr) loose.push_back(skin);
    return skin;
  };
  GuiSkin* skin = newSkin();
  GuiSkin* read = newSkin();
  ASSERT_TRUE(skin != nullptr && read != nullptr);
  EXPECT_STREQ(skin->GetStyle(kGuiSkinButton)->name.CStr(), "button");
  // The style count and -1 are the nearest indexes outside the valid range on either side.
  EXPECT_EQ(skin->GetStyle(kGuiSkinStyleCount), nullptr);
  EXPECT_EQ(skin->GetStyle(-1), nullptr);
  // Three changes of different kinds, a flag, a number and the skin's own font, are made on one
  // skin only. The other keeps its defaults until it is read into.
  skin->GetStyle(kGuiSkinButton)->wordWrap = true;
  skin->GetStyle(kGuiSkinWindow)->fontSize = 13;
  // A bare id with no font made for it in this test: the round trip is about the number.
  skin->font = 4321;
  StoredObject stored;
  stored.Store(*skin, kGuiSkinTypeName);
  stored.ReadNamed(*read, kGuiSkinTypeName);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read->font, 4321);
  for (int32_t i = 0; i < kGuiSkinStyleCount; ++i) EXPECT_STREQ(read->styles[i].name.CStr(), GuiSkinStyleName(i)) << i;
  EXPECT_TRUE(read->GetStyle(kGuiSkinButton)->wordWrap);
  // The label was left alone, so this shows that the button's flag did not spread to another
  // style.
  EXPECT_FALSE(read->GetStyle(kGuiSkinLabel)->wordWrap);
  EXPECT_EQ(read->GetStyle(kGuiSkinWindow)->fontSize, 13);
}

// A destroyed skin leaves its slot empty.
TEST_F(UiBindings, ADestroyedSkinLeavesItsSlotEmpty) {
  // Not added to loose, because the test destroys the skin itself and TearDown would do so again.
  auto* skin = static_cast<GuiSkin*>(CreateObjectOfType(&GuiSkin::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(skin, nullptr);
  ASSERT_TRUE(SetGuiSkinAt(3, skin));
  EXPECT_EQ(GetGuiSkinAt(3), skin);
  DestroyObjectNow(skin);
  EXPECT_EQ(GetGuiSkinAt(3), nullptr);
}

TEST_F(UiBindings, TheSecondWindowFormTakesTheModalSwitch) {
  BeginLayoutEvent();
  EXPECT_TRUE(RunManaged("GuiBindingTests:TheWindowSwitchMakesAWindowModalOrNot"));
  GuiWindowList* windows = GetGuiState(0)->windows;
  ASSERT_NE(windows, nullptr);
  ASSERT_NE(windows->modalWindow, nullptr);
  // The modal window is held apart from the list of ordinary windows. The loop below checks that
  // 42 is not in that list as well.
  EXPECT_EQ(windows->modalWindow->id, 42);
  EXPECT_EQ(windows->modalWindow->layoutFlag, 0);
  bool normalListed = false;
  for (GuiWindow* window : windows->windows) {
    EXPECT_NE(window->id, 42);
    // Turns true only if window 41 is in the list and its layout flag is 0, so a missing window
    // fails the test as a wrong flag does.
    if (window->id == 41) normalListed = window->layoutFlag == 0;
  }
  EXPECT_TRUE(normalListed);
  GetGuiState(0)->EndGui();
}

}  // namespace

namespace {

// Without the module the rows answer null and false; with it the query names the script whose GUI
// method runs, and the setter switches GUI methods and answers the same.
TEST_F(UiBindings, TheGuiModuleRowsNameTheRunningScriptAndSwitchGuiMethods) {
  // Kept so that it can be put back at the end. The module installed below is a local and must not
  // stay installed after the test returns.
  GuiModuleInterface* installed = GetGuiModuleInterface();
  SetGuiModuleInterface(nullptr);
  EXPECT_TRUE(RunManaged("GuiModuleTests:WithoutTheModule"));

  ImmediateGuiModuleInterface module;
  SetGuiModuleInterface(&module);
  EXPECT_TRUE(RunManaged("GuiModuleTests:OutsideAGuiMethod"));
  ManagedClass* tests = FindManagedClass(kManagerScriptsAssembly, "ManagerScripts", "GuiModuleTests");
  ASSERT_NE(tests, nullptr);
  const ManagedMethodRef method = FindMethodByName(tests, "DuringAGuiMethod");
  ASSERT_NE(method.method, nullptr);
  // Any managed object will do as the running script here, since the managed side receives the
  // same object again to compare with.
  ManagedObject* script = NewManagedStringFromCString("the running script");
  BeginLayoutEvent();
  // The pass is closed before RunGuiMethod is called, but the state has been given a layout event
  // to work on.
  GetGuiState(0)->EndGui();
  RunGuiMethod(*GetGuiState(0), &list, true, 0, method, script, 0);
  // Has to be checked before the next managed call. The GUI method switched GUI methods off, and
  // TheGuiMethodSawItsScript leaves them on again.
  EXPECT_FALSE(AreGuiMethodsEnabled());
  EXPECT_TRUE(RunManaged("GuiModuleTests:TheGuiMethodSawItsScript", {script}));
  EXPECT_TRUE(AreGuiMethodsEnabled());
  SetGuiModuleInterface(installed);
}

}  // namespace
