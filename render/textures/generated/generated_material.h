// GeneratedMaterial (class 185, under Material): a material whose textures the texture generation
// library makes at run time from one graph of a GeneratorPackage. It holds the graph's inputs with
// their values, references to its GeneratedTexture objects (one per output) and the GenerationState
// that the generator worker copies (snapshots) to build and render; finished snapshots are applied
// back on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "platform/texture_generation/texture_generation.h"
#include "render/textures/generated/generated_texture.h"
#include "render/textures/generated/generator_package.h"
#include "render/textures/materials/material.h"

struct ImageView;
class ThreadedGeneratorWorkerManager;
struct GenerationState;

constexpr ClassId kClassIdGeneratedMaterial = 185;

// GenerationState flags.
enum GeneratedMaterialFlags : uint32_t {
  kGenFlagLegacyGenerateOnLoad = 0x1,
  kGenFlagAnimated = 0x4,
  kGenFlagRecreateTextures = 0x8,
  kGenFlagLinkConstants = 0x20,
  kGenFlagGenerateRequested = 0x40,
  kGenFlagShareLinkedBlob = 0x80,
  kGenFlagFailed = 0x800,
  kGenFlagGenerateAllOutputs = 0x1000,
  kGenFlagLinked = 0x8000,
  kGenFlagCacheWritten = 0x10000,
  kGenFlagCacheStale = 0x20000,
  kGenFlagReleased = 0x40000,
  kGenFlagInputsDirty = 0x80000,
};

enum GeneratorInputFlags : uint32_t {
  kInputFlagNoNotify = 0x1,
  kInputFlagChanged = 0x2,
  kInputFlagMarked = 0x4,
  kInputFlagReapply = 0x8,
  kInputFlagClamp = 0x10,
};

enum GeneratorValueType : int32_t {
  kGenValueFloat1 = 0,
  kGenValueFloat2 = 1,
  kGenValueFloat3 = 2,
  kGenValueFloat4 = 3,
  kGenValueInt1 = 4,
  kGenValueImage = 5,
  kGenValueInt2 = 8,
  kGenValueInt3 = 9,
  kGenValueInt4 = 10,
};

enum GeneratorInputControl : int32_t {
  kGenControlBoolean = 0,
  kGenControlDefault = 1,
  kGenControlChoice = 7,
  kGenControlTexture = 8,
};

// loadBehaviour values.
constexpr int32_t kGenLoadNoGeneration = 0;
constexpr int32_t kGenLoadGenerate = 1;
constexpr int32_t kGenLoadStoredOnly = 3;

// The reserved input identifiers of our package conventions: two link-time values (the outputs'
// size and the random seed) and the time input of time-driven materials; and the suffix of the
// names of a material's own texture copies.
inline constexpr char kGenReservedSizeInput[] = "gen.texsize";
inline constexpr char kGenReservedSeedInput[] = "gen.seedval";
inline constexpr char kGenReservedTimeInput[] = "clock";
inline constexpr char kGenOwnTextureSuffix[] = "-private";
constexpr float kGenInputDefaultMinimum = 0.0f;
constexpr float kGenInputDefaultMaximum = 1.0f;
// Time scale of time-driven updates: timePeriod is in thousandths of a second.
constexpr double kGenTimeScale = 1000.0;

// 1 to 4 for the value types, -1 for anything else.
int32_t GetGeneratorValueComponents(int32_t type);
bool IsGeneratorIntegerType(int32_t type);
// The integer part of a float, held in the 32-bit range so that the conversion is defined.
float GeneratorIntegerPart(float value);

struct GeneratorInputChoice {
  int32_t value = 0;
  CoreString label;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct GeneratorInput {
  CoreString identifier;
  CoreString label;
  CoreString extraText;
  CoreString condition;
  int32_t control = kGenControlDefault;
  float value[4] = {0, 0, 0, 0};
  GlobalObjectId texture = 0;
  int32_t valueType = kGenValueFloat1;
  int32_t handleIndex = 0;
  uint32_t packageUid = 0;
  uint32_t linkUid = 0;
  std::vector<CoreString> extraStrings;
  float minimum = kGenInputDefaultMinimum;
  float maximum = kGenInputDefaultMaximum;
  float extraFloat = 0.0f;
  std::vector<GeneratorInputChoice> choices;
  uint32_t flags = kInputFlagReapply;
  std::set<uint32_t> affectedOutputs;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// A value handed to an input: four components and, for texture inputs, the texture.
struct GeneratorInputValue {
  float components[4] = {0, 0, 0, 0};
  GlobalObjectId texture = 0;
};

// The boolean threshold and true value of boolean inputs, and the rounding bias of integer inputs
// (the bias QuantizeUnitFloat adds).
constexpr float kGenInputBoolThreshold = 0.5f;
constexpr float kGenInputTrueValue = 1.0f;
constexpr float kGenInputRoundingBias = 0.5f;

// What the library asked of one image input, and the pixels given to it.
struct ImageInputSlot {
  GlobalObjectId textureId = 0;
  GeneratorImageRequest request{};
  ImageView* image = nullptr;
  uint8_t* convertedPixels = nullptr;

  ImageInputSlot() = default;
  ImageInputSlot(const ImageInputSlot& other) : textureId(other.textureId), request(other.request) {}
  ImageInputSlot& operator=(const ImageInputSlot& other);
  ~ImageInputSlot() { FreeImage(); }
  void FreeImage();
  // The slot's image, made empty when missing; null when it cannot be allocated.
  ImageView* GetImage();
  // Turns the texture's pixels into what the library asked for: grey from the mean of red, green
  // and blue, and 16-bit channels in the conversion buffer.
  void ConvertForLibrary(bool grey, bool sixteenBit, int32_t bytesPerPixel);
};

// The result of one build, shared by every material of it and by their snapshots.
struct GenerationResult {
  void* blob = nullptr;
  uintptr_t handle = 0;
  std::atomic<int32_t> refCount{0};
  std::atomic<int32_t> userCount{0};
  uint8_t blobBorrowed = 0;
  int32_t renderModeValue = 0;
  int32_t renderMode = 4;

  static GenerationResult* Create();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  void AddUser() { userCount.fetch_add(1, std::memory_order_relaxed); }
  void RemoveUser() { userCount.fetch_sub(1, std::memory_order_relaxed); }
  void SetRenderMode(int32_t mode);
  // An own copy of the linked bytes; false (reported, every linked state failed) without memory.
  bool TakeBlob(const void* bytes, uint32_t count, const std::vector<GenerationState*>& linked);
  // The last reference frees the result (and its blob unless borrowed).
  void Release();
};
uint32_t GetRenderQualityFlags(int32_t level);

struct GenerationState {
  GlobalObjectId ownerId = 0;
  GenerationResult* result = nullptr;
  GeneratorPackageData* packageData = nullptr;
  CoreString graphName;
  uint32_t flags = 0;
  std::vector<GeneratorInput> inputs;
  std::vector<ImageInputSlot> imageSlots;
  std::vector<GeneratedOutputDesc> outputs;
  Hash128 cacheKey;
  int32_t loadBehaviour = kGenLoadGenerate;

  GenerationState() = default;
  GenerationState(const GenerationState&) = delete;
  GenerationState& operator=(const GenerationState&) = delete;
  ~GenerationState() { ReleaseResult(); }

  void Assign(const GenerationState& other);
  void CopyFromMaterial(const GeneratedMaterial& material);
  void RefreshOutputs();
  void ReleaseResult();
  void FreeSlotImages();
  // Shares data (a reference taken), dropping the one held.
  void SetPackageData(GeneratorPackageData* data);
  // Worker, inside a render: the pixels of image input inputIndex, as the request asks.
  void FillImageInput(ThreadedGeneratorWorkerManager& manager, uint32_t inputIndex, GeneratorImageRequest& request);
};

class GeneratedMaterial : public Material {
 public:
  GeneratedMaterial(MemoryTag memoryTag, int32_t creationMode);
  ~GeneratedMaterial() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  uintptr_t GetHandle() const { return state.result != nullptr ? state.result->handle : 0; }
  GeneratedMaterial* Clone();
  void ApplyFinishedState(const GenerationState& snapshot);
  void Release();
  // False after a release: a managed exception was raised.
  bool CommitInputChanges();
  void ReleaseGeneration();

  void LinkToPackage();
  // Links the loaded materials whose package was not registered yet when they were set up.
  static void LinkMaterialsAwaiting(GeneratorPackage& arrived);
  void ResolveAlphaSources();
  void Rebuild(bool renameTextures);
  void RequestUpdate();
  void RequestUpdateAndWait();
  void UpdateTime(float time);
  static void ReloadAll(bool unload, bool reload);
  // The generation steps, on the worker over snapshots. BuildOutputs links the batch into one
  // instance; RunGeneration updates one state and says whether images were made.
  static void BuildOutputs(ThreadedGeneratorWorkerManager& manager, std::vector<GenerationState*>& batch);
  static int32_t DeclareOutputs(GenLinkSession* session, std::vector<GeneratedOutputDesc>& outputs,
                                std::vector<GeneratorInput>& inputs);
  static bool RunGeneration(ThreadedGeneratorWorkerManager& manager, GenerationState& state,
                            GeneratedImageMap& renderedImages);
  static void PushInputs(ThreadedGeneratorWorkerManager& manager, GenerationState& state, bool& changed, int32_t pass,
                         std::set<uint32_t>& affectedOutputs);
  static void SelectOutputs(ThreadedGeneratorWorkerManager& manager, GenerationState& state, bool& changed,
                            int32_t pass, std::set<uint32_t>& renderOutputs, const std::set<uint32_t>& loadedOutputs);
  // The disk cache of rendered outputs (load behaviours 4 and 5).
  static CoreString GetCacheFolder(const GenerationState& state);
  static bool IsCached(const GenerationState& state);
  static bool LoadFromCache(ThreadedGeneratorWorkerManager& manager, GenerationState& state,
                            std::set<uint32_t>& loadedOutputs);
  static void StoreToCache(GenerationState& state, const GeneratedImageMap& renderedImages,
                           const std::set<uint32_t>& loadedOutputs);
  // Forgets every kept result: the inputs' cached marks are cleared and a render is queued that reads
  // nothing from the disk cache, pushes every input again and renders every output afresh.
  void ClearCache();

  // Script-facing inputs, addressed by identifier, else by label. Getters give zero values and
  // setters do nothing for a name no input has.
  GeneratorInput* FindInput(const CoreString& name);
  const GeneratorInput* FindInput(const CoreString& name) const;
  bool HasInput(const CoreString& name) const { return FindInput(name) != nullptr; }
  float GetInputFloat(const CoreString& name) const;
  void SetInputFloat(const CoreString& name, float value);
  bool GetInputBool(const CoreString& name) const;
  void SetInputBool(const CoreString& name, bool value);
  void GetInputVector(const CoreString& name, float out[4]) const;
  void SetInputVector(const CoreString& name, const float value[4]);
  void GetInputColor(const CoreString& name, float out[4]) const { GetInputVector(name, out); }
  void SetInputColor(const CoreString& name, const float value[4]) { SetInputVector(name, value); }
  int32_t GetInputChoiceIndex(const CoreString& name) const;
  void SetInputChoiceIndex(const CoreString& name, int32_t index);
  Texture* GetInputTexture(const CoreString& name) const;
  void SetInputTexture(const CoreString& name, Texture* texture);
  bool IsInputMarked(const CoreString& name) const;
  void SetInputMarked(const CoreString& name, bool marked);
  bool EvaluateInputCondition(const char* name) const;
  // Whether the input applies: its condition over the other inputs (true when empty or broken).
  bool CheckInputCondition(const CoreString& name) const;
  // False (with a warning) while inputs are locked: stored-only materials in the global mode.
  bool CanModifyInputs() const;
  // True after raising the managed exception for a released material; the caller stops.
  bool ThrowIfReleased(const char* operation) const;
  void SetInputValue(GeneratorInput& input, const GeneratorInputValue& value);
  void NormalizeInputValue(const GeneratorInput& input, GeneratorInputValue& value) const;
  // Presets of the input values as text.
  CoreString WritePresetText() const;
  bool ReadPresetText(const CoreString& text);
  Texture* FindTextureByName(const char* name) const;

  int32_t pendingUpdates = 0;
  GlobalObjectId package = 0;
  int32_t paramA = 9, paramB = 9;
  uint8_t paramFlag = 1;
  std::vector<GlobalObjectId> textures;
  GenerationState state;
  int32_t timePeriod = 42;
  float timeBase = 0.0f;

 protected:
  Material* CreateInstanceObject() const override;

 private:
  // The request step of RequestUpdate.
  void QueueRegeneration();
  // The end of activation: alpha sources resolved, the first generation queued by load behaviour,
  // the material listed as animated.
  void QueueFirstGeneration();
  // After a write or a description: the stale-cache flag cleared, an empty graph name named.
  void FinishStoredForm();
};

// The line of text at the cursor (its line feed left out); the cursor moves past the line feed.
std::string ReadTextLine(size_t& cursor, const std::string& text);
// The comma-separated strings of attribute name="..." in the line (an empty item between commas is
// kept, a trailing one is not); 0 when the attribute is missing.
size_t ParsePresetAttribute(const std::string& line, const char* name, std::vector<std::string>& strings);

// Global operations for scripts: the worker's priority mode (kept here while no worker runs) and
// cancelling queued generation, waiting for the running work when asked.
void SetGenerationPriorityMode(int32_t mode);
int32_t GetGenerationPriorityMode();
void CancelAllGeneration(bool wait);

// The class definitions of the generated classes for the core class registration.
bool DefineGeneratedTextureClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineGeneratedTextureClasses();
