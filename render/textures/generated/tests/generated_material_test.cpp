// Generated materials: linking to the package and textures, what activation and requests hand to the
// worker, clones, release, and applying finished snapshots.
#include <algorithm>
#include <cstring>

#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/tests/generated_test_support.h"

namespace {

// Requests reach a recording manager instead of a worker thread, so nothing is generated. Tests
// check what was queued and play the worker's part themselves where finished work is needed.
class GeneratedMaterialTest : public GeneratedTest {
 protected:
  void SetUp() override {
    GeneratedTest::SetUp();
    SetGeneratorWorkerManager(&manager);
  }
  void TearDown() override {
    // These settings outlive a test, and the lookup was a local of the test body that has just
    // ended.
    SetManagedAssetLookup(nullptr);
    SetGlobalModeFlag(false);
    GeneratedTest::TearDown();
  }
  // A package as a load hands it over: with its file id, not registered yet.
  static GeneratorPackage* NewLoadedPackage() {
    auto* package = static_cast<GeneratorPackage*>(
        CreateObjectOfType(&GeneratorPackage::typeInfo, 1000002, kMemoryTagDefault, kCreateCallerRegisters));
    const std::vector<uint8_t> bytes = FlatPackage();
    // The bytes are in place before registration, so the package's set-up can link a waiting
    // material at once.
    EXPECT_TRUE(package->SetPackageBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return package;
  }
  static GeneratorInput Input(const char* identifier, int32_t type) {
    GeneratorInput input;
    input.identifier = identifier;
    input.valueType = type;
    return input;
  }
};

TEST_F(GeneratedMaterialTest, ActivationFailsWithoutTexturesOrPackageAndQueuesOnlyWhenLinked) {
  struct Case {
    bool textures, package;
    int32_t loadBehaviour;
    bool failed;
    size_t queued;
  };
  // Missing textures fail the material, and so does a missing package on behaviours 1 and 4, but
  // not on 3. When both are there, behaviours 1 and 4 queue one update, while 2 and 0 link without
  // queuing.
  for (const Case& c : {Case{false, true, 1, true, 0}, Case{true, false, 1, true, 0}, Case{true, false, 4, true, 0},
                        Case{true, false, 3, false, 0}, Case{true, true, 1, false, 1}, Case{true, true, 4, false, 1},
                        Case{true, true, 2, false, 0}, Case{true, true, 0, false, 0}}) {
    // The manager is shared by all rows, so what the last row queued must go first.
    manager.updates.clear();
    std::vector<GeneratedTexture*> textures;
    if (c.textures) textures.push_back(NewTexture());
    for (GeneratedTexture* texture : textures) texture->CompleteSetup(0);
    GeneratedMaterial* material = NewMaterial(c.package ? NewPackage(FlatPackage()) : nullptr, textures);
    material->state.loadBehaviour = c.loadBehaviour;
    material->CompleteSetup(0);
    EXPECT_EQ((material->state.flags & kGenFlagFailed) != 0, c.failed) << c.textures << c.package << c.loadBehaviour;
    EXPECT_EQ(manager.updates.size(), c.queued) << c.textures << c.package << c.loadBehaviour;
    // The material counts its own queued requests, and that count must match what the manager
    // received.
    EXPECT_EQ(material->pendingUpdates, static_cast<int32_t>(c.queued));
    // Holds in all rows, failed ones included: activation marks the inputs for applying whether or
    // not the link succeeds.
    EXPECT_NE(material->state.flags & kGenFlagInputsDirty, 0u);
    // Behaviour 3 comes here without a package, so the output entry for the texture does not
    // depend on linking.
    if (!c.failed && c.textures) {
      ASSERT_EQ(material->state.outputs.size(), 1u);
      EXPECT_EQ(material->state.outputs[0].textureId, material->textures[0]);
    }
  }
}

// A scene load sets materials up on the main thread while other objects of the same load wait,
// unregistered, for the end of the load: the material links when its package is set up.
TEST_F(GeneratedMaterialTest, ALoadedMaterialSetUpBeforeItsPackageLinksWhenThePackageArrives) {
  // The package has an id but is not registered, so looking the id up finds nothing until
  // RegisterObjectWithId below.
  GeneratorPackage* package = NewLoadedPackage();
  const GlobalObjectId packageId = package->GetObjectId();
  GeneratedMaterial* material = NewMaterial(nullptr, {NewTexture()});
  material->package = packageId;
  // Set up at run time, a missing package is final; loaded, the material waits for it.
  GeneratedMaterial* created = NewMaterial(nullptr, {NewTexture()}, "created");
  created->package = packageId;
  created->CompleteSetup(0);
  material->CompleteSetup(kSetupLoadedFromFile);
  // While it waits, the material looks like one that failed for good: flag set, package id 0. The
  // id it waits for has to be kept elsewhere, since linking puts it back.
  EXPECT_NE(material->state.flags & kGenFlagFailed, 0u);
  EXPECT_EQ(material->package, 0);
  EXPECT_TRUE(manager.updates.empty());

  ASSERT_TRUE(RegisterObjectWithId(package));
  package->CompleteSetup(kSetupLoadedFromFile);
  // The package's set-up undoes the failure: the flag is cleared, the id is restored, the package
  // data is shared and the update that activation could not queue is queued now.
  EXPECT_EQ(material->state.flags & kGenFlagFailed, 0u);
  EXPECT_EQ(material->package, packageId);
  EXPECT_EQ(material->state.packageData, package->data);
  ASSERT_EQ(manager.updates.size(), 1u);
  EXPECT_EQ(manager.updates[0], material);
  EXPECT_EQ(material->pendingUpdates, 1);
  // The material set up with mode 0 never joined the waiting ones, so the package's arrival
  // changes nothing for it.
  EXPECT_NE(created->state.flags & kGenFlagFailed, 0u);
  EXPECT_EQ(created->package, 0);
  // Linked once: a second set-up of the package queues nothing more.
  package->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_EQ(manager.updates.size(), 1u);
}

// A material destroyed while it waits is forgotten: its package's later set-up reaches nothing.
TEST_F(GeneratedMaterialTest, AMaterialDestroyedWhileItWaitsIsForgotten) {
  GeneratorPackage* package = NewLoadedPackage();
  const GlobalObjectId packageId = package->GetObjectId();
  GeneratedMaterial* material = NewMaterial(nullptr, {NewTexture()});
  material->package = packageId;
  material->CompleteSetup(kSetupLoadedFromFile);
  // The material is destroyed by hand here, so the fixture's list must not keep a pointer to it.
  made.erase(std::find(made.begin(), made.end(), material));
  DestroyObjectNow(material);
  // The package now resolves and announces itself. Had the destroyed material stayed among the
  // waiting ones, this set-up would reach freed memory.
  ASSERT_TRUE(RegisterObjectWithId(package));
  package->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_TRUE(manager.updates.empty());
}

TEST_F(GeneratedMaterialTest, APackageTheLibraryRefusesFailsTheMaterial) {
  std::vector<uint8_t> bytes = FlatPackage();
  // The input count (after magic, version, graph count and the name "flat") runs past the end.
  bytes[20] = 0xFF;
  bytes[21] = 0xFF;
  GeneratedMaterial* material = NewMaterial(NewPackage(bytes), {NewTexture()});
  material->CompleteSetup(0);
  // Package bytes that are present but cannot be read fail the material just as a missing package
  // does: nothing is queued, and one error is reported.
  EXPECT_NE(material->state.flags & kGenFlagFailed, 0u);
  EXPECT_TRUE(manager.updates.empty());
  ASSERT_EQ(Reports(kReportError), 1u);
  EXPECT_NE(reports[0].text.find("mat"), std::string::npos);
}

TEST_F(GeneratedMaterialTest, ImageSlotsAreOnlyAppended) {
  GeneratedTexture* picture = NewTexture("picture");
  GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {NewTexture()});
  // Only image inputs take slots, in input order: "a" gets slot 0, "c" gets slot 1 and "b" gets
  // none.
  material->state.inputs = {Input("a", kGenValueImage), Input("b", kGenValueFloat1), Input("c", kGenValueImage)};
  material->state.inputs[2].texture = picture->GetObjectId();
  // An id that resolves to nothing becomes 0 in both the input and its slot, so no stale id is
  // kept.
  material->state.inputs[0].texture = 0x7FFFFFF0;  // names no object
  material->LinkToPackage();
  ASSERT_EQ(material->state.imageSlots.size(), 2u);
  EXPECT_EQ(material->state.imageSlots[0].textureId, 0);
  EXPECT_EQ(material->state.inputs[0].texture, 0);
  EXPECT_EQ(material->state.imageSlots[1].textureId, picture->GetObjectId());
  // Linking again with no image inputs keeps both slots; the list does not shrink to fit the
  // inputs.
  material->state.inputs = {Input("b", kGenValueFloat1)};
  material->LinkToPackage();
  EXPECT_EQ(material->state.imageSlots.size(), 2u);
}

TEST_F(GeneratedMaterialTest, ACloneSharesUntilItsFirstRequestMakesItsOwnTextures) {
  GeneratedTexture* texture = NewTexture("shared");
  GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {texture});
  // Set so that the clone can show the difference: kGenFlagLinkConstants must not be copied,
  // kGenFlagAnimated must be, and the two flags for sharing the blob and recreating textures are
  // added.
  material->state.flags = kGenFlagLinkConstants | kGenFlagAnimated;
  material->state.inputs = {Input("level", kGenValueFloat1)};
  material->state.inputs[0].value[0] = 0.75f;
  material->paramA = 3;
  material->CompleteSetup(0);
  GeneratedMaterial* clone = material->Clone();
  ASSERT_NE(clone, nullptr);
  made.push_back(clone);
  EXPECT_EQ(clone->state.flags & (kGenFlagLinkConstants | kGenFlagShareLinkedBlob | kGenFlagRecreateTextures |
                                  kGenFlagAnimated | kGenFlagFailed),
            kGenFlagShareLinkedBlob | kGenFlagRecreateTextures | kGenFlagAnimated);
  EXPECT_EQ(clone->state.packageData, material->state.packageData);
  // Until its first request the clone names the source's textures, so both materials refer to the
  // same objects.
  EXPECT_EQ(clone->textures, material->textures);
  EXPECT_EQ(clone->paramA, 3);
  EXPECT_EQ(clone->state.inputs[0].value[0], 0.75f);

  // Only the builds that the clone's own request queues may count below.
  manager.builds.clear();
  // The first request gives the clone its own textures, clears the recreate flag and goes out as a
  // build instead of an update. It counts as one pending request like any other.
  clone->RequestUpdate();
  EXPECT_EQ(clone->state.flags & kGenFlagRecreateTextures, 0u);
  ASSERT_EQ(manager.builds.size(), 1u);
  EXPECT_EQ(clone->pendingUpdates, 1);
  ASSERT_EQ(clone->textures.size(), 1u);
  EXPECT_NE(clone->textures[0], texture->GetObjectId());
  auto* own = static_cast<GeneratedTexture*>(ResolveObjectReference(&clone->textures[0]));
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own->GetName(), (std::string("shared") + kGenOwnTextureSuffix).c_str());
  // The new texture remembers the texture id of the one it stands in for and carries the rebind
  // flag.
  EXPECT_EQ(own->replacedTextureId, texture->textureId);
  EXPECT_NE(own->outputDesc.flags & kOutputFlagRebind, 0u);
  EXPECT_EQ(own->ownerMaterial, clone->GetObjectId());
  // A second request is an ordinary update.
  manager.updates.clear();
  clone->RequestUpdate();
  EXPECT_EQ(manager.updates.size(), 1u);
  EXPECT_EQ(manager.builds.size(), 1u);

  // Instancing a generated material for an owner makes such a clone.
  Material* instance = Material::GetInstance(material, texture, true);
  ASSERT_NE(instance, nullptr);
  made.push_back(instance);
  ASSERT_TRUE(IsA(instance, &GeneratedMaterial::typeInfo));
  EXPECT_NE(static_cast<GeneratedMaterial*>(instance)->state.flags & kGenFlagRecreateTextures, 0u);
  EXPECT_EQ(instance->ownerId, texture->GetObjectId());
}

TEST_F(GeneratedMaterialTest, ReleaseDropsGenerationDataOnceAndBlocksCommitsAndClones) {
  RecordingLookup lookup;
  SetManagedAssetLookup(&lookup);
  GeneratedTexture* picture = NewTexture("picture");
  GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {NewTexture()});
  material->state.inputs = {Input("p", kGenValueImage), Input("v", kGenValueFloat1)};
  material->state.inputs[0].texture = picture->GetObjectId();
  // Marked by hand, so that the commit below has something to clear.
  material->state.inputs[1].flags |= kInputFlagMarked;
  material->CompleteSetup(0);
  // Committing clears the marks and queues an update of the inputs only.
  EXPECT_TRUE(material->CommitInputChanges());
  EXPECT_EQ(material->state.inputs[1].flags & kInputFlagMarked, 0u);
  EXPECT_EQ(manager.inputsOnlyUpdates, 1);

  // Release waits for the worker once and then lets go of the package data, the package id and the
  // input textures. Without the wait, a request still in flight could be using them.
  material->Release();
  EXPECT_NE(material->state.flags & kGenFlagReleased, 0u);
  EXPECT_EQ(material->state.packageData, nullptr);
  EXPECT_EQ(material->package, 0);
  EXPECT_EQ(material->state.inputs[0].texture, 0);
  EXPECT_EQ(manager.waits, 1);
  // The released flag makes the second call return early, so the wait count stays at 1.
  material->Release();
  EXPECT_EQ(manager.waits, 1);

  // A commit on a released material returns false, raises one script error naming the material and
  // queues nothing, so the count of inputs-only updates stays at 1.
  EXPECT_FALSE(material->CommitInputChanges());
  ASSERT_EQ(lookup.raised.size(), 1u);
  EXPECT_NE(lookup.raised[0].find("mat"), std::string::npos);
  EXPECT_EQ(manager.inputsOnlyUpdates, 1);

  // Cloning still returns an object, but it is released as well, with no outputs or image slots to
  // work with.
  GeneratedMaterial* clone = material->Clone();
  ASSERT_NE(clone, nullptr);
  made.push_back(clone);
  EXPECT_NE(clone->state.flags & kGenFlagReleased, 0u);
  EXPECT_TRUE(clone->state.outputs.empty());
  EXPECT_TRUE(clone->state.imageSlots.empty());
}

TEST_F(GeneratedMaterialTest, StoredOnlyMaterialsIgnoreRequestsWhileTheModeFlagIsSet) {
  GeneratedMaterial* material = NewMaterial(nullptr, {NewTexture()});
  material->state.loadBehaviour = kGenLoadStoredOnly;
  // A period of 0 would by itself keep UpdateTime from queuing, so a nonzero one rules that out as
  // the reason.
  material->timePeriod = 100;
  material->CompleteSetup(0);
  SetGlobalModeFlag(true);
  // Update, rebuild and time step are all dropped, and the pending count must stay 0 too: nothing
  // would ever finish a request that was not queued.
  material->RequestUpdate();
  material->Rebuild(false);
  material->UpdateTime(5.0f);
  EXPECT_TRUE(manager.updates.empty());
  EXPECT_TRUE(manager.builds.empty());
  EXPECT_EQ(material->pendingUpdates, 0);
  SetGlobalModeFlag(false);
  // The same material accepts a request as soon as the flag is off, so the refusal left no mark on
  // it.
  material->RequestUpdate();
  EXPECT_EQ(material->pendingUpdates, 1);
}

TEST_F(GeneratedMaterialTest, TimeDrivenUpdatesAndFinishedSnapshots) {
  GeneratedMaterial* material = NewMaterial(NewPackage(FlatPackage()), {NewTexture()});
  material->state.inputs = {Input(kGenReservedTimeInput, kGenValueFloat1), Input("level", kGenValueFloat1)};
  // Behaviour 2 links without queuing, so the updates counted below come from UpdateTime.
  material->state.loadBehaviour = 2;
  material->CompleteSetup(0);
  // A period of 0 turns time-driven updates off, however far the time has moved.
  material->timePeriod = 0;
  material->UpdateTime(10.0f);
  EXPECT_TRUE(manager.updates.empty());
  material->timePeriod = 500;  // half a second
  material->timeBase = 1.0f;
  // Only 0.25 of the 0.5 seconds has passed since the base of 1.0. At 1.75 it is 0.75, so an
  // update is queued and the time input takes the value 1.75.
  material->UpdateTime(1.25f);
  EXPECT_TRUE(manager.updates.empty());
  material->UpdateTime(1.75f);
  EXPECT_EQ(manager.updates.size(), 1u);
  EXPECT_EQ(material->state.inputs[0].value[0], 1.75f);
  material->UpdateTime(0.5f);  // earlier than the base: always
  EXPECT_EQ(manager.updates.size(), 2u);

  // A snapshot taken, the main thread changes a value meanwhile; applying keeps that value.
  GenerationState snapshot;
  snapshot.CopyFromMaterial(*material);
  // The three holders are the package asset, the material and the snapshot, so the data cannot go
  // away while a worker reads the snapshot.
  EXPECT_EQ(snapshot.packageData->referenceCount.load(), 3);
  // The value differs from the material's on purpose: it must lose when applied, while the handle
  // index and library parameter set next must come through.
  snapshot.inputs[1].value[0] = 0.1f;
  snapshot.inputs[1].handleIndex = 4;
  snapshot.outputs[0].libraryParam = 55;
  material->state.inputs[1].value[0] = 0.9f;
  material->ApplyFinishedState(snapshot);
  EXPECT_EQ(material->state.inputs[1].value[0], 0.9f);
  EXPECT_EQ(material->state.inputs[1].handleIndex, 4);
  auto* texture = static_cast<GeneratedTexture*>(ResolveObjectReference(&material->textures[0]));
  // Output data goes past the material to the texture itself, whose description takes the
  // snapshot's parameter.
  EXPECT_EQ(texture->outputDesc.libraryParam, 55u);
  EXPECT_EQ(material->state.outputs[0].hasContent, 0);
}

TEST_F(GeneratedMaterialTest, ResultsAreSharedByReferenceAndTheLastReleaseFreesThem) {
  GenerationResult* result = GenerationResult::Create();
  ASSERT_NE(result, nullptr);
  // Create starts at 0. The builder's reference makes 1, the first state's 2, and Assign takes
  // another for the second state, giving 3.
  result->AddRef();
  result->blob = AllocateTagged(64, 32, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  GenerationState first;
  GenerationState second;
  first.result = result;
  result->AddRef();
  second.Assign(first);
  EXPECT_EQ(result->refCount.load(), 3);
  result->Release();  // the builder's
  // The builder's release left 2 and this leaves 1, so the result must still be alive for the
  // check that follows.
  first.ReleaseResult();
  EXPECT_EQ(result->refCount.load(), 1);
  second.ReleaseResult();  // frees the result and its blob (the sanitizers see a leak otherwise)
  struct Mode {
    int32_t mode, value;
  };
  // A local object, used only for its mode mapping. It must not be released by count, since it was
  // not allocated by Create.
  GenerationResult modes;
  // Modes 0 to 2 map to the mode plus one, 3 shares the value 3 with mode 2, and numbers outside
  // the range, here 4 and -1, give 0.
  for (const Mode& m : {Mode{0, 1}, Mode{1, 2}, Mode{2, 3}, Mode{3, 3}, Mode{4, 0}, Mode{-1, 0}}) {
    modes.SetRenderMode(m.mode);
    EXPECT_EQ(modes.renderModeValue, m.value);
  }
  EXPECT_EQ(GetRenderQualityFlags(0), 0x8000000u);
  EXPECT_EQ(GetRenderQualityFlags(2), 0x20000000u);
  EXPECT_EQ(GetRenderQualityFlags(3), 0u);
  // A level outside the known ones still gives a defined value, 1, which differs from the 0 of
  // level 3.
  EXPECT_EQ(GetRenderQualityFlags(9), 1u);
  // The mode is kept by the installed manager; the free functions only pass it on.
  SetGenerationPriorityMode(2);
  EXPECT_EQ(manager.priority, 2);
  EXPECT_EQ(GetGenerationPriorityMode(), 2);
  // Compared as a difference, so that earlier waits do not matter; passing true makes the cancel
  // wait as well.
  const int32_t waits = manager.waits;
  CancelAllGeneration(true);
  EXPECT_EQ(manager.waits, waits + 1);
  EXPECT_EQ(GetGeneratorValueComponents(kGenValueInt3), 3);
  // An image has no numeric components, and -1 keeps it apart from a real count.
  EXPECT_EQ(GetGeneratorValueComponents(kGenValueImage), -1);
}

}  // namespace
