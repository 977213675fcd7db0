// Draw recording on Mesa's software Vulkan driver: 10,000 indexed draws per frame, every second one
// changing the program, the texture or the blend state in turn, recorded through the device's draw
// path (state tracker, draw-state record, pipeline cache, descriptor binding, VulkanDrawRecorder),
// against the same draws as plain Vulkan calls into a secondary command buffer of the same pass
// (vkCmdBindPipeline and vkCmdBindDescriptorSets where the state changes, vkCmdBindVertexBuffers,
// vkCmdBindIndexBuffer and vkCmdDrawIndexed every draw, pipelines and sets made beforehand), in one
// program. Only recording is timed; nothing is submitted. x_plain_vulkan is the time ratio
// engine / plain (goal: at most 1.3); engine_commands_per_draw and plain_commands_per_draw count the
// vkCmd calls of one frame through the recording wrapper, outside the timed spans (goal: the
// engine's no more than the plain one's), and the *_pipelines, *_sets and *_buffers counters split
// them by kind (pipeline binds, descriptor-set binds, vertex- and index-buffer binds), per draw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/vulkan_bench_device.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_program_blob.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_buffer_resource.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_channel_layout.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_framebuffer_cache.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_pipeline_cache.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_draw_state.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_resource.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/device/interned_state_caches.h"
#include "graphics/vulkan/vulkan_state_tracker.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {
// Records the same list of 10,000 draws through the engine's recorder and through direct Vulkan
// calls, and compares time and command counts. SetUp builds one Scene that both sides use; a first
// engine frame then creates the pipelines, which TakePipelines hands to the plain side. Each frame
// is split into an untimed begin, the timed draws and an untimed end. The plain side takes its
// render pass and framebuffer from the engine's binder, so an engine frame has to begin before the
// first plain one.
constexpr int kDraws = 10000;
constexpr int32_t kSide = 64;
// The same word names the texture in the program parameters in SetUp and in BindTexture in
// EngineDraws. The two must agree for the binding to reach the shader.
const uint32_t kTextureWord = MakeBindingWord(0, 0, kEngineStageFragment);

// What draw i binds: the program, texture and blend state indices, each 0 or 1.
struct DrawChoice {
  int program, texture, blend;
};
// Odd draws flip one index and even draws repeat the previous choice. Draw 1 flips the program,
// draw 3 the texture, draw 5 the blend state, draw 7 the program back, and after draw 11 all three
// are 0 again. Over 10,000 draws that makes 1,667 program, 1,667 texture and 1,666 blend changes.
std::vector<DrawChoice> MakeChoices() {
  std::vector<DrawChoice> choices(kDraws);
  DrawChoice current = {0, 0, 0};
  for (int i = 0; i < kDraws; ++i) {
    if (i % 2 == 1) {
      switch ((i / 2) % 3) {
        case 0: current.program ^= 1; break;
        case 1: current.texture ^= 1; break;
        default: current.blend ^= 1; break;
      }
    }
    choices[i] = current;
  }
  return choices;
}

// Holds everything both sides use. A Scene must stay at one address once SetUp has run: the binder
// is given a pointer to its dynamic member, and setup.color[0] points to its color member. The
// benchmark therefore allocates it with new and keeps it for the whole run.
struct Scene {
  VulkanContext* context = nullptr;
  VulkanBenchDevice* device = nullptr;
  VulkanBufferFactory* factory = nullptr;
  VulkanImageManager* manager = nullptr;
  VulkanCommandBufferSet* set = nullptr;
  VulkanCommandBufferSet* plainSet = nullptr;
  VulkanFramebufferCache* framebuffers = nullptr;
  RenderPassCache* passes = nullptr;
  DrawStateRecord dynamic;  // the binder's dynamic state; its viewport is set before the binder is made
  VulkanRenderTargetBinder* binder = nullptr;
  VulkanConstantBufferManager* constantBuffers = nullptr;
  GraphicsPipelineCache* pipelines = nullptr;
  InternedStateCaches* caches = nullptr;
  VulkanStateTracker* tracker = nullptr;
  VulkanDrawRecorder* recorder = nullptr;
  VulkanRenderSurface color;
  GpuProgramParameters parameters;
  VulkanGpuProgram* programs[2] = {};
  VulkanImage* images[2] = {};
  VulkanSampler* sampler = nullptr;
  const BlendState* blends[2] = {};
  VulkanBufferResource* vertices = nullptr;
  VulkanBufferResource* indices = nullptr;
  VulkanChannelLayout layout{};
  RenderTargetSetup setup{};
  std::vector<DrawChoice> choices = MakeChoices();
  // The plain side's objects, made beforehand.
  VkPipeline plainPipelines[2][2] = {};
  VkDescriptorPool plainPool = VK_NULL_HANDLE;
  VkDescriptorSet plainSets[2] = {};
};

BlendStateDesc Blend(uint8_t source, uint8_t destination) {
  BlendStateDesc desc;
  // Clears the whole struct, padding included, so that two descriptions built from the same
  // arguments are equal byte for byte before the target fields are filled.
  std::memset(&desc, 0, sizeof desc);
  for (TargetBlendDesc& target : desc.targets) target = {0xF, source, destination, 1, 0, 0, 0, 0};
  return desc;
}

// Creates the objects in dependency order and returns false at the first checked step that fails.
// Later steps rely on earlier ones, for example the surface and the images need the command buffer
// that ResetAndBegin opens.
bool SetUp(Scene& s) {
  // The last argument 0 keeps a value that is already in the environment, so another driver can be
  // chosen from outside. Both variables must be set before the context is created, because the
  // Vulkan loader reads them when it looks for drivers.
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  s.context = CreateVulkanContext();
  if (s.context == nullptr) return false;
  FillVulkanCapabilities(*GetGraphicsCapabilities(), *s.context);
  const VkDevice device = s.context->device;
  s.device = new VulkanBenchDevice(s.context);
  SetCurrentMainVulkanDevice(s.device);
  // Set before the programs are made, as CreateVulkanGpuProgram is passed only the blob and its
  // size, and no device.
  SetVulkanShaderDevice(device);
  s.factory = new VulkanBufferFactory(s.context->physicalDevice, device);
  s.device->bufferFactory = s.factory;
  // The manager is given the bench device's own release queue, the same one that GetReleaseQueue
  // returns.
  s.manager = new VulkanImageManager(s.context->physicalDevice, device, s.factory, nullptr, &s.device->queue);
  s.device->resourceTable = s.manager;
  if (!TextureHandleMap::Create()) return false;
  // The flag separates the two sets: the engine records into primary command buffers, the plain
  // side into secondary ones that continue a render pass.
  s.set = new VulkanCommandBufferSet(device, s.context->queueFamilyIndex, false);
  s.plainSet = new VulkanCommandBufferSet(device, s.context->queueFamilyIndex, true);
  s.device->currentCommandBuffer = s.set;
  s.device->uploadCommandBuffer = s.set;
  // Opens the command buffer now, as creating the colour surface and changing the image layouts
  // below record into s.set->current. No render pass is continued, hence the two null handles.
  s.set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  s.framebuffers = new VulkanFramebufferCache(device);
  s.manager->framebufferCache = s.framebuffers;
  s.passes = new RenderPassCache(device);
  s.dynamic.viewport = {0, 0, kSide, kSide};
  s.binder = new VulkanRenderTargetBinder(&s.dynamic, s.framebuffers, s.passes);
  s.device->renderTargetBinder = s.binder;
  s.constantBuffers = new VulkanConstantBufferManager(s.factory);
  s.pipelines = new GraphicsPipelineCache(device, s.passes);
  s.caches = new InternedStateCaches;
  s.tracker = new VulkanStateTracker;
  s.recorder = new VulkanDrawRecorder(*s.device, *s.tracker, *s.pipelines, *s.constantBuffers, nullptr);

  InitVulkanRenderSurface(s.color, true);
  s.color.width = kSide;
  s.color.height = kSide;
  s.color.depth = 1;
  s.color.samples = 1;
  if (!CreateColorSurface(s.color, s.set->current, *s.manager, 0)) return false;
  s.setup.color[0] = &s.color;
  s.setup.colorCount = 1;

  s.parameters.AddTexture(301, static_cast<int32_t>(kTextureWord), 0, 1, nullptr);
  s.parameters.Finalize();
  const std::string directory = SPIRV_FIXTURE_DIR;
  const std::vector<uint8_t> blob =
      MakeProgramBlob({ReadSpirvFixture(directory, "flat.vert"), ReadSpirvFixture(directory, "textured.frag")});
  const uint8_t stream[] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  // Both programs come from the same blob and parameters. They are separate objects, so switching
  // between them changes the pipeline key although the shader code is identical.
  for (VulkanGpuProgram*& program : s.programs) {
    program = CreateVulkanGpuProgram(blob.data(), blob.size());
    if (program == nullptr) return false;
    program->slots[kChannelPosition] = 0;
    program->slots[kChannelColor] = 1;
    if (!program->ApplyParameters(*s.device, *s.constantBuffers, s.parameters, stream, sizeof stream)) return false;
  }
  for (VulkanImage*& image : s.images) {
    image = s.manager->CreateImage(kVulkanImage2D, 1, {4, 4, 1}, VK_FORMAT_R8G8B8A8_UNORM, 1,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_SAMPLE_COUNT_1_BIT,
                                   false);
    if (image == nullptr) return false;
    image->CreateViews(device, kVulkanImage2D, VkComponentMapping{});
    // The images get no pixel data, since no draw is ever executed. They are only moved to the
    // layout that the descriptors of both sides name.
    image->TransitionTo(s.set->current, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  s.sampler = s.manager->CreateSampler(SamplerKey{0, 0.f});
  if (s.sampler == nullptr) return false;
  s.blends[0] = s.caches->CreateBlendState(Blend(1, 0));
  s.blends[1] = s.caches->CreateBlendState(Blend(5, 10));

  // Three floats and four bytes make 16 bytes per vertex. This must match the stride in
  // EngineDraws and the colour offset of 12 in the layout key below.
  struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
  };
  const Vertex triangle[3] = {{-0.5f, -0.5f, 0.5f, {255, 255, 255, 255}},
                              {0.5f, -0.5f, 0.5f, {255, 255, 255, 255}},
                              {0.0f, 0.5f, 0.5f, {255, 255, 255, 255}}};
  // The 16-bit type must match VK_INDEX_TYPE_UINT16 in PlainDraws.
  const uint16_t order[3] = {0, 1, 2};
  s.vertices = new VulkanBufferResource(s.factory, false);
  s.vertices->Update(kVulkanBufferDynamic, 0, sizeof triangle, triangle, VK_NULL_HANDLE);
  s.indices = new VulkanBufferResource(s.factory, true);
  s.indices->Update(kVulkanBufferDynamic, 0, sizeof order, order, VK_NULL_HANDLE);
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  key.channels[kChannelColor] = {0, 12, kVertexFormatUNorm8, 4};
  s.layout = MakeVulkanChannelLayout(key);

  // The plain side's descriptor sets, one per texture.
  VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
  VkDescriptorPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.maxSets = 2;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &size;
  if (gVulkan.vkCreateDescriptorPool(device, &poolInfo, nullptr, &s.plainPool) != VK_SUCCESS) return false;
  // Both sets use the layout of program 0 but are also bound while program 1 is active. That is
  // valid because the two programs are built from the same blob and parameters, so their layouts
  // are defined identically.
  const VkDescriptorSetLayout layouts[2] = {s.programs[0]->setLayouts[0], s.programs[0]->setLayouts[0]};
  VkDescriptorSetAllocateInfo allocate = {};
  allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  allocate.descriptorPool = s.plainPool;
  allocate.descriptorSetCount = 2;
  allocate.pSetLayouts = layouts;
  if (gVulkan.vkAllocateDescriptorSets(device, &allocate, s.plainSets) != VK_SUCCESS) return false;
  for (int t = 0; t < 2; ++t) {
    const VkDescriptorImageInfo image = {s.sampler->sampler, s.images[t]->defaultView,
                                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // The zeroed fields select binding 0 and array element 0. The image info may be a local of the
    // loop, as vkUpdateDescriptorSets reads it before it returns.
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = s.plainSets[t];
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    gVulkan.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  }
  return true;
}

// Targets bound and cleared, the pass begun: what precedes a frame's draws, untimed.
void BeginEngineFrame(Scene& s) {
  s.set->ResetAndBegin(VK_NULL_HANDLE, VK_NULL_HANDLE);
  s.binder->SetRenderTargets(*s.set, s.setup);
  // The tracker gets the same targets as the binder, so the pipeline keys it builds fit the pass
  // that the binder begins.
  s.tracker->SetRenderTargets(s.setup);
  // A newly begun command buffer has no state bound. What the recorder remembers of the previous
  // frame has to be dropped, or it could leave out binds that this buffer needs.
  s.recorder->ResetApplied();
  const float black[4] = {0, 0, 0, 1};
  s.recorder->Clear(kVulkanClearColor, black, 1.0f, 0);
  s.tracker->SetViewport({0, 0, kSide, kSide});
  // Begins the pass here, so that its cost does not fall into the first timed draw.
  s.binder->BeginIfPending(*s.set);
}

void EndEngineFrame(Scene& s) {
  // The pass must be ended before the command buffer is, as Vulkan does not allow ending a primary
  // buffer inside a render pass.
  s.binder->EndPass(*s.set, kVulkanNoDepthStore, kVulkanPassEndKeep);
  s.set->EndForSubmit();
  // Folding comes after the draws and outside the timed span. The first, untimed frame also passes
  // through here, so its new pipelines and states are folded before timing begins.
  s.pipelines->FoldSideMap();
  s.caches->FoldSideMaps();
}

// Issues the choices as a renderer would that sets only what changed, and leaves it to the tracker
// and the recorder to turn each draw into commands. The time covers these setter calls as well as
// DrawBuffers.
void EngineDraws(Scene& s) {
  VulkanStateTracker& tracker = *s.tracker;
  const VertexStream stream = {s.vertices, 16};
  const DrawRange range = {0, 0, 3, 0, 0, 0, 1, 0};
  // No valid index is -1, so the first draw sets the program, the texture and the blend state.
  DrawChoice bound = {-1, -1, -1};
  for (const DrawChoice& choice : s.choices) {
    if (choice.program != bound.program) {
      tracker.SetProgram(s.programs[choice.program], nullptr, *s.device, *s.constantBuffers);
      bound.texture = -1;  // a new program starts with nothing bound
    }
    // True on a texture change and also after each program change. At draw 1 the program goes from
    // 0 to 1, so texture 0 is bound again although its index is the same.
    if (choice.texture != bound.texture) {
      tracker.requested.bindings.BindTexture(kTextureWord, s.images[choice.texture], s.sampler->sampler,
                                             s.images[choice.texture]->defaultView,
                                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    if (choice.blend != bound.blend) tracker.SetBlendState(s.blends[choice.blend]);
    bound = choice;
    s.recorder->DrawBuffers(s.indices, &stream, 1, &range, 1, &s.layout, 0x5);
  }
}

// The pipelines the engine made, taken for the plain side before any plain frame.
void TakePipelines(Scene& s) {
  for (int p = 0; p < 2; ++p) {
    for (int b = 0; b < 2; ++b) {
      // Copies the key the tracker holds after the draws and replaces only program and blend
      // state, so the remaining pipeline state equals that of the engine's draws. It must run
      // after EngineDraws. The draws go through all four combinations, so the lookups ask for
      // pipelines that already have been requested once.
      GraphicsPipelineKey key = s.tracker->requested.pipelineKey;
      key.program = s.programs[p];
      key.blendState = s.blends[b];
      s.plainPipelines[p][b] = s.pipelines->GetOrCreate(key);
    }
  }
}

// A secondary buffer inherits the render pass and framebuffer named here, so draws can be recorded
// without a command that begins a pass. The binder must already hold both from an engine frame.
void BeginPlainFrame(Scene& s) { s.plainSet->ResetAndBegin(s.binder->renderPass, s.binder->framebuffer); }

// tracked: the buffers are bound once, as they never change (the plain program's own tracking).
void PlainDraws(Scene& s, bool tracked = false) {
  const VkCommandBuffer commands = s.plainSet->current;
  const VkBuffer vertexBuffer = s.vertices->GetVkBuffer();
  const VkBuffer indexBuffer = s.indices->GetVkBuffer();
  const VkDeviceSize offset = 0;
  const VkViewport viewport = {0, 0, kSide, kSide, 0, 1};
  const VkRect2D scissor = {{0, 0}, {kSide, kSide}};
  // A secondary command buffer does not inherit dynamic state from the primary one, so viewport,
  // scissor and stencil reference are set once per frame. They add three commands to the plain
  // count.
  gVulkan.vkCmdSetViewport(commands, 0, 1, &viewport);
  gVulkan.vkCmdSetScissor(commands, 0, 1, &scissor);
  gVulkan.vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
  VkPipeline boundPipeline = VK_NULL_HANDLE;
  VkDescriptorSet boundSet = VK_NULL_HANDLE;
  for (const DrawChoice& choice : s.choices) {
    const VkPipeline pipeline = s.plainPipelines[choice.program][choice.blend];
    // Program and blend state together select the pipeline. With four distinct pipelines, the
    // first draw and the 3,333 program and blend changes give 3,334 binds per frame.
    if (pipeline != boundPipeline) {
      gVulkan.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      boundPipeline = pipeline;
    }
    // The set is compared by texture alone. A program change needs no new bind, as the pipeline
    // layouts are compatible: the first draw and 1,667 texture changes give 1,668 binds.
    if (s.plainSets[choice.texture] != boundSet) {
      gVulkan.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                      s.programs[choice.program]->pipelineLayout, 0, 1, &s.plainSets[choice.texture],
                                      0, nullptr);
      boundSet = s.plainSets[choice.texture];
    }
    // The loop variable refers into the vector, so comparing addresses picks out the first draw.
    // Untracked, a frame has 20,000 buffer binds; tracked, it has two.
    if (!tracked || &choice == &s.choices[0]) {
      gVulkan.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer, &offset);
      gVulkan.vkCmdBindIndexBuffer(commands, indexBuffer, 0, VK_INDEX_TYPE_UINT16);
    }
    gVulkan.vkCmdDrawIndexed(commands, 3, 1, 0, 0, 0);
  }
}

void EndPlainFrame(Scene& s) { gVulkan.vkEndCommandBuffer(s.plainSet->current); }

// The vkCmd calls the recorder saw, all and by kind.
struct CommandCounts {
  uint64_t all = 0, pipelines = 0, sets = 0, buffers = 0;
};
// The total counts every entry point whose name starts with vkCmd, so calls such as
// vkBeginCommandBuffer are left out. The counts by kind are already part of the total and must not
// be added to it.
CommandCounts CountCommands(const VulkanCallRecorder& recorder) {
  CommandCounts counts;
  for (VulkanEntryPointIndex entry : recorder.Sequence()) {
    counts.all += std::strncmp(kVulkanEntryPointNames[entry], "vkCmd", 5) == 0 ? 1 : 0;
  }
  counts.pipelines = recorder.Count(kVulkanEntry_vkCmdBindPipeline);
  counts.sets = recorder.Count(kVulkanEntry_vkCmdBindDescriptorSets);
  counts.buffers = recorder.Count(kVulkanEntry_vkCmdBindVertexBuffers) + recorder.Count(kVulkanEntry_vkCmdBindIndexBuffer);
  return counts;
}

// Divides by the draws of one frame. The untracked plain side records 3 state commands, 3,334
// pipeline binds, 1,668 set binds, 20,000 buffer binds and 10,000 draws: 35,005 commands, or
// 3.5005 per draw.
void ReportCounts(benchmark::State& state, const char* side, const CommandCounts& counts) {
  const std::string prefix = side;
  state.counters[prefix + "_commands_per_draw"] = static_cast<double>(counts.all) / kDraws;
  state.counters[prefix + "_pipelines"] = static_cast<double>(counts.pipelines) / kDraws;
  state.counters[prefix + "_sets"] = static_cast<double>(counts.sets) / kDraws;
  state.counters[prefix + "_buffers"] = static_cast<double>(counts.buffers) / kDraws;
}

// Sets the scene up on the first call and keeps it for later ones. Each iteration then times one
// engine frame and two plain frames, and the command counts come from one further frame of each
// side.
void BM_DrawRecording(benchmark::State& state) {
  static Scene* scene = nullptr;
  if (scene == nullptr) {
    scene = new Scene;
    if (!SetUp(*scene)) {
      state.SkipWithError("no software Vulkan driver");
      return;
    }
    // One frame first, so that pipelines and states exist (and are folded) as in a running game.
    BeginEngineFrame(*scene);
    EngineDraws(*scene);
    TakePipelines(*scene);
    EndEngineFrame(*scene);
  }
  Scene& s = *scene;
  // Against the plain program as described, and against one that binds its buffers only once.
  PairedTimes times;
  PairedTimes tracked;
  for (auto _ : state) {
    // The engine frame stays open while both plain frames are recorded. They go into a different
    // command buffer set, so the recordings do not mix, and the begin and end calls stay outside
    // the timed spans.
    BeginEngineFrame(s);
    times.engine += TimeNanoseconds([&] { EngineDraws(s); });
    BeginPlainFrame(s);
    times.peer += TimeNanoseconds([&] { PlainDraws(s); });
    EndPlainFrame(s);
    BeginPlainFrame(s);
    tracked.peer += TimeNanoseconds([&] { PlainDraws(s, true); });
    EndPlainFrame(s);
    EndEngineFrame(s);
  }
  // Both comparisons use the same engine time, as the engine's draws run once per iteration.
  tracked.engine = times.engine;
  tracked.Report(state, "plain_vulkan_bound_once", kDraws);
  times.Report(state, "plain_vulkan", kDraws);
  // Commands per draw, counted outside the timed spans.
  CommandCounts engineCommands;
  CommandCounts plainCommands;
  {
    BeginEngineFrame(s);
    // Created after the frame has begun and read before it ends, so the clear and the start and
    // end of the pass are not counted as draw commands.
    VulkanCallRecorder recorder;
    EngineDraws(s);
    engineCommands = CountCommands(recorder);
    EndEngineFrame(s);
    BeginPlainFrame(s);
    // Drops what was seen since the engine's count, including the end of the engine frame and the
    // start of the plain one.
    recorder.Reset();
    PlainDraws(s);
    plainCommands = CountCommands(recorder);
    EndPlainFrame(s);
  }
  ReportCounts(state, "engine", engineCommands);
  ReportCounts(state, "plain", plainCommands);
  // Shown beside the ratios because a skipped draw records less work: a value other than zero
  // means the two sides did not record the same draws.
  state.counters["skipped_draws"] = static_cast<double>(s.recorder->skippedDraws);
}

// The fixed count gives 20 frames, which is 200,000 engine draws and twice as many plain ones.
BENCHMARK(BM_DrawRecording)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv); }
