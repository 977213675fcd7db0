// Generated material inputs as scripts use them, their condition expressions and preset texts.
#include <cstring>

#include "foundation/math/unit_float.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/generator_input_condition.h"
#include "render/textures/generated/tests/generated_test_support.h"

namespace {

// The material has no package and no textures and is not set up here, so the tests see only what
// the input methods themselves do to the state, plus the requests and reports that the base
// fixture records.
class GeneratedInputsTest : public GeneratedTest {
 protected:
  void SetUp() override {
    GeneratedTest::SetUp();
    SetGeneratorWorkerManager(&manager);
    material = NewMaterial(nullptr, {});
  }
  void TearDown() override {
    // The lookup and the mode flag outlive a test. A lookup that a test installed lived on its
    // stack and is gone by now, so the pointer must not stay behind.
    SetManagedAssetLookup(nullptr);
    SetGlobalModeFlag(false);
    GeneratedTest::TearDown();
  }
  // The returned reference points into the vector, and the next Add may move the elements. Use it
  // before adding more, or fetch the input again with At. Flags start at 0, so that flags seen
  // later come from the call under test.
  GeneratorInput& Add(const char* identifier, int32_t type, const char* label = "", int32_t control = kGenControlDefault) {
    GeneratorInput input;
    input.identifier = identifier;
    input.label = label;
    input.valueType = type;
    input.control = control;
    input.flags = 0;
    material->state.inputs.push_back(input);
    return material->state.inputs.back();
  }
  GeneratorInput& At(size_t i) { return material->state.inputs[i]; }

  GeneratedMaterial* material = nullptr;
};

TEST_F(GeneratedInputsTest, FindInputPrefersTheIdentifierOverTheLabel) {
  Add("first", kGenValueFloat1, "second");
  Add("second", kGenValueFloat1, "first");
  // Input 0 comes first and carries the label "second", yet input 1 wins because its identifier
  // matches. A search that tested both names input by input would return the wrong one.
  EXPECT_EQ(material->FindInput("second"), &At(1));
  EXPECT_EQ(material->FindInput("first"), &At(0));
  material->state.inputs.erase(material->state.inputs.begin() + 1);
  EXPECT_EQ(material->FindInput("second"), &At(0));  // by the label now
  // Whole names are compared, so a prefix finds nothing. The getters answer an unknown name with 0
  // or -1 instead of failing.
  EXPECT_EQ(material->FindInput("secon"), nullptr);
  EXPECT_FALSE(material->HasInput("none"));
  EXPECT_EQ(material->GetInputFloat("none"), 0.0f);
  EXPECT_EQ(material->GetInputChoiceIndex("none"), -1);
}

TEST_F(GeneratedInputsTest, TypedAccessorsMapOntoTheFourComponents) {
  Add("f", kGenValueFloat4);
  Add("b", kGenValueFloat1, "", kGenControlBoolean);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  material->SetInputColor("f", colour);
  float out[4];
  material->GetInputVector("f", out);
  EXPECT_EQ(std::memcmp(out, colour, sizeof out), 0);
  // Setting one float on a four-component input also clears the rest: the second component goes
  // from 0.5 to 0.
  material->SetInputFloat("f", 3.0f);
  material->GetInputVector("f", out);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 0.0f);
  material->SetInputBool("b", true);
  EXPECT_TRUE(material->GetInputBool("b"));
  // A boolean is held as a float, with kGenInputTrueValue standing for true, so the float getter
  // can read it as well.
  EXPECT_EQ(material->GetInputFloat("b"), kGenInputTrueValue);
  material->SetInputBool("b", false);
  EXPECT_FALSE(material->GetInputBool("b"));
}

TEST_F(GeneratedInputsTest, SettingTheHeldValueMarksNothingAndATextureInputIsAlwaysChanged) {
  material->state.loadBehaviour = 4;
  // The value is written straight into the state, past the setter, so the SetInputFloat below
  // finds 1 already held and must raise no flag.
  Add("v", kGenValueFloat2).value[0] = 1.0f;
  Add("t", kGenValueImage, "", kGenControlTexture);
  // Without a slot the texture setter would do nothing, and the test could not tell that from an
  // unchanged value.
  material->state.imageSlots.resize(1);
  material->SetInputFloat("v", 1.0f);
  EXPECT_EQ(At(0).flags, 0u);
  EXPECT_EQ(material->state.flags & kGenFlagCacheStale, 0u);
  // The input held no texture before, so null is the same value again; it is still marked as
  // changed.
  material->SetInputTexture("t", nullptr);
  EXPECT_NE(At(1).flags & kInputFlagChanged, 0u);
  // On load behaviour 4 a change makes the cache stale and reapplies every input.
  EXPECT_NE(material->state.flags & kGenFlagCacheStale, 0u);
  EXPECT_NE(At(0).flags & kInputFlagReapply, 0u);
  EXPECT_NE(material->state.flags & kGenFlagInputsDirty, 0u);
}

TEST_F(GeneratedInputsTest, NormalisationClampsRoundsAndKeepsChoiceValues) {
  struct Case {
    int32_t type, control;
    uint32_t flags;
    std::vector<int32_t> choices;
    float given, stored;
  };
  // All rows use the range 0 to 2. With the clamp flag, integer 2.7 ends at 2; without it, 2.7
  // rounds to 3 and 2.4 to 2. With choices 3 and 5 the range does not apply: 5 stays 5 although
  // the maximum is 2, and 4, which is not a choice, becomes 3.
  const Case cases[] = {
      {kGenValueInt1, kGenControlDefault, kInputFlagClamp, {}, 2.7f, 2.0f},
      {kGenValueInt1, kGenControlDefault, kInputFlagClamp, {}, -3.0f, 0.0f},
      {kGenValueInt1, kGenControlDefault, 0, {}, 2.7f, 3.0f},
      {kGenValueInt1, kGenControlDefault, 0, {}, 2.4f, 2.0f},
      {kGenValueFloat1, kGenControlDefault, kInputFlagClamp, {}, -1.0f, 0.0f},
      {kGenValueFloat1, kGenControlDefault, kInputFlagClamp, {}, 7.5f, 2.0f},
      {kGenValueFloat1, kGenControlDefault, 0, {}, 7.5f, 7.5f},
      {kGenValueInt1, kGenControlChoice, kInputFlagClamp, {3, 5}, 4.0f, 3.0f},
      {kGenValueInt1, kGenControlChoice, kInputFlagClamp, {3, 5}, 5.0f, 5.0f},
      {kGenValueInt1, kGenControlChoice, 0, {}, 2.7f, 3.0f},  // no choices: like any input
  };
  for (const Case& c : cases) {
    material->state.inputs.clear();
    GeneratorInput& input = Add("i", c.type, "", c.control);
    // Add has cleared the flags, so the row's flags must be set after it and before the setter
    // runs.
    input.flags = c.flags;
    input.minimum = 0.0f;
    input.maximum = 2.0f;
    for (int32_t value : c.choices) input.choices.push_back({value, "c"});
    material->SetInputFloat("i", c.given);
    EXPECT_EQ(At(0).value[0], c.stored) << c.type << " " << c.given;
  }
  material->state.inputs.clear();
  GeneratorInput& choice = Add("c", kGenValueInt1, "", kGenControlChoice);
  choice.choices = {{3, "three"}, {5, "five"}};
  // The index picks from the list and the value is stored: index 1 of {3, 5} stores 5.
  material->SetInputChoiceIndex("c", 1);
  EXPECT_EQ(At(0).value[0], 5.0f);
  EXPECT_EQ(material->GetInputChoiceIndex("c"), 1);
  material->SetInputChoiceIndex("c", 2);  // out of range: nothing
  EXPECT_EQ(At(0).value[0], 5.0f);
  // Written past the setter, so no normalisation moves it onto a choice; a held value outside the
  // list has the index -1.
  At(0).value[0] = 4.0f;
  EXPECT_EQ(material->GetInputChoiceIndex("c"), -1);
}

TEST_F(GeneratedInputsTest, TextureInputsMatchTheIdentifierAndNeedASlot) {
  Add("plain", kGenValueFloat1);
  Add("img", kGenValueImage, "picture", kGenControlTexture);
  Add("img2", kGenValueImage, "", kGenControlTexture);
  // Slots belong to image inputs in order, not to inputs in general. "img" is the second input but
  // the first image, so it uses slot 0; "img2" would need slot 1, which does not exist.
  material->state.imageSlots.resize(1);
  GeneratedTexture* texture = NewTexture("input");
  // Unlike FindInput, which falls back to the label, the texture setter looks at identifiers only.
  material->SetInputTexture("picture", texture);  // a label never matches
  EXPECT_EQ(material->state.imageSlots[0].textureId, 0u);
  material->SetInputTexture("img", texture);
  EXPECT_EQ(material->state.imageSlots[0].textureId, texture->GetObjectId());
  EXPECT_EQ(At(1).texture, texture->GetObjectId());
  EXPECT_EQ(material->GetInputTexture("img"), texture);
  material->SetInputTexture("img2", texture);  // no second slot
  EXPECT_EQ(At(2).texture, 0u);
  // An input that is not an image is left alone, even its changed flag, and reads back as null.
  material->SetInputTexture("plain", texture);
  EXPECT_EQ(At(0).flags, 0u);
  EXPECT_EQ(material->GetInputTexture("plain"), nullptr);
}

TEST_F(GeneratedInputsTest, ChangingAReservedLinkInputReleasesTheResultOnce) {
  Add(kGenReservedSizeInput, kGenValueInt2);
  material->state.flags |= kGenFlagLinkConstants;
  GenerationResult* result = GenerationResult::Create();
  // Create starts the count at 0. This reference stands for the material's and the next for the
  // test's, making 2, so the result survives the release and its count can still be read.
  result->AddRef();
  result->AddRef();  // the test's own reference
  material->state.result = result;
  // With kGenFlagLinkConstants set, changing a reserved link input clears the flag and drops the
  // material's result: the count goes from 2 to 1.
  material->SetInputFloat(kGenReservedSizeInput, 9.0f);
  EXPECT_EQ(material->state.flags & kGenFlagLinkConstants, 0u);
  EXPECT_EQ(material->state.result, nullptr);
  EXPECT_EQ(result->refCount.load(), 1);
  // The result is handed back with a new reference, count 2 again, but the flag stays cleared. The
  // next change must therefore leave both the pointer and the count as they are.
  material->state.result = result;
  result->AddRef();
  material->SetInputFloat(kGenReservedSizeInput, 10.0f);
  EXPECT_EQ(material->state.result, result);  // the flag is gone: nothing released again
  EXPECT_EQ(result->refCount.load(), 2);
  // The pointer is cleared before the last two references go, so that the material is not left
  // holding a freed result.
  material->state.result = nullptr;
  result->Release();
  result->Release();
}

TEST_F(GeneratedInputsTest, LockedFailedAndReleasedMaterialsRefuseChanges) {
  Add("v", kGenValueFloat1);
  material->state.loadBehaviour = kGenLoadStoredOnly;
  // A stored-only material refuses changes while the mode flag is set, and says so with one
  // warning.
  SetGlobalModeFlag(true);
  material->SetInputFloat("v", 1.0f);
  EXPECT_EQ(At(0).value[0], 0.0f);
  EXPECT_EQ(Reports(kReportWarning), 1u);
  SetGlobalModeFlag(false);
  // The mode flag is off by now, so the failed flag alone must be what blocks this change.
  material->state.flags |= kGenFlagFailed;
  material->SetInputFloat("v", 1.0f);
  EXPECT_EQ(At(0).value[0], 0.0f);
  // Assigned, not added: the failed flag goes away and only the released state is tested.
  material->state.flags = kGenFlagReleased;
  RecordingLookup lookup;
  SetManagedAssetLookup(&lookup);
  // The call returns true and raises one message through the lookup, naming both the method and
  // the material, so that a script error can be traced to its object.
  EXPECT_TRUE(material->ThrowIfReleased("SetInputFloat"));
  ASSERT_EQ(lookup.raised.size(), 1u);
  EXPECT_NE(lookup.raised[0].find("SetInputFloat"), std::string::npos);
  EXPECT_NE(lookup.raised[0].find(material->GetName()), std::string::npos);
}

TEST_F(GeneratedInputsTest, MarkingIsAFlagOfItsOwn) {
  Add("v", kGenValueFloat1);
  material->SetInputMarked("v", true);
  EXPECT_TRUE(material->IsInputMarked("v"));
  material->SetInputMarked("v", false);
  EXPECT_FALSE(material->IsInputMarked("v"));
  // An unknown name reads as unmarked.
  EXPECT_FALSE(material->IsInputMarked("none"));
}

// Conditions.

TEST_F(GeneratedInputsTest, ConditionsEvaluateOverTheInputs) {
  Add("a", kGenValueFloat1).value[0] = 2.0f;
  Add("b", kGenValueFloat1).value[0] = 3.0f;
  Add("c", kGenValueFloat1).value[0] = 4.0f;
  // This reference is used up before the next Add, which may move the inputs.
  GeneratorInput& v = Add("v", kGenValueFloat2, "the vector");
  v.value[0] = 0.5f;
  v.value[1] = 7.0f;
  Add("flag", kGenValueFloat1, "", kGenControlBoolean).value[0] = 0.0f;
  struct Case {
    const char* text;
    bool result;
    // Counts the errors of parsing and evaluating together. A malformed text reports one error and
    // the condition then holds; an empty text or an unknown name on its own holds without a
    // report.
    size_t errors;
  };
  // With a = 2, b = 3 and c = 4, multiplication binds first: 2 + 3 * 2 is 8, while either kind of
  // bracket gives (2 + 3) * 2 = 10. A minus after an operator is a sign, so 3 * -4 is -12. An
  // unknown name does not decide the whole text: joined to false by &&, it still gives false.
  const Case cases[] = {
      {"", true, 0},
      {"   ", true, 0},
      {"$unknown", true, 0},
      {"$unknown && false", false, 0},
      {"-$a == -2", true, 0},
      {"$b*-$c == -12", true, 0},
      {"$a-$b == -1", true, 0},
      {"$a - $b < 0 && $c > 3.5", true, 0},
      {"[$a + $b] * 2 == 10", true, 0},
      {"($a + $b) * 2 == 10", true, 0},
      {"$a + $b * 2 == 8", true, 0},
      {"${the vector}.y == 7", true, 0},
      {"$v.x >= 0.5 && $v.y <= 7", true, 0},
      {"$flag", false, 0},
      {"!$flag", true, 0},
      {"$flag || $a != 2", false, 0},
      {"true == 1", true, 0},
      {"1.5e1 / 3 == 5", true, 0},
      {"$v.w == 0", true, 1},    // a two-component input has no w
      {"$a == 2)", true, 1},     // a stray close
      {"($a == 3", true, 1},     // never closed
      {"$a ==", true, 1},        // an operand missing
      {"$a $b", true, 1},        // values left over
      {"$a # 2", true, 1},       // unreadable text
  };
  for (const Case& c : cases) {
    // Reports are cleared for each row, so an error belongs to the text that caused it.
    reports.clear();
    EXPECT_EQ(EvaluateCondition(ParseCondition(c.text, *material)), c.result) << c.text;
    EXPECT_EQ(Reports(kReportError), c.errors) << c.text;
  }
  // One character over the name limit, not counting the dollar sign: refused with one error, and
  // the condition holds like other malformed texts.
  const std::string longName = "$" + std::string(kConditionMaxNameLength + 1, 'n');
  reports.clear();
  EXPECT_TRUE(EvaluateCondition(ParseCondition(longName.c_str(), *material)));
  EXPECT_EQ(Reports(kReportError), 1u);
}

TEST_F(GeneratedInputsTest, CheckInputConditionFindsTheInput) {
  Add("a", kGenValueFloat1).value[0] = 1.0f;
  At(0).condition = "$a > 2";
  // The value 1 is not above 2, so this is the one false answer here. Without a condition the
  // input passes, and an unknown input passes too, but with a warning that names it.
  EXPECT_FALSE(material->EvaluateInputCondition("a"));
  At(0).condition = "";
  EXPECT_TRUE(material->EvaluateInputCondition("a"));
  reports.clear();
  EXPECT_TRUE(material->EvaluateInputCondition("missing"));
  ASSERT_EQ(Reports(kReportWarning), 1u);
  EXPECT_NE(reports[0].text.find("missing"), std::string::npos);
}

// Presets.

TEST_F(GeneratedInputsTest, APresetRestoresEveryNonImageValue) {
  GeneratorInput& f = Add("f", kGenValueFloat3);
  f.value[0] = 0.1f;
  f.value[1] = -2.5f;
  // Written with six fixed decimals this would become 0. The comparison below is bit for bit, so
  // the text must carry enough digits for an exact round trip.
  f.value[2] = 1e-7f;
  Add("i", kGenValueInt2).value[0] = 7.0f;
  At(1).value[1] = -3.0f;
  Add("img", kGenValueImage, "", kGenControlTexture);
  Add(kGenReservedSizeInput, kGenValueInt2).value[0] = 8.0f;
  const CoreString text = material->WritePresetText();
  const std::string written(text.CStr(), text.Size());
  EXPECT_EQ(written.rfind("<presetlist format=", 0), 0u);
  EXPECT_NE(written.find("identifier=\"f\" uid=\"0\" type=\"2\" value=\""), std::string::npos);
  const float saved[2][4] = {{At(0).value[0], At(0).value[1], At(0).value[2], 0}, {7, -3, 0, 0}};
  // Cleared after the text is written, so that what comes back can only come from the text. The
  // reserved size is cleared too, which lets the check below show that it stays 0.
  for (GeneratorInput& input : material->state.inputs) std::memset(input.value, 0, sizeof input.value);
  EXPECT_TRUE(material->ReadPresetText(text));
  EXPECT_EQ(std::memcmp(At(0).value, saved[0], sizeof saved[0]), 0);
  EXPECT_EQ(std::memcmp(At(1).value, saved[1], sizeof saved[1]), 0);
  EXPECT_EQ(At(3).value[0], 0.0f);  // the link-time size is never set from a preset
  // One update covers the whole preset, not one for each value restored.
  EXPECT_EQ(manager.updates.size(), 1u);
}

TEST_F(GeneratedInputsTest, PresetLinesThatDoNotFitAreSkipped) {
  Add("f", kGenValueFloat2);
  Add("i", kGenValueInt1);
  // Only the line for "i" fits, so its 5 is stored and "f" keeps 0. The values 3,4 would fit "f"
  // but follow the closing tag, where reading has stopped. Skipped lines neither report nor make
  // the read fail.
  const std::string body = std::string("<presetlist format=\"values\">\n") +
                           "  <inputvalue identifier=\"f\" uid=\"0\" type=\"1\" value=\"1\"/>\n" +     // one value short
                           "  <inputvalue identifier=\"f\" uid=\"0\" type=\"2\" value=\"1,2\"/>\n" +   // wrong type
                           "  <inputvalue identifier=\"zz\" uid=\"0\" type=\"4\" value=\"1\"/>\n" +    // unknown
                           "  <inputvalue identifier=\"i\" uid=\"0\" type=\"4\" value=\"5\"/>\n" +
                           "    </preset>\n" +
                           "  <inputvalue identifier=\"f\" uid=\"0\" type=\"1\" value=\"3,4\"/>\n";  // after the end
  EXPECT_TRUE(material->ReadPresetText(CoreString(body.c_str())));
  EXPECT_EQ(At(0).value[0], 0.0f);
  EXPECT_EQ(At(1).value[0], 5.0f);
  EXPECT_EQ(Reports(kReportError | kReportWarning), 0u);
  manager.updates.clear();
  // The header must be the very first line; an empty line before it refuses the text, and no
  // update is queued.
  EXPECT_FALSE(material->ReadPresetText(CoreString(("\n" + body).c_str())));
  EXPECT_EQ(manager.updates.size(), 0u);
  std::vector<std::string> strings;
  // An empty value between commas counts but a trailing comma adds none: "a,,b," gives "a", "" and
  // "b".
  EXPECT_EQ(ParsePresetAttribute("x value=\"a,,b,\"", "value", strings), 3u);
  EXPECT_EQ(strings[1], "");
  // The equals sign must follow the name directly, and the name must be whole: "type" is not found
  // inside "subtype".
  EXPECT_EQ(ParsePresetAttribute("x value =\"a\"", "value", strings), 0u);
  EXPECT_EQ(ParsePresetAttribute("x subtype=\"a\"", "type", strings), 0u);
}

TEST_F(GeneratedInputsTest, FindTextureByNameComparesWholeNames) {
  GeneratedTexture* first = NewTexture("bricks");
  GeneratedTexture* second = NewTexture("bricks-normal");
  // The 0 is an entry without a texture, which the search has to step over. One name is the start
  // of the other, so a prefix comparison could return the wrong texture.
  material->textures = {0, first->GetObjectId(), second->GetObjectId()};
  EXPECT_EQ(material->FindTextureByName("bricks-normal"), second);
  EXPECT_EQ(material->FindTextureByName("bricks"), first);
  EXPECT_EQ(material->FindTextureByName("brick"), nullptr);
}

}  // namespace
