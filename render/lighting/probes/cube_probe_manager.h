#pragma once
// The one registry of active cube probes: their packed data that the renderer samples (rebuilt every
// frame), the sky entry that stands for probes where none reaches, the queries that pick the probes
// of an object, and the capture work of real-time probes: requests, their spread over frames, the
// pool of capture targets and the hidden camera that renders them.
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"
#include "render/lighting/probes/probe_blending.h"

class Camera;
class CubeProbe;
class Object;
class RenderTarget;
class Texture;
struct RenderNode;

constexpr MemoryTag kMemoryTagProbeLists = 68;
constexpr MemoryTag kMemoryTagProbeData = 52;
constexpr MemoryTag kMemoryTagCaptureTargets = 50;
constexpr uint32_t kCaptureObjectBits = 61;
constexpr int32_t kMinCaptureSize = 16;
constexpr int32_t kMaxCaptureSize = 2048;

// Capture request kinds: faces of the mask, the first and the second filtering pass (then finish),
// and the whole capture at once.
constexpr int32_t kCaptureFaces = 0;
constexpr int32_t kCaptureFilterFirst = 1;
constexpr int32_t kCaptureFilterSecond = 2;
constexpr int32_t kCaptureComplete = 3;

struct PlanarProbeFrame {
  Float3 origin;
  Float3 normal;
};

struct PlanarProbeSample {
  Float3 uAxis;
  Float3 vAxis;
  TextureId texture;
  float decode[4];
};

struct CaptureRequest {
  CubeProbe* probe;
  uint32_t faceMask;
  int32_t kind;
};

// A pair of capture targets for probes of one kind of settings (the key); free while no probe holds it.
struct CaptureContext {
  uint64_t key[2];
  bool free;
  RenderTarget* targetA;
  RenderTarget* targetB;
  bool ownsTargets;
};

struct ProbeWeight {
  CubeProbe* probe;
  float weight;
};

class CubeProbeManager {
 public:
  // Made by the scene render settings' class set-up and freed by its clean-up.
  static bool Create();
  static void Destroy();

  // Data side.
  void SetSkyReflection(GlobalObjectId source, float intensity);
  void RebuildProbeData();
  void FillSlot(CubeProbe* probe, int32_t slot);
  void RefreshSlotTexture(CubeProbe* probe, Texture* texture);
  // False (reported, nothing changed) when the list cannot grow.
  bool AddProbe(CubeProbe* probe);
  void RemoveProbe(CubeProbe* probe);
  bool IsRegistered(const CubeProbe* probe) const;
  // The camera's own copy for its render jobs; false (reported, the copy emptied) without memory.
  bool CopyProbeData(ProbeDataSnapshot* out) const;
  void GetProbesAffecting(const AABB& bounds, Object* anchor, int32_t mode, DynamicArray<ProbeWeight>* list) const;

  // Capture side.
  bool Update();
  void QueueRequest(int32_t kind, CubeProbe* probe, uint32_t faceMask);
  int32_t RequestRender(CubeProbe* probe, int32_t timeSlicing, GlobalObjectId target, bool force);
  bool UpdateRealtimeProbes();
  void ProcessRequest(const CaptureRequest& request);
  CaptureContext* AcquireCaptureContext(CubeProbe* probe);
  RenderTarget* CreateCaptureTarget(CubeProbe* probe, bool mipmaps);
  void ReleaseCaptureContexts(bool destroyTargets);
  Camera* GetCaptureCamera();

  GlobalObjectId skyReflectionSource = 0;
  float skyReflectionIntensity = 1.0f;
  DynamicArray<CubeProbe*> probes;
  DynamicArray<ProbeBox> cubeBoxes;
  DynamicArray<CubeProbeSample> cubeSamples;
  DynamicArray<PlanarProbeFrame> planarFrames;
  DynamicArray<PlanarProbeSample> planarSamples;
  ProbeBlendRecord defaultBlend{};
  GlobalObjectId captureCamera = 0;
  int32_t cachedRealtimeAllowed = -1;
  DynamicArray<CaptureContext*> captureContexts;
  DynamicArray<CaptureRequest> immediateRequests;
  // Handled from the front, one per update.
  DynamicArray<CaptureRequest> queuedRequests;

 private:
  void RequestEveryFrameCaptures();
  void CaptureFaces(CubeProbe* probe, uint32_t mask);
  void FilterCapture(CubeProbe* probe, bool second);
  void FinishCapture(CubeProbe* probe);
  ProbeBlendRecord BuildDefaultBlendRecord() const;
};

// Null outside the scene render settings' class lifetime.
CubeProbeManager* GetCubeProbeManager();

// The renderer's probe look-up for an anchor object (null: none): the bounds probes are looked up
// with, and the forced slot and importance (-1 when no probe of the anchor's entity serves).
CubeProbe* ResolveProbeAnchor(Object* anchor, const AABB& bounds, AABB* outBounds, int32_t* outSlot,
                              int32_t* outImportance);
// The four decode values of a probe texture at an intensity (the default values without a texture).
void GetProbeTextureDecodeValues(const Texture* texture, float intensity, float out[4]);

// While a probe capture renders, this is above 0; the render pipeline reads it.
int32_t GetProbeCaptureDepth();
// The limits of capture sizes, as scripts read them.
inline int32_t GetMaxCaptureSize() { return kMaxCaptureSize; }
inline int32_t GetMinCaptureSize() { return kMinCaptureSize; }
bool SupportsProbeMipmaps();

// The capture of one probe into the context's first target with the hidden camera.
void CaptureProbe(CaptureContext* context, CubeProbe* probe, uint32_t faceMask, bool occlusionCulling);
void CaptureCubeProbe(CaptureContext* context, CubeProbe* probe, uint32_t faceMask, bool occlusionCulling);
void CapturePlanarProbe(CaptureContext* context, CubeProbe* probe, bool occlusionCulling);
