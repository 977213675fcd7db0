// The object, scene, resource, application and frame clock bindings called from C#: resource paths
// in any case and on folder boundaries, odd paths, delayed destruction against the timed calls,
// the scene registry's exceptions and moves, quitting and cancelling, screenshot factors, report
// forwarding from the main thread and from a job thread, opening links through a recording opener,
// the deliberate crashes, the command line and the frame clock's rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/application_settings.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/queries/application_queries.h"
#include "app/queries/resource_index.h"
#include "app/services/system_values.h"
#include "files/application_folders.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/capture/screenshot_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"
#include "objects/scenes/scene_registry.h"
#include "objects/scripting/user_authorization.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "scripting/bindings/application_bindings.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The one scene of the test build. Its file name without the extension, "First", is the scene name
// expected below.
constexpr const char* kBuildScene = "Content/Levels/First.scene";

// Gives every test a fresh clock, manifest, resource index and input configuration, published
// through global slots, and a scene registry. The fixture owns the four objects and deletes them
// itself.
class ApplicationSceneBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    clock = new FrameClock(kMemoryTagDefault, 0);
    clock->ResetToDefaults();
    clock->ResetTime(true);
    SetGlobalSlot(kSlotFrameClock, clock);
    manifest = new ContentManifest(kMemoryTagDefault, 0);
    manifest->ScenePaths().PushBack(CoreString(kBuildScene));
    SetGlobalSlot(kSlotBuildSettings, manifest);
    index = new ResourceIndex(kMemoryTagDefault, 0);
    SetGlobalSlot(kResourceIndexSlot, index);
    input = new InputConfig(kMemoryTagDefault, 0);
    SetGlobalSlot(kSlotInputConfig, input);
    // Created last, once every slot is filled. A fatal failure here skips the test body, but
    // TearDown still runs.
    ASSERT_NE(CreateSceneRegistry(), nullptr);
  }
  void TearDown() override {
    // Forwarding and the mode flag outlive a single test, so both are switched off whatever the
    // test left behind.
    SetReportForwarding(false);
    SetGlobalModeFlag(false);
    // Some tests destroy their entities: only those still registered go here.
    for (GlobalObjectId id : roots) {
      // The lookup goes by id because a stored pointer could already be dangling after a test
      // destroyed its entity.
      if (Object* entity = FindRegisteredObjectById(id)) DestroyEntityHierarchy(static_cast<Entity*>(entity));
    }
    // The scenes go after the entities that may live in them.
    DestroySceneRegistry();
    // Each slot is emptied before its object is deleted, so that no lookup through the slot finds
    // freed memory.
    SetGlobalSlot(kSlotInputConfig, nullptr);
    delete input;
    SetGlobalSlot(kResourceIndexSlot, nullptr);
    delete index;
    SetGlobalSlot(kSlotBuildSettings, nullptr);
    delete manifest;
    SetGlobalSlot(kSlotFrameClock, nullptr);
    delete clock;
    // The base comes down last, since the steps above still need the engine.
    BindingTest::TearDown();
  }
  Entity* NewEntity(const char* name, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) {
      GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    } else {
      // Only roots are remembered: a child is destroyed with its parent's hierarchy, and listing
      // it too would be redundant.
      roots.push_back(entity->GetObjectId());
    }
    return entity;
  }
  ManagedObject* Wrap(Object* object) { return GetOrCreateScriptObject(object); }
  // The length is passed along, so the text does not depend on a terminator.
  ManagedObject* Str(const std::string& text) { return NewManagedString(text.data(), static_cast<uint32_t>(text.size())); }

  FrameClock* clock = nullptr;
  ContentManifest* manifest = nullptr;
  ResourceIndex* index = nullptr;
  InputConfig* input = nullptr;
  std::vector<GlobalObjectId> roots;
};

TEST_F(ApplicationSceneBindings, ResourcePathsFindTheirEntriesInAnyCaseAndOnFolderBoundaries) {
  Entity* wood = NewEntity("Wood");
  Entity* b = NewEntity("B");
  Entity* c = NewEntity("C");
  Entity* a = NewEntity("A");
  ASSERT_TRUE(index->AddName("textures/wood", wood->GetObjectId()));
  // The spelling "Tex" here and "tex" in the next entry tests the case rule, while "texts/a"
  // begins with the same letters without lying in the folder "tex".
  ASSERT_TRUE(index->AddName("Tex/b", b->GetObjectId()));
  ASSERT_TRUE(index->AddName("tex/sub/c", c->GetObjectId()));
  ASSERT_TRUE(index->AddName("texts/a", a->GetObjectId()));
  EXPECT_TRUE(RunManaged("ResourceFolderTests:PathsFindTheirEntriesInAnyCaseAndOnFolderBoundaries",
                         {Wrap(wood), Wrap(b), Wrap(c), Wrap(a)}));
}

TEST_F(ApplicationSceneBindings, OddPathsNameNothing) {
  ASSERT_TRUE(index->AddName("textures/wood", NewEntity("Wood")->GetObjectId()));
  // The same name is now both an entry and the folder of "textures/wood".
  ASSERT_TRUE(index->AddName("textures", NewEntity("Folder")->GetObjectId()));
  EXPECT_TRUE(RunManaged("ResourceFolderTests:OddPathsNameNothing"));
}

TEST_F(ApplicationSceneBindings, DestroyWithADelayWaitsForTheTimedCalls) {
  // The flag is on here and off in the next test, which expects a report and a kept object
  // instead. TearDown clears it.
  SetGlobalModeFlag(true);
  EXPECT_TRUE(RunManaged("ObjectTests:DestroyWithADelayWaitsForTheTimedCalls", {Wrap(NewEntity("Doomed"))}));
}

TEST_F(ApplicationSceneBindings, DestroyOutsidePlayModeReportsAndKeeps) {
  SetGlobalModeFlag(false);
  EXPECT_TRUE(RunManaged("ObjectTests:DestroyOutsidePlayModeReportsAndKeeps", {Wrap(NewEntity("Kept"))}));
}

TEST_F(ApplicationSceneBindings, SceneLookUpsAndCreationRaiseAsTheirRulesSay) {
  EXPECT_TRUE(RunManaged("SceneTests:LookUpsAndCreationRaiseAsTheirRulesSay"));
}

// A scene load that never runs: the scene it records keeps its path and stays loading.
class HeldSceneLoads : public SceneRegistryServices {
 public:
  BackgroundOperation* CreateSceneLoadOperation(SceneRecord*, const CoreString&, int32_t, bool) override {
    // The caller receives the operation with its creation reference and has to release it.
    return new BackgroundOperation();
  }
  void EnqueueOperation(BackgroundOperation* operation) override {
    // The list takes a reference of its own, which the destructor gives back. An operation
    // therefore stays readable in a test even after the other holders have released theirs.
    operation->AddReference();
    held.push_back(operation);
  }
  ~HeldSceneLoads() override {
    for (BackgroundOperation* operation : held) operation->Release();
  }
  std::vector<BackgroundOperation*> held;
};

TEST_F(ApplicationSceneBindings, ASceneWithAPathKeepsItsName) {
  // The registry is given a pointer to this local object, so the services must be reset before the
  // test returns.
  HeldSceneLoads loads;
  SetSceneRegistryServices(&loads);
  SceneRecord* scene = nullptr;
  // The last argument receives the record of the new scene. As the load never runs, that scene is
  // still loading during the managed call.
  BackgroundOperation* operation = GetSceneRegistry()->LoadScene(CoreString(kBuildScene), CoreString("objects"),
                                                                 CoreString(), SceneId{}, 0, kSceneLoadAdditive,
                                                                 false, &scene);
  ASSERT_NE(operation, nullptr);
  ASSERT_NE(scene, nullptr);
  // RunManaged takes only managed objects, so the number travels as a string.
  const std::string handle = std::to_string(scene->GetHandle());
  EXPECT_TRUE(RunManaged("SceneTests:SetNameOfASceneWithAPathRaises", {Str(handle)}));
  // The refused rename must leave the name that came from the path: "Content/Levels/First.scene"
  // gives "First".
  EXPECT_STREQ(scene->GetName().CStr(), "First");
  // This ends the test's own reference; the one in the held list goes when the services object is
  // destroyed.
  operation->Release();
  GetSceneRegistry()->RemoveScene(scene);
  SetSceneRegistryServices(nullptr);
}

// With the mesh class, an asset kind that may be unloaded.
class AssetUnloads : public ApplicationSceneBindings {
 protected:
  void SetUp() override {
    // The class is defined before the base set-up and removed after the base tear-down, so it
    // exists for as long as any object of the fixture.
    DefineMeshClass();
    ApplicationSceneBindings::SetUp();
  }
  void TearDown() override {
    ApplicationSceneBindings::TearDown();
    UndefineMeshClass();
  }
};

TEST_F(AssetUnloads, OnlyAssetsReadFromAFileAreUnloaded) {
  Object* fromFile = CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  // Both meshes are made alike and differ only in the file identity set below, so that mark alone
  // must decide which one is unloaded.
  Object* madeHere = CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(madeHere, nullptr);
  fromFile->SetFileIdentity(true);
  Entity* entity = NewEntity("Read");
  // An entity with a file identity covers the other half of the rule: coming from a file is not
  // enough if the object is no asset.
  entity->SetFileIdentity(true);
  // The id is taken before the managed call, so the check afterwards does not depend on a pointer
  // that may have become invalid.
  const GlobalObjectId kept = madeHere->GetObjectId();
  EXPECT_TRUE(RunManaged("AssetUnloadTests:OnlyAssetsReadFromAFileAreUnloaded", {Wrap(fromFile), Wrap(madeHere), Wrap(entity)}));
  entity->SetFileIdentity(false);
  // The fixture's tear-down destroys only entities in its list, so the surviving mesh is destroyed
  // here.
  if (Object* mesh = FindRegisteredObjectById(kept)) DestroyObject(mesh, true);
}

// Held loads of a build list of one scene.
class HeldBuildSceneLoads : public HeldSceneLoads {
 public:
  // With a count of 1 the only valid index is 0, so the scene getter below can ignore its index.
  uint32_t GetManifestSceneCount() override { return 1; }
  void GetManifestScene(uint32_t, CoreString& scenePath, CoreString& generatedName) override {
    scenePath = CoreString(kBuildScene);
    generatedName = CoreString("objects");
  }
};

TEST_F(ApplicationSceneBindings, LoadsUnloadsAndSweepsComeBackAsOperationHandles) {
  HeldBuildSceneLoads loads;
  SetSceneRegistryServices(&loads);
  EXPECT_TRUE(RunManaged("OperationTests:LoadsUnloadsAndSweepsComeBackAsOperations"));
  // The services are detached while the held operations are still alive, so the counts below can
  // be read.
  SetSceneRegistryServices(nullptr);
  // The held load and unload, each also kept by the handle the script got.
  EXPECT_EQ(loads.held.size(), 2u);
  for (BackgroundOperation* operation : loads.held) EXPECT_GE(operation->referenceCount.load(), 2);
  // The sweep waits on the real queue; nothing runs it here.
  DestroyBackgroundOperationQueue();
}

TEST_F(ApplicationSceneBindings, InvokingAMethodListRunsEachAndLogsAThrow) {
  // RunManaged fails on any exception that escapes, so the throw inside the list has to be dealt
  // with by the call under test.
  EXPECT_TRUE(RunManaged("MethodListTests:EachMethodRunsAndAThrowIsLogged"));
}

TEST_F(ApplicationSceneBindings, AMethodListRunsOnlyMethodsOfTheTargetsClass) {
  EXPECT_TRUE(RunManaged("MethodListTests:PointersThatNameNoMethodOfTheTargetAreReportedAndSkipped"));
}

TEST_F(ApplicationSceneBindings, AnAuthorizationRequestIsGrantedOnlyByThePromptsAnswer) {
  // The request must succeed before the prompt can be read, so a failure here ends the test.
  ASSERT_TRUE(RunManaged("AuthorizationTests:RequestWaitsForThePromptsAnswer"));
  const AuthorizationPrompt prompt = GetUserAuthorizationState()->Update();
  // A token of 0 would mean there is no prompt to answer. The token is then handed to the managed
  // side as text, which sends the answer.
  ASSERT_NE(prompt.answerToken, 0u);
  EXPECT_TRUE(RunManaged("AuthorizationTests:ThePromptsAnswerGrants", {Str(std::to_string(prompt.answerToken))}));
}

TEST_F(ApplicationSceneBindings, SettingsTextsAndTheStartupScreen) {
  auto* settings = new ApplicationSettings(kMemoryTagDefault, 0);
  // Each field gets a different text, so a getter that returned a neighbouring field would not
  // match.
  settings->organizationName = CoreString("Org");
  settings->productName = CoreString("Product");
  settings->textSetting1 = CoreString("key-7");
  settings->textSetting2 = CoreString("for scripts");
  SetGlobalSlot(kSlotApplicationSettings, settings);
  EXPECT_TRUE(RunManaged("ApplicationTests:SettingsTextsAndTheStartupScreen"));
  // The slot is emptied before the settings are deleted, and the fixture does not do this for this
  // slot.
  SetGlobalSlot(kSlotApplicationSettings, nullptr);
  delete settings;
}

TEST_F(ApplicationSceneBindings, EntitiesMoveToAScene) {
  Entity* root = NewEntity("Root");
  // Only the root is registered for cleanup; the child is created under it and goes with it.
  EXPECT_TRUE(RunManaged("SceneTests:EntitiesMoveToAScene", {Wrap(root), Wrap(NewEntity("Child", root))}));
  // The scene is read from the top transform after the managed moves, which must have ended in the
  // active scene.
  EXPECT_EQ(GetSceneRegistry()->GetActiveScene(), GetTransformOfEntity(root)->GetRoot()->GetScene());
}

TEST_F(ApplicationSceneBindings, QuitThenCancelInOneFrameLeavesNoQuitPending) {
  EXPECT_TRUE(RunManaged("ApplicationTests:QuitThenCancelInOneFrame"));
  // Both flags are checked, because a cancel that cleared only one would still leave a quit under
  // way.
  EXPECT_FALSE(input->quitting);
  EXPECT_FALSE(input->quitRequested);
}

TEST_F(ApplicationSceneBindings, ScreenshotFactorsAreKeptTo0Through16AndRelativePathsLieInTheUserFolder) {
  EXPECT_TRUE(RunManaged("ApplicationTests:ScreenshotFactors", {Str("/tmp/shot.png")}));
  // The managed call ends with the factor at its upper limit, 16.
  EXPECT_EQ(GetPendingScreenshotSuperSize(), 16);
  EXPECT_TRUE(RunManaged("ApplicationTests:ScreenshotNegativeFactor", {Str("shot.png")}));
  // A negative factor is raised to the lower limit, 0.
  EXPECT_EQ(GetPendingScreenshotSuperSize(), 0);
  const std::string expected = std::string(GetPersistentDataFolder().CStr()) + "/shot.png";
  // A relative "shot.png" must have the persistent data folder in front of it. The search accepts
  // further text around that path.
  EXPECT_NE(std::string(GetPendingScreenshotPath()).find(expected), std::string::npos) << GetPendingScreenshotPath();
}

TEST_F(ApplicationSceneBindings, FixedAnswersTheBuildsScenesAndTheCommandLine) {
  const char* const arguments[] = {"game", "-a", "-b", "-c", "v", "w"};
  // The first entry stands for the program name, and the count includes it.
  StoreCommandLine(6, arguments);
  EXPECT_TRUE(RunManaged("ApplicationTests:FixedAnswersAndTheBuildsScenes"));
  // The command line is global, so it is emptied again for the tests that follow.
  StoreCommandLine(0, nullptr);
}

// The line each forwarded report leaves with the receiver.
std::string Line(const std::string& message, int severity, bool mainThread) {
  return message + "|text|" + std::to_string(severity) + "|" + (mainThread ? "True" : "False") + "\n";
}

// The receiver's text only grows, so each step compares the full text so far. A missing, doubled
// or early delivery shows up as a difference.
TEST_F(ApplicationSceneBindings, ForwardingTwiceGivesOneCallAndAJobThreadsReportArrivesInTheNextFrame) {
  ASSERT_TRUE(RunManaged("LogForwardingTests:Subscribe"));
  ASSERT_TRUE(RunManaged("LogForwardingTests:StepFrame"));
  ASSERT_TRUE(RunManaged("LogForwardingTests:EnableTwiceAndLogOnce"));
  // Forwarding was enabled twice, yet this single line is expected: a second subscription would
  // have doubled it.
  const std::string first = Line("Script log: hello", kReportSeverityLog, true);
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(first)}));
  std::thread job([] { ENGINE_WARNING("from a job"); });
  // After the join the job has certainly made its report, so its absence in the next check is due
  // to the delivery rule and not to timing.
  job.join();
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(first)})) << "nothing before the next frame";
  EXPECT_TRUE(RunManaged("LogForwardingTests:StepFrame"));
  const std::string both = first + Line("from a job", kReportSeverityWarning, false);
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(both)}));
  // A second frame without new reports shows that the queued one was removed when delivered.
  EXPECT_TRUE(RunManaged("LogForwardingTests:StepFrame"));
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(both)})) << "once only";
  // Later frames deliver too, also while game time stands still.
  std::thread second([] { ENGINE_WARNING("from a later job"); });
  second.join();
  EXPECT_TRUE(RunManaged("LogForwardingTests:StepStillFrame"));
  const std::string three = both + Line("from a later job", kReportSeverityWarning, false);
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(three)}));
  EXPECT_TRUE(RunManaged("LogForwardingTests:Disable"));
  // Reports of the main thread arrive without a frame step, as the first log did, so the unchanged
  // text right after this is already proof.
  ENGINE_WARNING("after forwarding ended");
  EXPECT_TRUE(RunManaged("LogForwardingTests:Expect", {Str(three)}));
}

// The opener's refusals are log lines; this counts those that name a refusal.
int gRefusals = 0;
bool CountRefusals(int, const char* format, va_list) {
  // The format is examined before its arguments are filled in, so the text of a link cannot
  // influence the count.
  if (std::string(format).find("Refused to open a link") != std::string::npos) ++gRefusals;
  return true;
}

// A recording script takes the place of the system's link opener. The test hands over one accepted
// link and five refused ones, then compares the recorded arguments.
TEST_F(ApplicationSceneBindings, OpenAddressHandsTheLinkOverAsOneArgumentAndRefusesTheRest) {
  // A writable array is needed because mkdtemp replaces the six X characters in place.
  char folder[] = "/tmp/open_address_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string record = std::string(folder) + "/arguments";
  const std::string opener = std::string(folder) + "/xdg-open";
  {
    std::ofstream script(opener);
    // The script appends the number of its arguments and then each one in brackets, so a link
    // split at a space or a semicolon would show as more than one.
    script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" << record << "'\n";
  }
  // The opener is found by name through PATH, which requires the execute permission.
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  // The folder goes in front, so this script is found before an installed opener, while the script
  // itself can still use the rest of the path.
  setenv("PATH", (std::string(folder) + ":" + savedPath).c_str(), 1);
  gRefusals = 0;
  SetLogFilterHook(&CountRefusals);
  // The link contains characters that a shell would interpret. Arriving unchanged as a single
  // argument shows that none did.
  EXPECT_TRUE(RunManaged("ApplicationTests:OpenAddress", {Str("https://example.org/a;b&c=$(d)")}));
  // The cases are a space, a script scheme, a leading dash, a line break and a file scheme.
  for (const char* refused : {"https://example.org/a b", "javascript:x", "-x", "http://a\nb", "file:///etc/passwd"}) {
    const int before = gRefusals;
    EXPECT_TRUE(RunManaged("ApplicationTests:OpenAddress", {Str(refused)}));
    // Exactly one refusal per link: the count neither stays nor rises by two.
    EXPECT_EQ(gRefusals, before + 1) << refused;
  }
  SetLogFilterHook(nullptr);
  // The opener ends by itself; wait for it with a generous limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReapFinishedShellOpeners() > 0 && std::chrono::steady_clock::now() < deadline) SleepBriefly();
  // The search path is restored only after the wait, so a running opener is not affected.
  setenv("PATH", savedPath.c_str(), 1);
  std::ifstream recorded(record);
  std::stringstream text;
  text << recorded.rdbuf();
  // The script appends, so any refused link that had been opened would add a second block to this
  // text.
  EXPECT_EQ(text.str(), "1\n[https://example.org/a;b&c=$(d)]\n");
  unlink(record.c_str());
  unlink(opener.c_str());
  // The two files have to be deleted first, because rmdir removes only an empty folder.
  rmdir(folder);
}

TEST_F(ApplicationSceneBindings, ForceCrashZeroEndsWithASegmentationFaultAndTwoAborts) {
  // In this style the child runs the test again from the start instead of continuing from a bare
  // fork, which suits a process that already has runtime threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sanitizer's own handler would turn the signal into an abort: the default action shows it.
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, SIG_DFL);
        static_cast<void>(RunManaged("ApplicationTests:ForceCrash", {Str("0")}));
      },
      testing::KilledBySignal(SIGSEGV), "");
  // Kind 2 must end in an abort, where kind 0 above ended in a segmentation fault.
  EXPECT_EXIT(static_cast<void>(RunManaged("ApplicationTests:ForceCrash", {Str("2")})), testing::KilledBySignal(SIGABRT),
              "");
  // An unknown kind must simply return, so this call runs in the test process itself.
  EXPECT_TRUE(RunManaged("ApplicationTests:ForceCrash", {Str("7")}));
}

TEST_F(ApplicationSceneBindings, FrameClockLimitsScaleAndCaptureRate) {
  EXPECT_TRUE(RunManaged("FrameClockTests:LimitsScaleAndCaptureRate"));
  // The managed test must leave the capture rate at 0, seen here on the native clock.
  EXPECT_EQ(clock->captureFrameRate, 0);
}

TEST_F(ApplicationSceneBindings, InsideAFixedStepTheDeltaIsTheFixedDelta) {
  clock->SetFixedDelta(0.01f);
  // At 20 frames a second a frame is 1/20 = 0.05 s, which differs from the fixed step of 0.01 s.
  // The managed check can thus tell which delta it was given.
  clock->SetCaptureFrameRate(20);
  clock->Update();
  // The clock has to be inside a fixed step when the managed code asks, so the test stops if no
  // step is due.
  ASSERT_TRUE(clock->StepFixedTime());
  EXPECT_TRUE(RunManaged("FrameClockTests:DeltaIsTheFixedDelta"));
}

TEST_F(ApplicationSceneBindings, TheBuildInformationFlagIsTheManifestsByte) {
  manifest->SetSwitch(kManifestBuildInfoSwitch, true);
  // The flag is read from the manifest at this call, so it is repeated after each change of the
  // switch. Testing on and then off rules out a flag that is stuck at either value.
  SetBuildInfoFlagFromManifest();
  EXPECT_EQ(GetBuildInfoFlag(), 1);
  manifest->SetSwitch(kManifestBuildInfoSwitch, false);
  SetBuildInfoFlagFromManifest();
  EXPECT_EQ(GetBuildInfoFlag(), 0);
}

}  // namespace
