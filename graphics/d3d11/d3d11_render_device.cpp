/*
 * Implements the engine's RenderDevice on Direct3D 11, largely by passing calls to its parts:
 * states, constantBuffers, resources, tiledTextures and skinning. Camera matrices go through the
 * base class first and are then copied into camera images that back constant buffers; program
 * values reach the same buffer manager through ApplyD3D11ProgramParameters. The device also
 * remembers what is bound, such as stage programs, input signature, layout and topology, so code
 * that changes or destroys one of these has to update that memory. CreateD3D11Device loads the API
 * before construction, and the destructor releases it last.
 */
#include "graphics/d3d11/d3d11_render_device.h"

#include <new>

#include "app/plugins/native_plugin_loader.h"
#include "app/plugins/plugin_interface_table.h"
#include "app/window/monitor_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_program_parameters.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/d3d11_skinning_programs.h"
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/window/os_window_presenter.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

// The layer's presenter: the image goes into the window when this process made it (a test's
// stand-in window handle is no window).
void PresentLayerImage(DXGI_WINDOW window, const uint8_t* rgba, uint32_t width, uint32_t height) {
  PresentOsWindowImage(static_cast<OsWindow>(window), rgba, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// The device is looked up at each call, which lets the table be registered before a device exists.
void* PluginGetDevice() { return GetD3D11Device(); }

// The color field tells which record type stands behind the surface, and it must be tested before
// the cast: the colour and depth records are different structures. GetNativeSurfaceResource
// answers through this function too, so plugins and the engine see the same resource.
void* PluginGetRenderSurfaceResource(RenderSurface* surface) {
  if (surface == nullptr) return nullptr;
  if (surface->color != 0) return static_cast<D3D11ColorSurface*>(surface)->texture;
  return static_cast<D3D11DepthSurface*>(surface)->texture;
}

// Registration passes on the address of this table, so it has static lifetime and is not tied to a
// device.
D3D11PluginInterface g_pluginInterface = {PluginGetDevice, PluginGetRenderSurfaceResource};

// The table is published before main runs, whichever device is chosen later.
struct PluginInterfaceRegistration {
  PluginInterfaceRegistration() { RegisterD3D11PluginInterface(); }
} g_pluginInterfaceRegistration;

// Holds only for buffers of this back-end, such as those made by CreateIndexBuffer and
// CreateVertexBuffer; the cast itself checks nothing.
D3D11Buffer* AsD3D11Buffer(DeviceBuffer* buffer) { return static_cast<D3D11Buffer*>(buffer); }

constexpr MemoryTag kMemoryTagSkinning = 61;

// The device whose maps the program factory interns signatures in (one Direct3D 11 device at most).
D3D11RenderDevice* g_programDevice = nullptr;

// The factory is a plain function without a device argument, so it reaches the signature maps
// through g_programDevice. It returns null when no device is complete or when the type maps to
// stage 0, and it ignores its last argument.
GpuProgramBindings* CreateProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t) {
  const int32_t stage = GetD3D11ProgramStage(type);
  if (g_programDevice == nullptr || stage == 0) return nullptr;
  return CreateD3D11ShaderProgram(g_programDevice->sharedMaps, stage, type, source.data, source.size);
}

}  // namespace

void RegisterD3D11PluginInterface() {
  const PluginGuid id{
      {kD3D11PluginInterfaceId[0], kD3D11PluginInterfaceId[1], kD3D11PluginInterfaceId[2], kD3D11PluginInterfaceId[3]}};
  GetPluginInterfaceTable()->RegisterInterface(id, &g_pluginInterface);
}

// A constructor cannot return a failure, so each early return leaves constructed_ false, and
// CreateD3D11Device then destroys the object. The steps that make the device known to others
// (g_programDevice, the program factory, the plugin event) come after the last step that can fail,
// so nobody outside learns of a half-built device.
D3D11RenderDevice::D3D11RenderDevice() {
  programBuffers.tag = 68;
  valueStream.tag = 68;
  InvalidateStateCache();
  currentStatistics.Reset();
  ClearRememberedSamplers(resources);
  ResetTrackedUploadBytes();
  rendererKind = kRendererDirect3D11;
  SetMaxQueuedFrames(2);
  backBufferDepthKind = 2;
  invertCulling = false;
  depthBias = 0.0f;
  slopeDepthBias = 0.0f;
  stereoMode = 0;
  frameBytes[1] = 1;
  frameRingSize = 1;
  if (HasCommandLineOption(kOptionFrameRing)) {
    const int32_t value = ParseInt(GetCommandLineOptionValue(kOptionFrameRing).CStr());
    // The ring size is held to 1 to 4: an option value of 0 gives 1 and a value of 9 gives 4.
    // Without the option it stays 1.
    frameRingSize = value < 1 ? 1 : value > 4 ? 4 : value;
  }
  frameIndex = 0;
  if (!CreateBackBufferSurfaceRecords()) return;
  backBufferColor = GetBackBufferColorProxy();
  backBufferDepth = GetBackBufferDepthProxy();
  if (!CreateBuiltinConstantBuffers(constantBuffers, cameraImages)) return;
  // The skinning state is given sharedMaps, so it must not outlive them; the destructor deletes it
  // before clearing the maps.
  skinning = NewTagged<D3D11SkinningState>(kMemoryTagSkinning, sharedMaps);
  if (skinning == nullptr) return;
  constructed_ = true;
  InvalidateState();
  g_programDevice = this;
  SetGpuProgramFactory(kRendererDirect3D11, &CreateProgramForType);
  NotifyGraphicsDeviceEvent(GetD3D11Device(), kRendererDirect3D11, kGraphicsDeviceCreated);
  ResizeDisplayOutputTable(displayOutputs);
  // On the layer, what a swap chain presents is shown in its window when that is a real one.
  if (D3D11LayerControl* control = FindLayerControl()) control->SetPresenter(&PresentLayerImage);
}

// Also runs for a device whose construction stopped early, hence the tests on g_programDevice,
// skinning and constructed_. The order matters: users of the device are cut off first, then the
// parts free their objects, and the Direct3D objects they were made from go last.
D3D11RenderDevice::~D3D11RenderDevice() {
  // The factory is withdrawn before the maps are cleared, so no program can be created against
  // signatures that are going away.
  if (g_programDevice == this) {
    SetGpuProgramFactory(kRendererDirect3D11, nullptr);
    g_programDevice = nullptr;
  }
  if (skinning != nullptr) DeleteTagged(skinning, kMemoryTagSkinning);
  skinning = nullptr;
  sharedMaps.ClearRegisteredObjectMap();
  states.ReleaseAll();
  programBuffers.FreeStorage();
  valueStream.FreeStorage();
  constantBuffers.Reset();
  // Plugins hear of the shutdown only if they heard of the creation, and while GetD3D11Device can
  // still be asked for the device.
  if (constructed_) NotifyGraphicsDeviceEvent(GetD3D11Device(), kRendererDirect3D11, kGraphicsDeviceShutdown);
  DestroyDynamicVertexBuffer();
  ReleaseCommonResources();
  ClearPendingFrameQueries();
  resolveCache.ReleaseAll();
  ReleaseBlitPrograms();
  tiledTextures.ReleaseAll();
  // The presenter is taken back before the display outputs and the swap chain are closed.
  if (D3D11LayerControl* control = FindLayerControl()) control->SetPresenter(nullptr);
  CloseDisplayOutputs(displayOutputs, *this);
  displayOutputs.FreeStorage();
  ReleaseD3D11SwapChain(*this);
  resources.ReleaseAll();
  FreeBackBufferSurfaceRecords();
  backBufferColor = nullptr;
  backBufferDepth = nullptr;
  // Has to stay last: the releases above work on objects that belong to this device.
  ReleaseDirect3D11Objects();
}

// The four Create functions treat a missing description alike: the result is null and nothing is
// reported. The objects come from the states member, which the destructor releases as a whole.
const BlendState* D3D11RenderDevice::CreateBlendState(const BlendStateDesc* desc) {
  return desc != nullptr ? states.CreateBlendState(*desc) : nullptr;
}
const DepthState* D3D11RenderDevice::CreateDepthState(const DepthStateDesc* desc) {
  return desc != nullptr ? states.CreateDepthState(*desc) : nullptr;
}
const StencilState* D3D11RenderDevice::CreateStencilState(const StencilStateDesc* desc) {
  return desc != nullptr ? states.CreateStencilState(*desc) : nullptr;
}
const RasterState* D3D11RenderDevice::CreateRasterState(const RasterStateDesc* desc) {
  return desc != nullptr ? states.CreateRasterState(*desc) : nullptr;
}
// A null blend state is reported and the current one stays, whereas the raster, depth and stencil
// setters pass their pointer on unchecked.
void D3D11RenderDevice::SetBlendState(const BlendState* state) {
  if (state == nullptr) {
    ENGINE_ERROR("SetBlendState: no blend state given");
    return;
  }
  states.SetBlendState(state);
}
void D3D11RenderDevice::SetRasterState(const RasterState* state) { states.SetRasterState(state); }
void D3D11RenderDevice::SetDepthState(const DepthState* state) { states.SetDepthState(state); }
void D3D11RenderDevice::SetStencilState(const StencilState* state, int32_t stencilRef) {
  states.SetStencilState(state, static_cast<uint32_t>(stencilRef));
}

// The comparison needs the old value, so it comes before the base call that takes the new one.
// Both the raster and the depth-stencil state are dropped, but only on a real change, so repeated
// calls with the same value cost no state.
void D3D11RenderDevice::SetInvertCulling(bool invert) {
  if (invert != invertCulling) {
    states.DropRaster();
    states.DropDepthStencil();
  }
  RenderDevice::SetInvertCulling(invert);
}

void D3D11RenderDevice::SetObjectInvertCulling(bool invert) { states.SetObjectInvertCulling(invert); }

// As with SetInvertCulling, the old mode is compared before the base call; here only the raster
// state is affected.
void D3D11RenderDevice::SetForcedCullMode(int32_t mode) {
  if (mode != forcedCullMode) states.DropRaster();
  RenderDevice::SetForcedCullMode(mode);
}

void D3D11RenderDevice::SetWireframe(bool enable) { states.SetWireframe(enable); }

// Unlike the culling setters, this drops the raster state on each call, even when both bias values
// are unchanged.
void D3D11RenderDevice::SetGlobalDepthBias(float bias, float slopeBias) {
  RenderDevice::SetGlobalDepthBias(bias, slopeBias);
  states.DropRaster();
}

// Flipping the projection changes two matrices in the mono camera image, the device projection at
// byte 0 and the view-projection at 384. They are copied after the base call because
// builtins.matrices is the base's data and has to be brought up to date first. The transform is
// marked dirty and the raster state dropped as well.
void D3D11RenderDevice::SetInvertProjectionMatrix(bool invert) {
  if (invert == invertProjection) return;
  RenderDevice::SetInvertProjectionMatrix(invert);
  const Matrix44* m = builtins.matrices;
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 0, &m[kBuiltinMatrixDeviceProjection], 64);
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 384, &m[kBuiltinMatrixViewProjection], 64);
  transformDirty |= kTransformProjectionDirty;
  states.DropRaster();
}

// Copies the view, its inverse and the view-projection into the mono image once the base has
// updated them. The byte offsets are 64-byte matrix places: 128 is place 2, 256 is place 4 and 384
// is place 6, the same numbers SetStereoMatrix uses for eye 2.
void D3D11RenderDevice::SetViewMatrix(const Matrix44& matrix) {
  RenderDevice::SetViewMatrix(matrix);
  const Matrix44* m = builtins.matrices;
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 128, &m[kBuiltinMatrixView], 64);
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 256, &m[kBuiltinMatrixInverseView], 64);
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 384, &m[kBuiltinMatrixViewProjection], 64);
}

// Only the projection at byte 0 is refreshed here. The view-projection at 384 is left alone until
// UpdateViewProjectionMatrix, SetViewMatrix or SetInvertProjectionMatrix writes it.
void D3D11RenderDevice::SetProjectionMatrix(const Matrix44& matrix) {
  RenderDevice::SetProjectionMatrix(matrix);
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 0, &builtins.matrices[kBuiltinMatrixDeviceProjection],
                   64);
}

void D3D11RenderDevice::UpdateViewProjectionMatrix() {
  RenderDevice::UpdateViewProjectionMatrix();
  WriteCameraValue(cameraImages.mono, cameraImages.monoRecord, 384, &builtins.matrices[kBuiltinMatrixViewProjection],
                   64);
}

// Eyes 0 and 1 go to the stereo image and eye 2 to the mono one. Matrices lie in pairs, one place
// per eye, and the mono image uses the first place of each pair. For eye 1 and kind 1, the view
// goes to place 3, its inverse to 5 and the product to 7.
void D3D11RenderDevice::SetStereoMatrix(int32_t eye, int32_t kind, const Matrix44& matrix) {
  RenderDevice::SetStereoMatrix(eye, kind, matrix);
  if (eye < 0 || eye > 2) return;  // reported by the base
  const bool mono = eye == 2;
  const int e = mono ? 0 : eye;
  uint8_t* image = mono ? cameraImages.mono : cameraImages.stereo;
  ConstantBufferRecord* record = mono ? cameraImages.monoRecord : cameraImages.stereoRecord;
  // Matrices are copied out of the byte image instead of being read through a cast pointer, so the
  // image's alignment and type do not matter.
  auto matrixAt = [image](int index) {
    Matrix44 value;
    memcpy(&value, image + CameraMatrixOffset(index), 64);
    return value;
  };
  auto write = [&](int index, const Matrix44& value) {
    WriteCameraValue(image, record, CameraMatrixOffset(index), &value, 64);
  };
  switch (kind) {
    case 0: {
      // The conversion works in place, so it is done on a copy and the caller's matrix stays as it
      // was. The product at place 6 + e is not renewed by this case.
      Matrix44 projection = matrix;
      CalculateDeviceProjectionMatrix(projection, GetGraphicsCapabilities()->glClipDepth != 0, invertProjection);
      write(e, projection);
      break;
    }
    case 1: {
      write(2 + e, matrix);
      Matrix44 inverse;
      InvertAffineMatrix(matrix, inverse);
      write(4 + e, inverse);
      Matrix44 product;
      // The product takes the projection already in the image, so kind 0 has to be set before kind
      // 1 for the two to match. The view was written just above and is read back from place 2 + e.
      MultiplyMatrices44(matrixAt(e), matrixAt(2 + e), product);
      write(6 + e, product);
      break;
    }
    case 16:
      write(8 + e, matrix);
      break;
    case 17:
      write(10 + e, matrix);
      break;
    case 4:
      write(12 + e, matrix);
      break;
    case 5: {
      write(14 + e, matrix);
      // Elements 12 to 14 are the matrix's translation, stored as a point with w = 1. Each eye has
      // 16 bytes, so eye 1's vector starts 16 bytes after eye 0's.
      const float vector[4] = {matrix.m[12], matrix.m[13], matrix.m[14], 1.0f};
      WriteCameraValue(image, record, kCameraImageVectorOffset + 16 * static_cast<uint32_t>(e), vector, 16);
      break;
    }
    default:
      ENGINE_ERROR("Direct3D 11: stereo matrix kind %d has no place in the camera image", kind);
      break;
  }
}

// Covers the stereo image only; the mono image is not saved. There is a single saved copy, so a
// second save replaces the first and saves cannot be nested.
void D3D11RenderDevice::SaveStereoCameraValues() {
  memcpy(cameraImages.savedStereo, cameraImages.stereo, kCameraImageSize);
  cameraImages.saved = true;
}

// Expects an earlier SaveStereoCameraValues. The image and the constant buffer record are both
// set, because later matrix writes start from the image while the programs read the buffer.
void D3D11RenderDevice::RestoreStereoCameraValues() {
  memcpy(cameraImages.stereo, cameraImages.savedStereo, kCameraImageSize);
  constantBuffers.SetData(cameraImages.stereoRecord, cameraImages.savedStereo);
  cameraImages.saved = false;
}

// Name ids are limited to 16 bits because ApplyD3D11ProgramParameters looks buffers up by the low
// 16 bits of the name. A buffer made under 0x10005 could not be found, since the lookup would ask
// for 5.
void* D3D11RenderDevice::GetConstantBuffer(int32_t id, int32_t size, const void* data) {
  if (id < 0 || id > 0xFFFF || size <= 0) {
    ENGINE_ERROR("GetConstantBuffer: name id %d and size %d do not make a constant buffer", id, size);
    return nullptr;
  }
  return constantBuffers.FindOrCreate(static_cast<uint32_t>(id), static_cast<uint32_t>(size), data);
}

// Does nothing for a size of zero or less; the size has to be positive before it is cast to
// unsigned.
void D3D11RenderDevice::LinkConstantBufferVariants(int32_t first, int32_t second, int32_t third, int32_t size) {
  if (size <= 0) return;
  constantBuffers.LinkVariants(static_cast<uint32_t>(first), static_cast<uint32_t>(second),
                               static_cast<uint32_t>(third), static_cast<uint32_t>(size));
}

// Sets the program and parameters of each stage from 1 up, and collects the touched constant
// buffers in programBuffers. A stage without a program has its old entries cleared, so
// SetShaderValues cannot write for a program that is no longer set. The device keeps plain
// pointers here, which is why DestroyGpuProgram has to remove them.
void D3D11RenderDevice::ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                         const uint8_t* const* valueBlocks) {
  programBuffers.Clear();
  for (int32_t stage = 1; stage < kD3D11ConstantBufferStages; ++stage) {
    auto* program = static_cast<D3D11ShaderProgram*>(programs != nullptr ? programs[stage] : nullptr);
    // The static_cast above cannot tell stages apart, so the program's own stage is checked. The
    // report is made once per device, not for each draw that repeats the mistake.
    if (program != nullptr && program->stage != stage) {
      // A shader of another stage cannot be set on this one; the stage stays without a program.
      if (!stageMismatchReported) {
        ENGINE_ERROR("Direct3D 11: a program of stage %d was given for stage %d and is not used", program->stage,
                     stage);
        stageMismatchReported = true;
      }
      program = nullptr;
    }
    const GpuProgramParameters* set = parameters != nullptr && program != nullptr ? parameters[stage] : nullptr;
    stagePrograms[stage] = program;
    stageParameters[stage] = set;
    if (program == nullptr) continue;
    // The input signature changes only with a new vertex program; when the vertex stage is
    // emptied, the last signature stays. DestroyGpuProgram deals with that case.
    if (stage == kProgramStageVertex) currentInputSignature = program->inputSignature;
    const uint8_t* stream = valueBlocks != nullptr ? valueBlocks[stage] : nullptr;
    if (set != nullptr && stream != nullptr) {
      ApplyD3D11ProgramParameters(*this, constantBuffers, *program, *set, stream, &programBuffers);
    }
  }
}

// Writes new values for the programs already set, so ApplyGpuPrograms must have run with
// parameters for a stage to take part. The sheet is turned into a stream per stage and goes the
// same way as the streams given there.
void D3D11RenderDevice::SetShaderValues(const ShaderValueSheet* values) {
  if (values == nullptr || values->Count() == 0) return;
  for (int32_t stage = 0; stage < kD3D11ConstantBufferStages; ++stage) {
    auto* program = static_cast<D3D11ShaderProgram*>(stagePrograms[stage]);
    const GpuProgramParameters* set = stageParameters[stage];
    if (program == nullptr || set == nullptr) continue;
    // One stream buffer serves all stages, so it is emptied before each; otherwise a stage would
    // start reading at the values of the stage before.
    valueStream.Clear();
    if (!WriteProgramValueStream(set, values, valueStream) || valueStream.size == 0) continue;
    // The null list leaves programBuffers as ApplyGpuPrograms filled it, so buffers are not listed
    // twice.
    ApplyD3D11ProgramParameters(*this, constantBuffers, *program, *set, valueStream.data, nullptr);
  }
}

// Removes the device's own references before the program is freed, so that no stage is left
// pointing at it.
void D3D11RenderDevice::DestroyGpuProgram(GpuProgramBindings* program) {
  if (program == nullptr) return;
  for (int32_t stage = 0; stage < kD3D11ConstantBufferStages; ++stage) {
    if (stagePrograms[stage] != program) continue;
    stagePrograms[stage] = nullptr;
    stageParameters[stage] = nullptr;
  }
  auto* d3d11 = static_cast<D3D11ShaderProgram*>(program);
  // The signature may still be remembered although the vertex stage is empty, as ApplyGpuPrograms
  // does not clear it. It is forgotten only when it is this program's and no vertex program
  // remains; programs can share a signature, so one that is still set keeps it.
  if (d3d11->inputSignature != nullptr && d3d11->inputSignature == currentInputSignature &&
      stagePrograms[kProgramStageVertex] == nullptr) {
    currentInputSignature = nullptr;
  }
  DestroyD3D11ShaderProgram(d3d11);
}

// Needs feature level 10.0 or higher and returns null below it. SkinBuffer serves as an opaque
// handle: the object is really a D3D11SkinBoneBuffer, and the skin functions below cast it back.
SkinBuffer* D3D11RenderDevice::CreateSkinBuffer() {
  ID3D11Device* d3d = GetD3D11Device();
  if (d3d == nullptr || d3d->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_0) return nullptr;
  return reinterpret_cast<SkinBuffer*>(NewTagged<D3D11SkinBoneBuffer>(kMemoryTagDeviceObject));
}

void D3D11RenderDevice::DeleteSkinBuffer(SkinBuffer* skin) {
  // The cast back has to come before the delete, so that the destructor and size of the real type
  // are used.
  if (skin != nullptr) DeleteTagged(reinterpret_cast<D3D11SkinBoneBuffer*>(skin), kMemoryTagDeviceObject);
}

void D3D11RenderDevice::UpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) {
  if (skin != nullptr) reinterpret_cast<D3D11SkinBoneBuffer*>(skin)->Upload(matrices, count);
}

// Returns quietly when skinning or one of the buffers is missing, leaving the destination
// untouched. The vertex channels are worked out from the stride alone, so the stride must describe
// the real vertex format.
void D3D11RenderDevice::SkinMesh(DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin,
                                 DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride,
                                 bool flag) {
  if (skinning == nullptr || skin == nullptr || source == nullptr || destination == nullptr || weights == nullptr) {
    return;
  }
  const uint32_t channels = SkinChannelsOfStride(stride);
  skinning->SkinMesh(AsD3D11Buffer(source)->GetNative(), static_cast<uint32_t>(stride),
                     AsD3D11Buffer(weights)->GetNative(), *reinterpret_cast<D3D11SkinBoneBuffer*>(skin),
                     AsD3D11Buffer(destination)->GetNative(), vertexCount, boneCount, channels, flag);
  // The pass bound its own layout, streams and topology; shaders stay its own until restored.
  currentInputLayout = nullptr;
  // Clearing the remembered layout and topology keeps them from being taken as still bound after
  // the pass replaced them.
  currentTopology = 0;
  // The remembered shaders are brought in line with the set the pass left bound: a vertex and a
  // geometry shader, and nothing in the other stages.
  if (const D3D11SkinningShaderSet* set = skinning->BoundSet()) {
    boundShaders[1] = set->vertex;
    boundShaders[3] = set->geometry;
    boundShaders[2] = boundShaders[4] = boundShaders[5] = nullptr;
  }
}

void* D3D11RenderDevice::GetNativeDevice() { return GetD3D11Device(); }

// Gives null for an id without a texture record. The pointer is the record's own, with no
// reference added here.
void* D3D11RenderDevice::GetNativeTexture(TextureId texture) {
  const D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
  return record != nullptr ? record->texture : nullptr;
}

void* D3D11RenderDevice::GetNativeSurfaceResource(RenderSurface* surface) {
  return PluginGetRenderSurfaceResource(surface);
}

void* D3D11RenderDevice::GetNativeSurfaceView(RenderSurface* surface) {
  if (surface == nullptr) return nullptr;
  if (surface->color != 0) return static_cast<D3D11ColorSurface*>(surface)->shaderView;
  return static_cast<D3D11DepthSurface*>(surface)->shaderView;
}

// Layouts come from sharedMaps, the same maps that hold the programs' input signatures. A missing
// description gives null.
void* D3D11RenderDevice::CreateVertexLayout(const VertexLayoutDesc* desc) {
  return desc != nullptr ? sharedMaps.GetOrCreate(*desc) : nullptr;
}

DeviceBuffer* D3D11RenderDevice::CreateIndexBuffer() {
  auto* buffer = NewTagged<D3D11IndexBuffer>(kMemoryTagDeviceObject);
  // Linked buffers are on the device's resource list; DeleteBuffer takes them off again, so the
  // two calls have to stay paired.
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

DeviceBuffer* D3D11RenderDevice::CreateVertexBuffer() {
  auto* buffer = NewTagged<D3D11VertexBuffer>(kMemoryTagDeviceObject);
  if (buffer != nullptr) LinkResource(buffer);
  return buffer;
}

DynamicVertexBuffer* D3D11RenderDevice::CreateDynamicVertexBuffer() {
  // One ring of 1 MiB for vertices and one for indices; chunks are written without overwriting
  // what the frame has drawn from already.
  constexpr int32_t kRingBytes = 1 << 20;
  DynamicVertexBuffer* buffer = NewDeviceDynamicVertexBuffer(this, kDynamicBufferRing, kRingBytes, kRingBytes);
  if (buffer == nullptr) ENGINE_REPORT(kReportMemoryError, "Direct3D 11: out of memory for the dynamic vertex buffer");
  return buffer;
}

void D3D11RenderDevice::UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data,
                                     int32_t) {
  if (buffer == nullptr) return;
  // The device's statistics are handed along so that the buffer itself can count the upload;
  // MapBuffer does the same.
  AsD3D11Buffer(buffer)->Update(usage, hint, size, data, &currentStatistics);
}

void* D3D11RenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  return buffer != nullptr ? AsD3D11Buffer(buffer)->Map(offset, size, &currentStatistics) : nullptr;
}

void D3D11RenderDevice::UnmapBuffer(DeviceBuffer* buffer, int32_t) {
  if (buffer != nullptr) AsD3D11Buffer(buffer)->Unmap();
}

// The buffer is unlinked before it is deleted, since the resource list would otherwise keep a
// pointer to freed memory.
void D3D11RenderDevice::DeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  UnlinkResource(buffer);
  DeleteTagged(AsD3D11Buffer(buffer), kMemoryTagDeviceObject);
}

// A surface record must be at least this large for the casts to D3D11ColorSurface and
// D3D11DepthSurface to hold.
int32_t D3D11RenderDevice::GetRenderSurfaceRecordSize(bool color) {
  return static_cast<int32_t>(color ? sizeof(D3D11ColorSurface) : sizeof(D3D11DepthSurface));
}

// For a colour surface the create argument is the format. It is stored first because
// CreateColorSurfaceObjects gets the record and no separate format. A depth surface is refused.
bool D3D11RenderDevice::CreateColorSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (surface == nullptr || surface->color == 0) return false;
  auto* color = static_cast<D3D11ColorSurface*>(surface);
  color->format = createArgument;
  return CreateColorSurfaceObjects(*color, resources);
}

// Here the create argument is the depth kind, not a format. Whether the depth can be sampled is
// read from the surface's flags.
bool D3D11RenderDevice::CreateDepthSurfaceResource(RenderSurface* surface, int32_t createArgument) {
  if (surface == nullptr || surface->color != 0) return false;
  auto* depth = static_cast<D3D11DepthSurface*>(surface);
  depth->depthKind = createArgument;
  return CreateDepthSurfaceObjects(*depth, resources, true, (surface->flags & kD3D11SurfaceSampledDepth) != 0);
}

void D3D11RenderDevice::ReleaseRenderSurfaceResource(RenderSurface* surface) {
  if (surface != nullptr) ReleaseSurfaceObjects(*surface, resources);
}

void D3D11RenderDevice::ApplyRenderTargets(const RenderTargetSetup* setup) {
  if (setup == nullptr) return;
  RenderSurface* colors[kMaxColorSurfaces];
  // The count is clamped so that the local array cannot overflow: a negative count becomes 0 and a
  // larger one kMaxColorSurfaces. Entries beyond the count stay uninitialised, so only the count
  // may be used to walk the array.
  const int32_t count = setup->colorCount < 0                   ? 0
                        : setup->colorCount > kMaxColorSurfaces ? kMaxColorSurfaces
                                                                : setup->colorCount;
  for (int32_t i = 0; i < count; ++i) colors[i] = setup->color[i];
  const bool backBuffer = count > 0 && colors[0] == backBufferColor;
  // A target change is counted only when the bind returns true and the first colour is not the
  // back buffer.
  if (D3D11BindRenderTargets(count, colors, setup->depth, setup->mipLevel, setup->cubeFace, setup->depthSlice,
                             resources, false, srgbWrite_) &&
      !backBuffer) {
    ++currentStatistics.renderTargetChanges;
  }
  // A new target may have replaced the eye viewports.
  if (stereoMode != 0) ApplyStereoMode(stereoMode);
}

RenderSurface** D3D11RenderDevice::GetActiveColorSurface(RenderSurface** out, int32_t index) {
  if (out != nullptr) *out = GetBoundColorSurface(index);
  return out;
}

RenderSurface** D3D11RenderDevice::GetActiveDepthSurface(RenderSurface** out) {
  if (out != nullptr) *out = GetBoundDepthSurface();
  return out;
}

int32_t D3D11RenderDevice::GetActiveColorSurfaceCount() { return GetBoundColorCount(); }

void D3D11RenderDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) {
  SetActiveBackBufferSurfaces(color, depth);
}

// A null target is passed on as texture id 0.
void D3D11RenderDevice::SetRandomWriteTexture(int32_t index, RenderSurface* target) {
  SetTextureUAVSlot(index, target != nullptr ? target->textureId : 0);
}

void D3D11RenderDevice::SetRandomWriteBuffer(int32_t index, int32_t computeBufferId) {
  SetBufferUAVSlot(index, computeBufferId);
}

void D3D11RenderDevice::ClearRandomWriteTargets() { ClearUAVSlots(resources, srgbWrite_); }

bool D3D11RenderDevice::HasRandomWriteTargets() { return HasUAVSlots(); }

void D3D11RenderDevice::UploadTexture2D(TextureId texture, int32_t, const void* data, int32_t dataSize, int32_t width,
                                        int32_t height, int32_t format, int32_t mipCount, uint32_t, int32_t usageMode,
                                        int32_t colorSpace) {
  // The texture is taken off its bindings before its content is replaced; the other upload
  // functions keep the same order. A mip count below 1 is raised to 1, so a caller may pass 0 for
  // a texture with one level.
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UploadTexture2D(texture, data, dataSize, width, height, format, mipCount < 1 ? 1 : mipCount, usageMode,
                       colorSpace);
}

void D3D11RenderDevice::UpdateTextureRegion(TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t format, const void* data, int32_t dataSize,
                                            int32_t) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UpdateTextureRegion(texture, mip, data, dataSize, x, y, width, height, format);
}

void D3D11RenderDevice::UploadTextureCube(TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize,
                                          int32_t size, int32_t format, int32_t mipCount, uint32_t,
                                          int32_t colorSpace) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UploadTextureCube(texture, data, faceDataSize, dataSize, size, format, mipCount < 1 ? 1 : mipCount, 0,
                         colorSpace);
}

void D3D11RenderDevice::UploadTexture3D(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                        int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount < 1 ? 1 : mipCount);
}

TileSize D3D11RenderDevice::CreateSparseTexture(TextureId texture, int32_t width, int32_t height, int32_t format,
                                                int32_t mipCount, int32_t colorSpace) {
  return tiledTextures.Create(texture, width, height, format, mipCount, colorSpace);
}

void D3D11RenderDevice::UpdateSparseTextureTile(TextureId texture, int32_t x, int32_t y, int32_t mip,
                                                const void* pixels, int32_t dataSize, int32_t rowPitch) {
  tiledTextures.Update(texture, x, y, mip, pixels, dataSize, rowPitch);
}

void D3D11RenderDevice::DeleteTexture(TextureId texture) {
  // Tiled textures have extra state in tiledTextures. It is removed first because it needs the
  // native texture from the record, which has to be read before D3D11DeleteTexture runs.
  if (tiledTextures.Find(texture) != nullptr) {
    const D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
    tiledTextures.Remove(texture, record != nullptr ? record->texture : nullptr);
  }
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  // Both unbind steps come before the deletion, so that no stage still refers to the texture when
  // it goes.
  UnbindTextureFromStages(resources, texture);
  D3D11DeleteTexture(resources, texture);
}

void D3D11RenderDevice::UploadTexture2DArray(TextureId texture, const void* data, int32_t sliceDataSize, int32_t width,
                                             int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount,
                                             uint32_t, int32_t colorSpace) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UploadTexture2DArray(texture, data, sliceDataSize, width, height, sliceCount, format,
                            mipCount < 1 ? 1 : mipCount, 0, colorSpace);
}

void D3D11RenderDevice::UploadTextureCubeArray(TextureId texture, const void* data, int32_t faceDataSize, int32_t size,
                                               int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t,
                                               int32_t colorSpace) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  D3D11UploadTextureCubeArray(texture, data, faceDataSize, size, cubeCount, format, mipCount < 1 ? 1 : mipCount, 0,
                              colorSpace);
}

void D3D11RenderDevice::SetTextureParameters(TextureId texture, int32_t, int32_t filter, int32_t wrapU, int32_t,
                                             int32_t, int32_t anisotropy, float mipBias, int32_t comparison) {
  UnbindTextureEverywhere(static_cast<int32_t>(texture));
  // The sign of comparison becomes two flags: 1 gives true and false, -1 gives false and true, and
  // 0 gives false for both. Of the wrap modes, only wrapU is passed on.
  D3D11SetTextureSampling(texture, mipBias, filter, anisotropy, wrapU, comparison > 0, comparison < 0);
}

// Loads the API first, as the format table and the capabilities are filled from it, and both are
// ready before the constructor runs. Null means that the API, the memory or one of the
// constructor's parts was not available.
RenderDevice* CreateD3D11Device() {
  if (!LoadDirect3D11()) return nullptr;
  FillD3D11TextureFormatTable();
  FillD3D11Capabilities(*GetGraphicsCapabilities());
  void* memory = AllocateAligned(sizeof(D3D11RenderDevice), kMemoryTagDeviceObject, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* device = new (memory) D3D11RenderDevice();
  // Deleting the unfinished device also runs its destructor, which releases the Direct3D objects
  // loaded above.
  if (!device->IsConstructed()) {
    DeleteTagged(device, kMemoryTagDeviceObject);
    return nullptr;
  }
  return device;
}

// Null until a device has been fully constructed, and again as soon as its destructor has begun.
// The caller does not own the result.
D3D11RenderDevice* GetLiveD3D11Device() { return g_programDevice; }
