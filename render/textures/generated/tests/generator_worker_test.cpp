// The generator worker, the generation steps it runs and the disk cache of their outputs: first through the single-step harness
// (the worker's batches executed on the test's thread), then with the worker thread itself.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/cache/content_store.h"
#include "files/content_cache.h"
#include "foundation/files/file_system.h"
#include "foundation/math/unit_float.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/background_operation_queue.h"
#include "render/textures/generated/generator_cache_file.h"
#include "render/textures/generated/generator_loading_step.h"
#include "render/textures/generated/tests/generated_test_support.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "graphics/pixel_formats/image_view.h"
#include "render/textures/texture2d.h"

namespace {

using Record = GeneratorOperationRecord;

// The byte the library stores for a unit value, computed here on its own.
uint8_t ExpectedByte(float value) { return static_cast<uint8_t>(value * 255.0f + 0.5f); }

// The output's one node reads input 0, so the level fills the whole square image and a test can
// predict its first byte: 0.5 gives 0.5 * 255 + 0.5 = 128, and 0.25 gives 64.
GenGraphDecl ColourGraph(const char* name, uint32_t inputUid, uint32_t outputUid, uint32_t size) {
  GenGraphDecl graph;
  graph.name = name;
  GenInputDecl level;
  level.uid = inputUid;
  level.identifier = "level";
  level.label = "Level";
  graph.inputs.push_back(level);
  GenOutputDecl colour;
  colour.uid = outputUid;
  colour.width = colour.height = size;
  colour.nodes.push_back(GenNode{kGenNodeInput, 0, {0, 0, 0, 0}});
  graph.outputs.push_back(colour);
  return graph;
}

// A graph whose output is its image input.
GenGraphDecl PictureGraph() {
  GenGraphDecl graph;
  graph.name = "picture";
  GenInputDecl image;
  image.uid = 21;
  image.identifier = "source";
  image.valueType = kGenValueImage;
  graph.inputs.push_back(image);
  GenOutputDecl copy;
  copy.uid = 22;
  copy.width = copy.height = 8;
  // Index 0 is the single image input declared above. The 8 x 8 output has the size of the source
  // texture used with this graph, so the colours can be compared directly.
  copy.nodes.push_back(GenNode{kGenNodeImage, 0, {0, 0, 0, 0}});
  graph.outputs.push_back(copy);
  return graph;
}

std::vector<uint8_t> Package(const std::vector<GenGraphDecl>& graphs) {
  GenPackageDecl package;
  package.graphs = graphs;
  std::vector<uint8_t> bytes;
  WriteGeneratorPackage(package, bytes);
  return bytes;
}

// Owns a worker that is registered globally for the length of one test. Here it has no thread: a
// test moves it on by alternating ProcessMainThread, which hands queued records over as a batch,
// with RunWorkerStep, which executes that batch.
class GeneratorWorkerTest : public GeneratedTest {
 protected:
  void SetUp() override {
    GeneratedTest::SetUp();
    SetMainThreadId(CurrentThreadId());
    ASSERT_TRUE(worker.Start(StartsThread()));
    // Materials are never handed the worker by a test, so it has to be registered before the first
    // one is set up.
    SetGeneratorWorkerManager(&worker);
  }
  void TearDown() override {
    // Materials hold instances of the worker's runtime: they go first.
    for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyObjectNow(*it);
    // Emptied so that no pointer to a destroyed object is left in the list when the base teardown
    // runs.
    made.clear();
    worker.Shutdown();
    GeneratedTest::TearDown();
  }
  // Asked from SetUp and not from a constructor, so the answer of a derived fixture is the one
  // that counts.
  virtual bool StartsThread() const { return false; }

  // A material of one graph whose textures take the given stored output uids; its input "level"
  // (package uid unknown, so the build reads it) affects every output.
  GeneratedMaterial* Make(GeneratorPackage* package, const char* graph, const std::vector<uint32_t>& outputUids,
                          float level, bool keepPixels = true, int32_t handleIndex = 0) {
    std::vector<GeneratedTexture*> textures;
    for (uint32_t uid : outputUids) {
      GeneratedTexture* texture = NewTexture();
      texture->CompleteSetup(0);
      // The stored uid sits in the upper 32 bits and the lower half stays zero: 2 becomes
      // 0x200000000. The affected outputs of the input below take the plain uid, without the
      // shift.
      texture->outputDesc.uid = static_cast<uint64_t>(uid) << 32;
      // Kept as plain RGBA, so that the pixels can be compared.
      texture->outputDesc.textureFormat = kPixelFormatRGBA32;
      texture->outputDesc.formatChoice = 1;
      textures.push_back(texture);
    }
    // The textures must exist before the material that lists them, and the material's id is known
    // only after it is made, so the owner is filled in by a second loop.
    GeneratedMaterial* material = NewMaterial(package, textures);
    // As stored content says: each texture names its material.
    for (GeneratedTexture* texture : textures) texture->ownerMaterial = material->GetObjectId();
    material->state.graphName = graph;
    GeneratorInput input;
    input.identifier = "level";
    input.value[0] = level;
    input.handleIndex = handleIndex;
    for (uint32_t uid : outputUids) input.affectedOutputs.insert(uid);
    material->state.inputs.push_back(input);
    // Tests that compare pixels through FirstByte need this flag. The test that expects an
    // unchanged update to render nothing passes false, because with the flag set the outputs are
    // asked for regardless.
    if (keepPixels) material->state.flags |= kGenFlagGenerateAllOutputs;
    return material;
  }
  // The material keeps object ids and not pointers, so the texture is found again through the
  // object registry.
  GeneratedTexture* TextureOf(GeneratedMaterial* material, size_t i = 0) {
    return static_cast<GeneratedTexture*>(FindRegisteredObjectById(material->textures[i]));
  }
  // The first byte of the texture's kept image; -1 without one.
  int FirstByte(GeneratedMaterial* material, size_t i = 0) {
    // The result is an int so that -1, for a texture with no kept image, cannot be taken for a
    // pixel value.
    GeneratedTexture* texture = TextureOf(material, i);
    return texture->storedImageData.size > 0 ? texture->storedImageData.data[0] : -1;
  }
  // Looks at the request queue alone. Records that ProcessMainThread has already handed over to
  // the worker's batch are no longer counted.
  size_t Queued(int32_t kind) const {
    size_t count = 0;
    for (const Record& record : worker.GetRequestQueue()) count += record.kind == kind ? 1 : 0;
    return count;
  }
  // Main-thread steps and worker batches until nothing is left; a generous limit.
  void Pump() {
    // The main-thread step comes first because it hands over the records that the worker step then
    // runs. The limit turns a worker that never becomes idle into a failure instead of a hang.
    for (int i = 0; i < 10000 && worker.IsBusy(); ++i) {
      worker.ProcessMainThread(0);
      worker.RunWorkerStep();
    }
    // A failed assertion leaves Pump but not the test that called it, so the caller's own checks
    // still run.
    ASSERT_FALSE(worker.IsBusy());
  }

  ThreadedGeneratorWorkerManager worker;
};

TEST_F(GeneratorWorkerTest, ABuildAndItsRunUploadThenOneFenceKeepsTheWorkerBusy) {
  GeneratorPackage* package = NewPackage(Package({ColourGraph("flat", 1, 2, 64)}));
  GeneratedMaterial* material = Make(package, "flat", {2}, 0.5f);
  material->CompleteSetup(0);
  EXPECT_EQ(material->pendingUpdates, 1);
  EXPECT_EQ(Queued(Record::kQueueBuild), 1u);
  // Step until the upload has queued its fence.
  for (int i = 0; i < 100 && Queued(Record::kWaitFence) == 0; ++i) {
    worker.ProcessMainThread(0);
    // Looked up a second time because the main-thread step just made may be the one that queued
    // the fence. Skipping the worker step then leaves the fence in the queue, where the checks
    // below find it.
    if (Queued(Record::kWaitFence) == 0) worker.RunWorkerStep();
  }
  ASSERT_EQ(Queued(Record::kWaitFence), 1u);
  EXPECT_EQ(TextureOf(material)->GetUploadedWidth(), 64);
  EXPECT_EQ(FirstByte(material), ExpectedByte(0.5f));
  // The request is finished once its images are uploaded. The fence that is still queued keeps the
  // worker busy but does not hold up the material.
  EXPECT_EQ(material->pendingUpdates, 0);
  EXPECT_NE(material->GetHandle(), 0u);
  EXPECT_TRUE(worker.IsBusy());
  worker.ProcessMainThread(0);  // hands the fence over
  EXPECT_TRUE(worker.IsBusy());
  EXPECT_TRUE(worker.RunWorkerStep());
  EXPECT_FALSE(worker.IsBusy());
  EXPECT_EQ(worker.GetPendingFenceCount(), 0);

  // An input change renders again.
  material->SetInputFloat("level", 0.25f);
  material->RequestUpdate();
  Pump();
  EXPECT_EQ(FirstByte(material), ExpectedByte(0.25f));
  EXPECT_EQ(material->pendingUpdates, 0);
  EXPECT_EQ(Reports(kReportError), 0u);
}

// A forced update renders the instance at its final quality and delivers those images, without
// counting a request.
TEST_F(GeneratorWorkerTest, AForcedUpdateDeliversItsFinalRender) {
  GeneratedMaterial* material = Make(NewPackage(Package({ColourGraph("flat", 1, 2, 16)})), "flat", {2}, 0.5f);
  material->CompleteSetup(0);
  Pump();
  ASSERT_EQ(FirstByte(material), ExpectedByte(0.5f));
  // What the texture holds now is replaced by what the final render delivers.
  GeneratedTexture* texture = TextureOf(material);
  // Zeroed, the first byte would read 0 if the final render delivered nothing, where 128 is
  // expected.
  std::memset(texture->storedImageData.data, 0, texture->storedImageData.size);
  ASSERT_TRUE(material->CommitInputChanges());
  EXPECT_EQ(Queued(Record::kRenderFinal), 1u);
  EXPECT_EQ(material->pendingUpdates, 0);
  Pump();
  EXPECT_EQ(FirstByte(material), ExpectedByte(0.5f));
  EXPECT_EQ(material->pendingUpdates, 0);
  EXPECT_EQ(Reports(kReportError), 0u);
}

// With the loading step installed, the background queue's steps alone carry a generation to its
// upload: each runs the worker's main-thread step while the worker is busy, and the queue reports
// generator work until the worker is idle.
TEST_F(GeneratorWorkerTest, TheBackgroundLoadingStepRunsTheWorkersMainThreadStep) {
  GeneratedMaterial* material = Make(NewPackage(Package({ColourGraph("flat", 1, 2, 16)})), "flat", {2}, 0.5f);
  BackgroundOperationQueue queue;
  material->CompleteSetup(0);
  ASSERT_TRUE(worker.IsBusy());
  // The worker is busy at this point, yet the queue's hook reports no generator work until the
  // step is installed.
  EXPECT_FALSE(GetBackgroundQueueServices().GeneratorHasPendingWork());
  InstallGeneratorLoadingStep();
  EXPECT_TRUE(GetBackgroundQueueServices().GeneratorHasPendingWork());
  for (int i = 0; i < 10000 && worker.IsBusy(); ++i) {
    // The main-thread half of the work comes from the queue here. The loop calls just the worker's
    // half itself, so the upload can only arrive through the installed step.
    queue.Update(0, 0);
    worker.RunWorkerStep();
  }
  EXPECT_FALSE(worker.IsBusy());
  EXPECT_FALSE(GetBackgroundQueueServices().GeneratorHasPendingWork());
  UninstallGeneratorLoadingStep();
  queue.Destroy();
  EXPECT_EQ(TextureOf(material)->GetUploadedWidth(), 16);
  EXPECT_EQ(FirstByte(material), ExpectedByte(0.5f));
  EXPECT_EQ(material->pendingUpdates, 0);
  // Without the step the queue leaves the worker alone.
  material->SetInputFloat("level", 0.25f);
  material->RequestUpdate();
  BackgroundOperationQueue idle;
  // No main-thread step runs in these rounds, so the new request is never handed over and the
  // worker steps find nothing to do. The texture keeps the byte for 0.5.
  for (int i = 0; i < 20; ++i) {
    idle.Update(0, 0);
    worker.RunWorkerStep();
  }
  idle.Destroy();
  EXPECT_TRUE(worker.IsBusy());
  EXPECT_EQ(FirstByte(material), ExpectedByte(0.5f));
  // Drains the request left over from the rounds above before the fixture is torn down.
  Pump();
}

TEST_F(GeneratorWorkerTest, QueueingTwiceLeavesOneRunAndCountsOnce) {
  GeneratedMaterial* material = Make(NewPackage(Package({ColourGraph("flat", 1, 2, 16)})), "flat", {2}, 0.5f);
  material->CompleteSetup(0);
  Pump();
  material->RequestUpdate();
  // Nothing ran between the two calls, so the first request is still queued. The second joins it:
  // one record, and a count of 1 instead of 2.
  material->RequestUpdate();
  EXPECT_EQ(Queued(Record::kRunGeneration), 1u);
  EXPECT_EQ(material->pendingUpdates, 1);
  Pump();
  EXPECT_EQ(material->pendingUpdates, 0);
}

TEST_F(GeneratorWorkerTest, CancelledRunsEndWithoutRenderingAndLaterOnesRun) {
  GeneratorPackage* package = NewPackage(Package({ColourGraph("flat", 1, 2, 16)}));
  GeneratedMaterial* before = Make(package, "flat", {2}, 0.5f);
  GeneratedMaterial* after = Make(package, "flat", {2}, 0.5f);
  before->CompleteSetup(0);
  after->CompleteSetup(0);
  Pump();
  ASSERT_EQ(FirstByte(before), ExpectedByte(0.5f));
  before->SetInputFloat("level", 0.2f);
  after->SetInputFloat("level", 0.8f);
  before->RequestUpdate();
  // The position of this call matters. The request of the first material is queued before it and
  // is dropped, while the second material's request comes after it and runs. The first texture
  // therefore keeps 128 and the second changes to 204.
  worker.CancelQueued();
  after->RequestUpdate();
  Pump();
  EXPECT_EQ(FirstByte(before), ExpectedByte(0.5f));
  EXPECT_EQ(FirstByte(after), ExpectedByte(0.8f));
  // A cancelled run still has to bring the count back to zero, or a later wait on this material
  // would not end.
  EXPECT_EQ(before->pendingUpdates, 0);
  EXPECT_EQ(after->pendingUpdates, 0);
  // Accepting again: the cancelled material renders on its next request.
  before->RequestUpdate();
  Pump();
  // The level was set before the cancellation and not again since, so the value survived the
  // dropped run: 0.2 gives byte 51.
  EXPECT_EQ(FirstByte(before), ExpectedByte(0.2f));
}

TEST_F(GeneratorWorkerTest, ABatchOfMoreThanFortyTwoRecordsFreesItsBuffer) {
  for (const size_t count : {size_t{42}, size_t{43}}) {
    // A cancellation is itself a queued record, so this many calls make a batch of exactly that
    // size with no material involved.
    for (size_t i = 0; i < count; ++i) worker.CancelQueued();
    worker.ProcessMainThread(0);
    ASSERT_EQ(worker.GetWorkerBatch().size, count);
    ASSERT_TRUE(worker.RunWorkerStep());
    // Compares two truth values: the capacity must be zero after 43 records and must not be zero
    // after 42, so a small batch keeps its buffer for reuse.
    EXPECT_EQ(worker.GetWorkerBatch().Capacity() == 0, count == 43) << count;
    EXPECT_EQ(worker.GetPendingOperationCount(), 0);
  }
}

TEST_F(GeneratorWorkerTest, OneBatchAddsThePackageOncePerGraphAndAgainPerInstance) {
  // The graph of the second material, and the number of inputs the shared instance should list
  // after both builds.
  struct Case {
    const char* second;
    uint32_t inputs;
  };
  // Adding the package once brings in both of its graphs with one input each, which makes 2. A
  // second material of the same graph needs an instance of its own, so the package is added again
  // and 2 * 2 = 4 inputs are listed.
  for (const Case& c : {Case{"other", 2}, Case{"flat", 4}}) {
    GeneratorPackage* package =
        NewPackage(Package({ColourGraph("flat", 1, 2, 16), ColourGraph("other", 11, 12, 16)}));
    GeneratedMaterial* first = Make(package, "flat", {2}, 0.2f);
    const bool sameGraph = std::strcmp(c.second, "flat") == 0;
    // The package's instance lists the inputs of both graphs: "other"'s input is the second.
    GeneratedMaterial* second = Make(package, c.second, {sameGraph ? 2u : 12u}, 0.8f, true, sameGraph ? 0 : 1);
    // Both setups come before the first step, so the two builds fall into one batch and end up
    // sharing a library instance.
    first->CompleteSetup(0);
    second->CompleteSetup(0);
    Pump();
    ASSERT_NE(first->GetHandle(), 0u) << c.second;
    EXPECT_EQ(first->GetHandle(), second->GetHandle());
    uint32_t inputs = 0;
    // The handle is the address of the library instance kept as an integer. Only the input count
    // is wanted here, so the other result is null.
    ASSERT_EQ(InstanceGetCounts(reinterpret_cast<GenInstance*>(first->GetHandle()), &inputs, nullptr), kGenOk);
    EXPECT_EQ(inputs, c.inputs) << c.second;
    // Each material's renumbered uids still find its own input and output.
    EXPECT_EQ(FirstByte(first), ExpectedByte(0.2f)) << c.second;
    // The levels differ, 51 against 204 as bytes, so an input or output matched to the wrong
    // material would show.
    EXPECT_EQ(FirstByte(second), ExpectedByte(0.8f)) << c.second;
  }
  EXPECT_EQ(Reports(kReportError), 0u);
}

TEST_F(GeneratorWorkerTest, AnUpdateWithNothingChangedRendersNothing) {
  GeneratedMaterial* material = Make(NewPackage(Package({ColourGraph("flat", 1, 2, 16)})), "flat", {2}, 0.5f, false);
  material->CompleteSetup(0);
  Pump();
  ASSERT_EQ(TextureOf(material)->GetUploadedWidth(), 16);
  GenerationState snapshot;
  // Taken after the first render has finished, when no input is marked as changed any more. The
  // changed flag is set by hand further down to get the opposite answer from the same snapshot.
  snapshot.CopyFromMaterial(*material);
  GeneratedImageMap images;
  EXPECT_FALSE(GeneratedMaterial::RunGeneration(worker, snapshot, images));
  EXPECT_TRUE(images.empty());
  // A changed input that affects the output does render.
  snapshot.inputs[0].flags |= kInputFlagChanged;
  EXPECT_TRUE(GeneratedMaterial::RunGeneration(worker, snapshot, images));
}

TEST_F(GeneratorWorkerTest, AFailedBuildEndsItsRequestAndWaitsReturn) {
  // The package has no graph output 7: declaring the material's output fails the build.
  GeneratedMaterial* material = Make(NewPackage(Package({ColourGraph("flat", 1, 2, 16)})), "flat", {7}, 0.5f);
  material->CompleteSetup(0);
  Pump();
  EXPECT_NE(material->state.flags & kGenFlagFailed, 0u);
  // A failed build must count its request down like a finished one. The wait below relies on it,
  // since it returns only when nothing is outstanding.
  EXPECT_EQ(material->pendingUpdates, 0);
  material->RequestUpdateAndWait();  // returns: nothing is counted for a failed material
  EXPECT_EQ(material->pendingUpdates, 0);
  EXPECT_EQ(worker.GetPendingOperationCount(), 0);
}

TEST_F(GeneratorWorkerTest, ImageInputsWithoutTextureAreZeroAndGreyIsTheMeanOfTheColours) {
  GenerationState state;
  GeneratorInput input;
  input.identifier = "source";
  input.valueType = kGenValueImage;
  input.handleIndex = 0;
  state.inputs.push_back(input);
  // One slot for the one input, whose handle index 0 points at it. The state is put together by
  // hand, with no material, package or build behind it.
  state.imageSlots.resize(1);
  GeneratorImageRequest request{};
  request.wantedWidth = 4;
  request.wantedHeight = 3;
  request.format = kGenFormatRGBA8;
  state.FillImageInput(worker, 0, request);
  ASSERT_NE(request.desc.pixels, nullptr);
  const auto* pixels = static_cast<const uint8_t*>(request.desc.pixels);
  // The image has the size that was asked for: 4 x 3 pixels of four channels, 48 bytes, and the
  // alpha bytes are zero as well.
  for (int i = 0; i < 4 * 3 * 4; ++i) ASSERT_EQ(pixels[i], QuantizeUnitFloat(0.0f)) << i;
  EXPECT_EQ(request.desc.width, 4);
  Pump();  // the delivery note

  ImageInputSlot slot;
  ImageView* image = slot.GetImage();
  ASSERT_TRUE(image->Reallocate(2, 2, kPixelFormatRGB24, true));
  // Rows of two RGB24 pixels follow each other without padding here, so the four pixels are
  // written as 12 adjacent bytes.
  for (int i = 0; i < 4; ++i) {
    image->pixels[i * 3] = 30, image->pixels[i * 3 + 1] = 60, image->pixels[i * 3 + 2] = 90;
  }
  // The plain mean is (30 + 60 + 90) / 3 = 60. The three channels differ on purpose: weighting
  // them by brightness, as a luminance formula does, would give about 54.
  slot.ConvertForLibrary(true, false, 1);
  EXPECT_EQ(slot.image->format, kPixelFormatAlpha8);
  // The request points into the slot's own image, so the slot has to live for as long as the
  // request's pixels are read.
  EXPECT_EQ(slot.request.desc.pixels, slot.image->pixels);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slot.image->pixels[i], 60);
}

// The same fixture with a real worker thread. Its tests never call RunWorkerStep: they make
// main-thread steps or wait, and the thread does the rest.
class GeneratorWorkerThreadTest : public GeneratorWorkerTest {
 protected:
  bool StartsThread() const override { return true; }
};

TEST_F(GeneratorWorkerThreadTest, AnImageInputIsReadWhileTheMainThreadWaits) {
  GeneratorPackage* package = NewPackage(Package({PictureGraph()}));
  auto* source = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_TRUE(source->InitTexture(8, 8, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  // One colour for all 8 * 8 = 64 pixels. Red, green and blue differ, so channels in the wrong
  // order would show in the result.
  std::vector<ColorRGBA32> colours(64, ColorRGBA32{200, 100, 50, 255});
  source->SetPixelsRGBA32(0, colours.data(), 64);
  // Put at the front because teardown destroys the list from back to front: the source then goes
  // after the material that names it.
  made.insert(made.begin(), source);

  // Set up by hand because Make gives its material a float input called "level", and this graph
  // takes an image called "source".
  std::vector<GeneratedTexture*> textures = {NewTexture()};
  textures[0]->CompleteSetup(0);
  textures[0]->outputDesc.uid = uint64_t{22} << 32;
  textures[0]->outputDesc.textureFormat = kPixelFormatRGBA32;
  textures[0]->outputDesc.formatChoice = 1;
  GeneratedMaterial* material = NewMaterial(package, textures);
  textures[0]->ownerMaterial = material->GetObjectId();
  material->state.graphName = "picture";
  GeneratorInput input;
  input.identifier = "source";
  input.valueType = kGenValueImage;
  input.control = kGenControlTexture;
  input.texture = source->GetObjectId();
  material->state.inputs.push_back(input);
  material->state.flags |= kGenFlagGenerateAllOutputs;
  material->CompleteSetup(0);
  const auto started = std::chrono::steady_clock::now();
  // The worker needs the main thread to read the source texture, and the main thread is in this
  // call. The wait must go on serving such requests, since merely blocking would leave each side
  // waiting for the other.
  worker.WaitForAll();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(worker.IsBusy());
  GeneratedTexture* output = TextureOf(material);
  ASSERT_EQ(output->GetUploadedWidth(), 8);
  // Asserted first because the lines below index the kept bytes directly.
  ASSERT_GE(output->storedImageData.size, 4u);
  EXPECT_EQ(output->storedImageData.data[0], 200);
  EXPECT_EQ(output->storedImageData.data[1], 100);
  EXPECT_EQ(output->storedImageData.data[2], 50);
  EXPECT_EQ(Reports(kReportError), 0u);
}

}  // namespace

namespace {

// A material never set up, with a result but neither a linked library handle nor a package: the
// render it queues cannot run, so it ends as failed and its count drops, and a wait on the material
// returns. The loop stands in for the wait with a generous limit, so that a fault fails instead of
// hanging.
TEST_F(GeneratorWorkerThreadTest, ARenderThatCannotRunEndsFailedAndWakesTheWaiter) {
  // Run once with the default load behaviour and once with 4, as both have to end in the same
  // failed state.
  for (bool keptInputs : {false, true}) {
    GeneratedMaterial* material = NewMaterial(nullptr, {});
    material->state.result = GenerationResult::Create();
    ASSERT_NE(material->state.result, nullptr);
    material->state.result->AddRef();
    if (keptInputs) material->state.loadBehaviour = 4;
    material->RequestUpdate();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends on whichever comes first: the count at zero, the failed flag, or the time limit. The
    // flag is then checked on its own, so running out of time counts as a failure.
    while (material->pendingUpdates != 0 && (material->state.flags & kGenFlagFailed) == 0 &&
           std::chrono::steady_clock::now() < limit) {
      // The test's thread has to keep making this step, because it hands the queued render over to
      // the worker thread. The short sleep keeps the loop from spinning.
      worker.ProcessMainThread(0);
      SleepSeconds(0.001);
    }
    EXPECT_NE(material->state.flags & kGenFlagFailed, 0u) << keptInputs;
    material->Release();  // waits: returns at once now
    EXPECT_NE(material->state.flags & kGenFlagReleased, 0u);
  }
  worker.WaitForAll();
  EXPECT_FALSE(worker.IsBusy());
}

TEST_F(GeneratorWorkerThreadTest, ManyUpdatesOfSeveralMaterialsAllArrive) {
  GeneratorPackage* package = NewPackage(Package({ColourGraph("flat", 1, 2, 16)}));
  std::vector<GeneratedMaterial*> materials;
  for (int i = 0; i < 6; ++i) materials.push_back(Make(package, "flat", {2}, 0.0f));
  for (GeneratedMaterial* material : materials) material->CompleteSetup(0);
  worker.WaitForAll();
  for (int round = 1; round <= 20; ++round) {
    for (size_t i = 0; i < materials.size(); ++i) {
      // Levels are sixteenths, which a float holds exactly. In the last round 20 * 7 = 140 leaves
      // 12, so the six materials end at 12, 13, 14, 15, 0 and 1 sixteenths.
      materials[i]->SetInputFloat("level", static_cast<float>((round * 7 + i) % 16) / 16.0f);
      materials[i]->RequestUpdate();
    }
    // Pumped like frames, with the hand-over racing the worker.
    for (int frame = 0; frame < 3; ++frame) worker.ProcessMainThread(0);
  }
  // Earlier rounds may be overtaken before they are rendered, so just the values of the last round
  // are compared once everything has arrived.
  worker.WaitForAll();
  for (size_t i = 0; i < materials.size(); ++i) {
    EXPECT_EQ(FirstByte(materials[i]), ExpectedByte(static_cast<float>((20 * 7 + i) % 16) / 16.0f)) << i;
    EXPECT_EQ(materials[i]->pendingUpdates, 0) << i;
  }
  EXPECT_EQ(Reports(kReportError), 0u);
}

}  // namespace

// The disk cache of rendered outputs.

namespace {

// Adds a content cache in a temporary folder to the single-step harness. Most of its tests call
// the store and load functions directly on hand-made states, without a material object.
class GeneratorCacheTest : public GeneratorWorkerTest {
 protected:
  void SetUp() override {
    GeneratorWorkerTest::SetUp();
    char pattern[] = "/tmp/generator_cache_XXXXXX";
    // mkdtemp writes the chosen name into its argument, so the pattern must be a writable array
    // and not a string literal.
    root = mkdtemp(pattern);
    // Remembered so that teardown destroys the file system only if this fixture created it.
    ownsFileSystem = !HasFileSystem();
    if (ownsFileSystem) CreateFileSystem();
    SetContentCacheRoot(CoreString(root.c_str()));
    ASSERT_NE(GetContentCache()->store, nullptr);
    // The store scans its folder after it is opened. Waiting for that keeps the scan from
    // overlapping with the files a test writes and deletes.
    GetContentCache()->store->WaitForScan();
  }
  void TearDown() override {
    // The map holds plain pointers, so the pixels made by Render are freed by hand. The cache is
    // then shut down and its root reset before the folder is removed from under it.
    for (auto& entry : images) FreeTagged(entry.second.pixels, kMemoryTagGeneration);
    GetContentCache()->Shutdown();
    SetContentCacheRoot(CoreString());
    if (ownsFileSystem) DestroyFileSystem();
    std::filesystem::remove_all(root);
    GeneratorWorkerTest::TearDown();
  }
  // A state of load behaviour 4 with one 16 x 16 RGBA output (stored uid 2) and its rendered image.
  void MakeState(GenerationState& state) {
    state.loadBehaviour = 4;
    // The same bytes each time, 0xA0 to 0xAF, so two states made here share a cache folder and one
    // can load what the other stored.
    for (int i = 0; i < 16; ++i) state.cacheKey.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    GeneratedOutputDesc output;
    // Render files its image under this same id, and a loaded image appears under it among the
    // worker's pending images. The uid below instead decides the file name, "2".
    output.textureId = 77;
    output.uid = uint64_t{2} << 32;
    output.textureFormat = kPixelFormatRGBA32;
    state.outputs.push_back(output);
  }
  void Render(uint8_t value) {
    GeneratorImageDesc desc{};
    desc.width = desc.height = 16;
    desc.format = kGenFormatRGBA8;
    desc.mipCount = 1;
    desc.pixels = AllocateTagged(16 * 16 * 4, 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
    std::memset(desc.pixels, value, 16 * 16 * 4);
    // Assigning over the entry would lose the old pixels, so they are freed first. A test can thus
    // render repeatedly with different values.
    if (images.count(77) != 0) FreeTagged(images[77].pixels, kMemoryTagGeneration);
    images[77] = desc;
  }
  std::string FilePath(const GenerationState& state) {
    return std::string(GeneratedMaterial::GetCacheFolder(state).CStr()) + "/2";
  }
  // A missing or unreadable file gives an empty vector, which is why callers check the size before
  // they look at bytes.
  std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncated on opening, so a shortened file does not keep the tail of the longer one. The
    // stream closes when the function returns, before the cache reads the file again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string root;
  bool ownsFileSystem = false;
  GeneratedImageMap images;
};

TEST_F(GeneratorCacheTest, AStoredOutputLoadsBackAndIsNotRewrittenAfterLoading) {
  GenerationState state;
  MakeState(state);
  Render(0x5A);
  // The last argument names outputs that were loaded from the cache and need no writing. It is
  // empty here, so the one output is written.
  GeneratedMaterial::StoreToCache(state, images, {});
  EXPECT_NE(state.flags & kGenFlagCacheWritten, 0u);
  const std::string path = FilePath(state);
  const std::vector<uint8_t> file = ReadAll(path);
  // Guards the reads below, which take words at offsets 0, 12 and 16 of the header.
  ASSERT_GT(file.size(), kGeneratedCacheHeaderSize);
  uint32_t magic, packed, raw;
  std::memcpy(&magic, file.data(), 4);
  std::memcpy(&packed, file.data() + 12, 4);
  std::memcpy(&raw, file.data() + 16, 4);
  EXPECT_EQ(magic, 0xF0000D01u);
  // The file is the 20-byte header followed by the packed block, and nothing else.
  EXPECT_EQ(file.size(), packed + 20u);
  EXPECT_EQ(raw, 16u * 16u * 4u);
  EXPECT_EQ(GeneratedMaterial::GetCacheFolder(state).Size(),
            GetContentCache()->store->GetFolder().Size() + 1 + 32);  // '/' and 32 hexadecimal digits
  EXPECT_TRUE(GeneratedMaterial::IsCached(state));

  GenerationState again;
  // A new state with the same key, so the load depends on what is on disk and not on flags left by
  // the store.
  MakeState(again);
  std::set<uint32_t> loaded;
  ASSERT_TRUE(GeneratedMaterial::LoadFromCache(worker, again, loaded));
  EXPECT_EQ(loaded, std::set<uint32_t>{2});
  ASSERT_EQ(worker.GetPendingImages().count(77), 1u);
  const GeneratorImageDesc& read = worker.GetPendingImages().at(77);
  ASSERT_EQ(read.width, 16);
  for (size_t i = 0; i < 16 * 16 * 4; ++i) ASSERT_EQ(static_cast<const uint8_t*>(read.pixels)[i], 0x5A) << i;
  // The same update's store leaves the loaded output's file as it is.
  Render(0x11);
  // Output 2 is listed as loaded, so it is skipped although the image now holds 0x11. Comparing
  // the whole file shows that it was not rewritten.
  GeneratedMaterial::StoreToCache(again, images, loaded);
  EXPECT_EQ(ReadAll(path), file);
  // A stale cache neither loads nor stores.
  again.flags = kGenFlagCacheStale;
  loaded.clear();
  // The file on disk is still intact and loaded a moment ago, so the refusal comes from the stale
  // flag alone.
  EXPECT_FALSE(GeneratedMaterial::LoadFromCache(worker, again, loaded));
}

TEST_F(GeneratorCacheTest, BrokenFilesAreDeletedAndTheFolderGoesWithTheLast) {
  // The damage is a plain function pointer, so the lambdas in the table may not capture anything.
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"one byte more", [](std::vector<uint8_t>& f) { f.push_back(0); }},
      {"truncated", [](std::vector<uint8_t>& f) { if (f.size() >= 3) f.resize(f.size() - 3); }},
      {"short header", [](std::vector<uint8_t>& f) { f.resize(10); }},
      {"bad magic", [](std::vector<uint8_t>& f) { f[0] ^= 0xFF; }},
      {"raw size not the chain", [](std::vector<uint8_t>& f) {
         // This claims 1024 + 64 = 1088 bytes, while the width, height, format and mip count in
         // the header still describe a chain of 1024.
         const uint32_t raw = 16 * 16 * 4 + 64;
         std::memcpy(f.data() + 16, &raw, 4);
       }},
      {"header says a bigger image", [](std::vector<uint8_t>& f) { f[4] = 32; }},
      {"block does not unpack", [](std::vector<uint8_t>& f) {
         // Starts behind the 20-byte header, so the lengths still agree and the fault is found
         // only when the block is unpacked.
         for (size_t i = 20; i < f.size(); ++i) f[i] = 0xFF;
       }},
  };
  for (const Case& c : cases) {
    GenerationState state;
    MakeState(state);
    Render(0x33);
    // Each case writes a good file again, because the load in the previous case deleted the
    // damaged one together with its folder.
    GeneratedMaterial::StoreToCache(state, images, {});
    const std::string path = FilePath(state);
    std::vector<uint8_t> file = ReadAll(path);
    // Checked before the damage is done, since several of the functions index into the bytes
    // without looking at the size.
    ASSERT_FALSE(file.empty()) << c.what;
    c.damage(file);
    WriteAll(path, file);
    GenerationState reader;
    MakeState(reader);
    std::set<uint32_t> loaded;
    EXPECT_FALSE(GeneratedMaterial::LoadFromCache(worker, reader, loaded)) << c.what;
    EXPECT_TRUE(loaded.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    // The damaged output was the only file in the folder, so deleting it leaves the folder empty
    // and that is removed too.
    EXPECT_FALSE(std::filesystem::exists(GeneratedMaterial::GetCacheFolder(state).CStr())) << c.what;
    EXPECT_FALSE(GeneratedMaterial::IsCached(reader)) << c.what;
  }
}

}  // namespace
