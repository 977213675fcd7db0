// The device's side of Direct3D 9 programs: binding the programs of the stages (a shader is set only
// when it changes), their values into the register shadows, the built-in matrices, and the upload of
// the queued registers before a draw.
#include <cstring>

#include "foundation/math/matrix44.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// A program filed under the slot of another stage counts as none. The stage test has to come
// before the cast, because static_cast checks nothing and the callers go on to use the result as a
// program of that stage.
D3D9GpuProgram* ProgramOfStage(GpuProgramBindings* program, int32_t stage) {
  if (program == nullptr || program->stage != stage) return nullptr;
  return static_cast<D3D9GpuProgram*>(program);
}

// Built-in matrix entries: model-view-projection, model-view, model, inverse model, model-view as
// stored, inverse model-view as stored.
constexpr int kBuiltinEntries = 6;

// A negative location means the entry is not wanted. Row counts outside 1 to 4 become 4, since the
// matrix fills four registers at most: an entry with 3 rows sends 12 of the 16 floats.
void WriteBuiltin(ConstantShadow& shadow, const BuiltinMatrixBinding& entry, const Matrix44& rows) {
  if (entry.location < 0) return;
  const int32_t count = entry.rows >= 1 && entry.rows <= 4 ? entry.rows : 4;
  // rows holds the registers in memory order: four floats per register.
  SetShadowConstants(shadow, entry.location, rows.m, count);
}

}  // namespace

// Works in two passes: the first sets the shaders and picks the built-in matrix tables, the second
// records each stage's program and parameter set and writes its value block into the register
// shadow. Sets are kept by pointer, so they must stay alive while SetShaderValues and
// ApplyPendingState can still use them. Null programs unbind every stage.
void D3D9RenderDevice::ApplyGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                        const uint8_t* const* valueBlocks) {
  IDirect3DDevice9* device = GetD3D9Device();
  GpuProgramBindings* const none[kProgramStages] = {};
  GpuProgramBindings* const* given = programs != nullptr ? programs : none;
  const struct {
    int32_t stage;
    IUnknown** bound;
    const BuiltinMatrixBindings** table;
  } shaderStages[] = {{kProgramStageVertex, &boundVertexShader, &vertexBuiltinMatrices},
                      {kProgramStageFragment, &boundPixelShader, &fragmentBuiltinMatrices}};
  for (const auto& entry : shaderStages) {
    D3D9GpuProgram* program = ProgramOfStage(given[entry.stage], entry.stage);
    IUnknown* shader = program != nullptr ? program->NativeShader() : nullptr;
    if (program != nullptr && shader != nullptr) {
      // The parameter set can change while the shader stays the same, so the table is chosen
      // before the check below that skips an unchanged shader.
      const GpuProgramParameters* set = parameters != nullptr ? parameters[entry.stage] : nullptr;
      *entry.table = set != nullptr ? &set->GetBuiltinMatrixBindings() : &noBuiltinMatrices;
    } else {
      *entry.table = &noBuiltinMatrices;
    }
    if (shader == *entry.bound) continue;
    if (device != nullptr) {
      if (entry.stage == kProgramStageVertex) {
        device->SetVertexShader(shader != nullptr ? static_cast<D3D9VertexProgram*>(program)->shader : nullptr);
      } else {
        device->SetPixelShader(shader != nullptr ? static_cast<D3D9FragmentProgram*>(program)->shader : nullptr);
      }
    }
    *entry.bound = shader;
  }
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    GpuProgramBindings* program = given[stage];
    stagePrograms[stage] = program;
    stageParameters[stage] = program != nullptr && parameters != nullptr ? parameters[stage] : nullptr;
    D3D9GpuProgram* shaderProgram = ProgramOfStage(program, stage);
    const uint8_t* stream = valueBlocks != nullptr ? valueBlocks[stage] : nullptr;
    if (shaderProgram == nullptr || stageParameters[stage] == nullptr || stream == nullptr) continue;
    const GpuProgramParameters& set = *stageParameters[stage];
    // The value block arrives without a length, so its size is measured against the parameter set
    // first.
    shaderProgram->ApplyParameterValues(*this, stage == kProgramStageVertex ? vertexShadow : pixelShadow, set, stream,
                                        MeasureProgramValueStream(set, stream));
  }
}

// Fills the shadows only; ApplyPendingState sends the registers. It works on the programs and sets
// that ApplyGpuPrograms recorded last, and passes over a stage that lacks either.
void D3D9RenderDevice::SetShaderValues(const ShaderValueSheet* values) {
  if (values == nullptr) return;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    D3D9GpuProgram* program = ProgramOfStage(stagePrograms[stage], stage);
    const GpuProgramParameters* set = stageParameters[stage];
    if (program == nullptr || set == nullptr) continue;
    // The stages share this buffer, so it is emptied to keep the previous stage's values out.
    valueStream.Clear();
    if (!WriteProgramValueStream(set, values, valueStream) || valueStream.size == 0) continue;
    program->ApplyParameterValues(*this, stage == kProgramStageVertex ? vertexShadow : pixelShadow, *set,
                                  valueStream.data, valueStream.size);
  }
}

// Answers from the bound shaders, not the recorded programs, so a program without a native shader
// gives false.
bool D3D9RenderDevice::HasProgramForStage(int32_t stage) {
  if (stage == kProgramStageVertex) return boundVertexShader != nullptr;
  if (stage == kProgramStageFragment) return boundPixelShader != nullptr;
  return false;
}

void D3D9RenderDevice::DestroyGpuProgram(GpuProgramBindings* program) {
  if (program == nullptr) return;
  for (int32_t stage = 0; stage < kProgramStages; ++stage) {
    if (stagePrograms[stage] != program) continue;
    // ApplyPendingState follows these pointers without a null check, so they move to the empty
    // table instead of being cleared.
    if (stage == kProgramStageVertex) vertexBuiltinMatrices = &noBuiltinMatrices;
    if (stage == kProgramStageFragment) fragmentBuiltinMatrices = &noBuiltinMatrices;
    stagePrograms[stage] = nullptr;
    stageParameters[stage] = nullptr;
  }
  // A bound shader is unbound first: the address of a destroyed shader may come back with a new one,
  // which the bound-shader check would then take for bound.
  auto* d3d9 = static_cast<D3D9GpuProgram*>(program);
  IUnknown* shader = d3d9->NativeShader();
  IDirect3DDevice9* device = GetD3D9Device();
  if (shader != nullptr && shader == boundVertexShader) {
    if (device != nullptr) device->SetVertexShader(nullptr);
    boundVertexShader = nullptr;
  }
  if (shader != nullptr && shader == boundPixelShader) {
    if (device != nullptr) device->SetPixelShader(nullptr);
    boundPixelShader = nullptr;
  }
  DestroyD3D9GpuProgram(program);
}

void D3D9RenderDevice::ApplyPendingState() {
  // The product of view and world is kept between draws and rebuilt only after one of the two
  // changed. It must be current before the loop, where four of the six entries are derived from
  // it.
  if ((transformDirty & (kTransformWorldDirty | kTransformViewDirty)) != 0) {
    MultiplyMatrices44(builtins.matrices[kBuiltinMatrixView], worldMatrix, worldViewMatrix);
    transformDirty &= ~(kTransformWorldDirty | kTransformViewDirty);
  }
  const BuiltinMatrixBindings& vertex = *vertexBuiltinMatrices;
  const BuiltinMatrixBindings& fragment = *fragmentBuiltinMatrices;
  for (int e = 0; e < kBuiltinEntries; ++e) {
    const bool inVertex = vertex.entries[e].location >= 0, inFragment = fragment.entries[e].location >= 0;
    if (!inVertex && !inFragment) continue;
    Matrix44 value;
    switch (e) {
      // WriteBuiltin sends the floats in memory order, so the transpose decides what a register
      // holds: with it the first register gets elements 0, 4, 8 and 12 of the stored matrix,
      // without it 0 to 3. Entries 4 and 5 skip it on purpose, being the "as stored" ones.
      case 0:
        MultiplyMatrices44(builtins.matrices[kBuiltinMatrixDeviceProjection], worldViewMatrix, value);
        value.Transpose();
        break;
      case 1:
        value = worldViewMatrix;
        value.Transpose();
        break;
      case 2:
        value = worldMatrix;
        value.Transpose();
        break;
      case 3:
        // A matrix that cannot be inverted, such as one with a zero scale, gives the identity.
        if (!InvertAffineMatrix(worldMatrix, value)) value.SetIdentity();
        value.Transpose();
        break;
      case 4:
        value = worldViewMatrix;
        break;
      default:
        if (!InvertMatrixFull(worldViewMatrix, value)) value.SetIdentity();
        break;
    }
    if (inVertex) WriteBuiltin(vertexShadow, vertex.entries[e], value);
    if (inFragment) WriteBuiltin(pixelShadow, fragment.entries[e], value);
  }
  IDirect3DDevice9* device = GetD3D9Device();
  // The upload comes last so that the matrices written above reach the device for the same draw.
  UploadShadow(vertexShadow, device);
  UploadShadow(pixelShadow, device);
}
