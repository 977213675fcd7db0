// The function table's loading for each context level, the extension test and the extension text,
// against the recording table.
#include <gmock/gmock.h>

#include <string>

#include "graphics/gl/tests/gl_test_fixture.h"

namespace {

using ::testing::ElementsAre;

// Checks which entry point names are looked up at each context level, which of them ends up in an
// api member, and how extension tests read the driver's answers. A test first sets what the
// recording table offers (extension text, extension list, exported names) and then initialises,
// because the lookups happen during Initialize. Results are read from the names looked up, the
// addresses in the members and the recorded calls. Loops over levels use a new table, api and
// capability record for each pass, so a lookup at one level cannot count for another.
class GLEntryPointsTest : public RecordedGLApiTest {
 protected:
  // Another api over the table, with capability records of its own, initialised at the level.
  bool InitializeFresh(RecordingGLTable& fresh, GLApi& loaded, GLCapabilities& records, int32_t level) {
    fresh.Install(loaded);
    // The records must be in place before Initialize, which writes the settled level into the
    // OpenGL one. The graphics record is shared with the fixture; only the OpenGL record is the
    // caller's.
    loaded.SetCapabilityRecords(&capabilities, &records);
    int32_t settled = level;
    return loaded.Initialize(&settled);
  }
};

// The first match must end at a space or at the end of the text. In the first case the match at
// offset 0 is followed by x, and the search does not go on to the exact name behind it, so the
// answer is false.
TEST_F(GLEntryPointsTest, LevelOneTestsOnlyTheFirstOccurrenceAndItsFollowingCharacter) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"GL_OES_texture_3Dx GL_OES_texture_3D", false},  // the longer name comes first
      {"GL_OES_texture_3D GL_OES_texture_3Dx", true},
      {"GL_A GL_OES_texture_3D", true},                 // at the end of the text
      {"XGL_OES_texture_3D GL_A", true},                // the character before is not looked at
      {"GL_OES_texture_3", false},
      {"", false},
      {nullptr, false},
  };
  Initialize(kGLLevelES2);
  for (const Case& c : cases) {
    // The text changes after Initialize, so this also relies on each test reading the driver's
    // text anew.
    table.SetExtensionsText(c.text);
    EXPECT_EQ(api.HasExtension("GL_OES_texture_3D"), c.expected) << (c.text != nullptr ? c.text : "(null)");
  }
}

TEST_F(GLEntryPointsTest, DesktopLevelsCompareEachListedNameExactly) {
  table.SetExtensionsText("GL_OES_texture_3Dx GL_OES_texture_3D");
  table.SetExtensionList({"GL_OES_texture_3Dx", "GL_OES_texture_3D"});
  Initialize(kGLLevelCore45);
  EXPECT_TRUE(api.HasExtension("GL_OES_texture_3D"));
  // Only the list changes here. The text still holds the exact name, so a false answer shows that
  // desktop levels go by the list.
  table.SetExtensionList({"GL_OES_texture_3Dx", "XGL_OES_texture_3D"});
  EXPECT_FALSE(api.HasExtension("GL_OES_texture_3D"));
  EXPECT_FALSE(api.HasExtension("GL_OES_texture_3"));
}

// Every extension the loader asks for, listed both ways, and every name answered.
void OfferEverything(RecordingGLTable& table) {
  std::string text;
  std::vector<std::string> list;
  for (int i = 0; i < kGLAlternateNameCount; ++i) {
    // Entries without an extension have no test to satisfy, so they add nothing to either listing.
    if (const char* extension = kGLAlternateNames[i].extension) {
      text += std::string(extension) + " ";
      list.push_back(extension);
    }
  }
  table.SetExtensionsText(text.c_str());
  table.SetExtensionList(list);
  table.SetAnswersEveryName(true);
}

TEST_F(GLEntryPointsTest, DisablingOptionSkipsEveryExtensionNameButNotTheMultisampleAndLabelNames) {
  for (int32_t level : {kGLLevelES2, kGLLevelES32, kGLLevelCore45}) {
    SCOPED_TRACE(level);
    for (bool disabled : {false, true}) {
      UseCommandLine(disabled ? std::vector<const char*>{"-no-extensions"} : std::vector<const char*>{});
      RecordingGLTable fresh;
      OfferEverything(fresh);
      // The members' own names are withheld while every alternate is on offer, so the loader has a
      // reason to try the alternates. A name that is still not looked up was held back by the
      // option.
      fresh.WithholdMembersWithAlternates();
      GLApi loaded;
      GLCapabilities records{};
      ASSERT_TRUE(InitializeFresh(fresh, loaded, records, level));
      EXPECT_EQ(loaded.HasExtension("GL_OES_texture_3D"), !disabled);
      // Steps 3 and 4 are looked up whatever the option says (the level picks step 4's names).
      const bool es = level <= kGLLevelES32;
      for (const char* name : {"glRenderbufferStorageMultisampleEXT", "glFramebufferTexture2DMultisampleEXT",
                               es ? "glObjectLabelKHR" : "glObjectLabel",
                               es ? "glDebugMessageInsertKHR" : "glDebugMessageInsert", "glLabelObjectEXT",
                               "glGetObjectLabelEXT"}) {
        EXPECT_TRUE(fresh.WasLookedUp(name)) << name;
      }
      // Steps 2 and 5 to 13 put every name behind an extension test.
      for (int i = 0; disabled && i < kGLAlternateNameCount; ++i) {
        const GLAlternateName& entry = kGLAlternateNames[i];
        if (entry.step == 2 || entry.step >= 5) {
          // An entry without an extension could not be held back by the option, so these steps
          // must not contain one.
          EXPECT_NE(entry.extension, nullptr) << entry.name;
          EXPECT_FALSE(fresh.WasLookedUp(entry.name)) << entry.name;
        }
      }
      if (!disabled) {
        // With the extensions offered, names behind a test are asked for (an "else" name only
        // when its first choice is missing).
        EXPECT_TRUE(fresh.WasLookedUp("glTexImage3DOES"));
        EXPECT_TRUE(fresh.WasLookedUp("glBlendBarrierKHR"));
        EXPECT_FALSE(fresh.WasLookedUp("glBlendBarrierNV"));
      }
    }
  }
}

TEST_F(GLEntryPointsTest, LabelAndDebugMembersTakeTheKhrNamesOnEsLevelsAndTheCoreNamesOnDesktopLevels) {
  const char* const khr[] = {"glObjectLabelKHR", "glGetObjectLabelKHR", "glDebugMessageInsertKHR"};
  const char* const core[] = {"glObjectLabel", "glGetObjectLabel", "glDebugMessageInsert"};
  // Levels 1 to 4 are the ES ones and 5 to 12 the desktop ones: level 4 looks up the KHR names,
  // level 5 the core names.
  for (int32_t level = 1; level <= 12; ++level) {
    SCOPED_TRACE(level);
    const bool es = level <= 4;
    RecordingGLTable fresh;
    GLApi loaded;
    GLCapabilities records{};
    ASSERT_TRUE(InitializeFresh(fresh, loaded, records, level));
    for (int i = 0; i < 3; ++i) {
      // Each name is checked for presence in one family and absence in the other, so looking up
      // both sets at a level would fail.
      EXPECT_EQ(fresh.WasLookedUp(khr[i]), es) << khr[i];
      EXPECT_EQ(fresh.WasLookedUp(core[i]), !es) << core[i];
    }
    EXPECT_TRUE(fresh.WasLookedUp("glLabelObjectEXT"));
    EXPECT_TRUE(fresh.WasLookedUp("glGetObjectLabelEXT"));
    // The recording table does not export the KHR names: on ES levels the members stay empty.
    EXPECT_EQ(loaded.glObjectLabel == nullptr, es);
    EXPECT_EQ(loaded.glDebugMessageInsert == nullptr, es);
  }
}

TEST_F(GLEntryPointsTest, ExtRenderbufferMultisampleEntryReplacesTheCoreOne) {
  // The EXT and IMG names are both on offer. The EXT one must win even over the core entry, and
  // the IMG one is then not asked for.
  table.Export("glRenderbufferStorageMultisampleEXT");
  table.Export("glRenderbufferStorageMultisampleIMG");
  Initialize(kGLLevelES3);
  EXPECT_EQ(reinterpret_cast<void*>(api.glRenderbufferStorageMultisample),
            table.EntryFor("glRenderbufferStorageMultisampleEXT"));
  EXPECT_FALSE(table.WasLookedUp("glRenderbufferStorageMultisampleIMG"));
  table.ClearCalls();
  // Calls through the member, so the recorded name confirms which function the address belongs to.
  api.glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 8, 8);
  EXPECT_THAT(table.Calls(),
              ElementsAre(GLCall("glRenderbufferStorageMultisampleEXT", GL_RENDERBUFFER, 4, GL_RGBA8, 8, 8)));
}

TEST_F(GLEntryPointsTest, WithoutTheExtEntryTheCoreOneStaysAndIsNotReplacedLater) {
  // Only the IMG name is exported this time. The core entry must stay in the member without that
  // name being looked up.
  table.Export("glRenderbufferStorageMultisampleIMG");
  Initialize(kGLLevelES3);
  EXPECT_EQ(reinterpret_cast<void*>(api.glRenderbufferStorageMultisample),
            table.EntryFor("glRenderbufferStorageMultisample"));
  EXPECT_FALSE(table.WasLookedUp("glRenderbufferStorageMultisampleIMG"));
}

TEST_F(GLEntryPointsTest, ElseBranchesAreTakenOnlyWithoutTheirFirstChoice) {
  table.WithholdMembersWithAlternates();
  table.SetAnswersEveryName(true);
  // At this level the text is searched, and GL_EXT_draw_buffers is found only with _x behind it,
  // so it does not count as listed. The first choice is therefore missing and the NV name is
  // taken.
  table.SetExtensionsText("GL_NV_draw_buffers GL_EXT_draw_buffers_x GL_OES_copy_image");
  Initialize(kGLLevelES2);
  EXPECT_EQ(reinterpret_cast<void*>(api.glDrawBuffers), table.EntryFor("glDrawBuffersNV"));
  EXPECT_FALSE(table.WasLookedUp("glDrawBuffersEXT"));
  EXPECT_TRUE(table.WasLookedUp("glDrawBuffersNV"));
  EXPECT_TRUE(table.WasLookedUp("glCopyImageSubDataOES"));
  EXPECT_FALSE(table.WasLookedUp("glPatchParameteriEXT"));
  // A member whose only names are extension names stays empty without its extension.
  EXPECT_EQ(api.glBlendBarrier, nullptr);
}

TEST_F(GLEntryPointsTest, ExtensionTextIsTheDriversAtLevelOneAndSpaceSeparatedElsewhere) {
  table.SetExtensionsText("GL_A GL_B");
  table.SetExtensionList({"GL_C", "GL_D"});
  Initialize(kGLLevelES2);
  EXPECT_STREQ(api.GetExtensionsString().CStr(), "GL_A GL_B");
  // Changing the level in the record is enough, with no second Initialize, because the level is
  // read at each call. The list form puts a space before every name, hence the leading one below.
  glCapabilities.glLevel = kGLLevelES3;
  EXPECT_STREQ(api.GetExtensionsString().CStr(), " GL_C GL_D");
}

TEST_F(GLEntryPointsTest, ACountBeyondTheDriversListFindsNoNameThere) {
  table.SetExtensionList({"GL_C"});
  table.SetInteger(GL_NUM_EXTENSIONS, 1000);
  Initialize(kGLLevelCore45);
  EXPECT_TRUE(api.HasExtension("GL_C"));
  EXPECT_FALSE(api.HasExtension("GL_D"));
  // Each of the 1000 counted entries adds a space, and only the first has a name, the four
  // characters of GL_C: 1004 in all.
  EXPECT_EQ(api.GetExtensionsString().Size(), 1000u + 4u);
  // A negative count means no entries, so even the name in the list is not found.
  table.SetInteger(GL_NUM_EXTENSIONS, -5);
  EXPECT_FALSE(api.HasExtension("GL_C"));
  EXPECT_TRUE(api.GetExtensionsString().Empty());
}

TEST_F(GLEntryPointsTest, GetStringAsksForTheVendorStringPlusTheIndex) {
  Initialize(kGLLevelCore45);
  table.ClearCalls();
  for (int32_t index = 0; index < 4; ++index) EXPECT_NE(api.GetString(index), nullptr);
  // Index 4 is past the last string and is answered without asking OpenGL: the list below holds
  // only the four earlier calls.
  EXPECT_EQ(api.GetString(4), nullptr);
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glGetString", GL_VENDOR), GLCall("glGetString", GL_RENDERER),
                                         GLCall("glGetString", GL_VERSION), GLCall("glGetString", GL_EXTENSIONS)));
}

TEST_F(GLEntryPointsTest, InitializeRecordsTheContextAndKeepsTheLevelTheSetUpSettles) {
  // The first function lowers the level by 2, from 12 to 10. The second calls Flush(1), which
  // shows up as the single glFinish checked below and so proves that it ran.
  static const GLCapabilitySetup kLowering = {
      [](GLApi&, GraphicsCapabilities&, GLCapabilities&, int32_t level) { return level - 2; },
      [](GLApi& api, GraphicsCapabilities&, GLCapabilities&) { api.Flush(1); }};
  SetGLCapabilitySetup(&kLowering);
  table.SetCurrentContext(0x4242);
  int32_t level = kGLLevelCore45;
  ASSERT_TRUE(api.Initialize(&level));
  // Removed again so that the second Initialize below, and later tests, run without the lowering.
  SetGLCapabilitySetup(nullptr);
  EXPECT_EQ(level, 10);
  EXPECT_EQ(glCapabilities.glLevel, 10);
  EXPECT_EQ(api.GetContextHandle(), 0x4242u);
  EXPECT_EQ(GetActiveGLApi(), &api);
  EXPECT_EQ(table.CountCalls("glFinish"), 1);
  // No context current: the marker.
  table.SetCurrentContext(0);
  level = kGLLevelCore45;
  ASSERT_TRUE(api.Initialize(&level));
  EXPECT_EQ(api.GetContextHandle(), kNoGLContext);
  // The marker for no context is refused as a handle, while an ordinary value is taken and
  // returned.
  EXPECT_FALSE(api.SetContextHandle(kNoGLContext));
  EXPECT_TRUE(api.SetContextHandle(0x77));
  EXPECT_EQ(api.GetContextHandle(), 0x77u);
}

}  // namespace
