// The OpenGL device's program binding and draws: the bound GLSL program with its values, the
// per-draw built-in matrices uploaded only when the transforms they derive from changed, and the
// mesh and procedural draws with the statistics they count.
#include <algorithm>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_geometry_buffer.h"
#include "graphics/gl/gl_program_values.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/gl_skinning.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/glsl_program_texts.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Which transform changes each built-in matrix depends on (world 1, view 2, projection 4).
constexpr uint32_t kBuiltinMatrixDirtyMask[kGLSLBuiltinMatrixCount] = {7, 3, 1, 1, 3, 3};

// Matrices are stored with element (row, column) at m[column * 4 + row], so for example out.m[1]
// comes from m.m[4].
Matrix44 Transposed(const Matrix44& m) {
  Matrix44 out;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) out.m[column * 4 + row] = m.m[row * 4 + column];
  }
  return out;
}

// A matrix that can't be inverted, such as a world matrix with a zero scale, gives the identity,
// so the upload always has defined values.
Matrix44 Inverted(const Matrix44& m) {
  Matrix44 out;
  if (!InvertMatrixFull(m, out)) out.SetIdentity();
  return out;
}

// The primitives of n elements of a topology.
uint32_t PrimitiveCount(int32_t topology, uint32_t n) {
  // A quad counts as two triangles: 10 elements hold 2 whole quads, so 4 primitives. The strip
  // cases test n first because the unsigned subtraction would otherwise wrap to a huge count.
  switch (topology) {
    case kTopologyTriangles: return n / 3;
    case kTopologyTriangleStrip: return n >= 2 ? n - 2 : 0;
    case kTopologyQuads: return n / 4 * 2;
    case kTopologyLines: return n / 2;
    case kTopologyLineStrip: return n >= 1 ? n - 1 : 0;
    case kTopologyPoints: return n;
    default: return 0;
  }
}

// The cast is unchecked, so the buffer must be one of this device's GLGeometryBuffer objects. A
// null buffer, or one without a pooled buffer behind it, is skipped.
void MarkBufferUsed(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  if (GLPooledBuffer* pooled = static_cast<GLGeometryBuffer*>(buffer)->GetGLBuffer()) pooled->MarkUsed();
}

// The parameters a GLSL program's values are read with: the given ones, else the program's own.
GpuProgramParameters* ParametersFor(GpuProgramBindings* program, GpuProgramParameters* const* parameters) {
  // Only element 0 is read, so a caller that wants another slot passes the array advanced to it.
  // The program's own set is used only after programKind confirms that the cast is valid.
  GpuProgramParameters* set = parameters != nullptr ? parameters[0] : nullptr;
  auto* glsl = static_cast<GLSLGpuProgram*>(program);
  if (glsl != nullptr && glsl->programKind == kGLSLProgramKind && set == nullptr) set = glsl->GetParameters();
  return set;
}

}  // namespace

// A null program, one of another kind or one without a GL program name unbinds both the program
// and its parameters; BeforeDraw then uploads no matrices. With a value stream the binding goes
// through ApplyProgramValues, otherwise SetDeviceProgram binds the program alone.
void OpenGLRenderDevice::BindGpuProgram(GpuProgramBindings* program, GpuProgramParameters* parameters,
                                        const uint8_t* stream, size_t streamSize) {
  auto* glsl = static_cast<GLSLGpuProgram*>(program);
  if (glsl == nullptr || glsl->programKind != kGLSLProgramKind || glsl->glProgram == 0) {
    currentProgram_ = nullptr;
    currentParameters_ = nullptr;
    return;
  }
  currentProgram_ = glsl;
  currentParameters_ = parameters != nullptr ? parameters : glsl->GetParameters();
  if (stream != nullptr && streamSize != 0 && currentParameters_ != nullptr) {
    ApplyProgramValues(*this, *glsl, *currentParameters_, stream, streamSize);
  } else {
    SetDeviceProgram(api, glsl->glProgram, glsl->UsesPatches(), glsl->patchVertexCount);
  }
}

void OpenGLRenderDevice::SetGpuPrograms(GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters,
                                        uint32_t) {
  GpuProgramBindings* program = programs != nullptr ? programs[0] : nullptr;
  GpuProgramParameters* set = ParametersFor(program, parameters);
  auto* glsl = static_cast<GLSLGpuProgram*>(program);
  // The stream is a member that is cleared and refilled on each call. BindGpuProgram reads it
  // before this method returns, so nothing may rely on its contents after the next call.
  valueStream_.tag = kMemoryTagDeviceArray;
  valueStream_.Clear();
  const bool written = glsl != nullptr && set != nullptr && WriteProgramValueStream(set, currentValues_, valueStream_);
  BindGpuProgram(program, set, written ? valueStream_.data : nullptr, written ? valueStream_.size : 0);
}

void OpenGLRenderDevice::ApplyGpuPrograms(GpuProgramBindings* const* programs,
                                          GpuProgramParameters* const* parameters, const uint8_t* const* valueBlocks) {
  // A pass's combined GLSL program comes in slot 0 or, as stored shaders carry it, in the vertex slot.
  const int32_t slot = programs != nullptr && programs[0] == nullptr && programs[1] != nullptr ? 1 : 0;
  GpuProgramBindings* program = programs != nullptr ? programs[slot] : nullptr;
  // The parameter array is advanced by the same slot as the program, so that ParametersFor, which
  // reads element 0, picks the matching set.
  GpuProgramParameters* set = ParametersFor(program, parameters != nullptr ? parameters + slot : nullptr);
  const uint8_t* stream = valueBlocks != nullptr ? valueBlocks[slot] : nullptr;
  // Value blocks arrive without a length, so the size is worked out from the parameter set that
  // describes them. Without a set the size is 0 and the program is bound without applying values.
  const size_t size = stream != nullptr && set != nullptr ? MeasureProgramValueStream(*set, stream) : 0;
  BindGpuProgram(program, set, stream, size);
}

bool OpenGLRenderDevice::HasProgramForStage(int32_t stage) {
  if (currentProgram_ == nullptr) return false;
  // One linked program covers every stage it has; a bound one always has vertex and fragment.
  switch (stage) {
    case kProgramStageVertex:
    case kProgramStageFragment: return true;
    case kProgramStageGeometry: return currentProgram_->hasGeometryStage != 0;
    case kProgramStageHull: return currentProgram_->hasHullStage != 0;
    case kProgramStageDomain: return currentProgram_->hasDomainStage != 0;
    default: return false;
  }
}

void OpenGLRenderDevice::SetWorldMatrix(const Matrix44& matrix) {
  RenderDevice::SetWorldMatrix(matrix);
  // The world bit is in every built-in matrix mask except none: masks 7, 3 and 1 all contain it,
  // so a new world matrix refreshes all six entries the program uses.
  stateCache.dirtyBits |= 1;
}
void OpenGLRenderDevice::SetViewMatrix(const Matrix44& matrix) {
  RenderDevice::SetViewMatrix(matrix);
  // Marks world as well as view. With 2 alone, the two entries whose mask is 1 would be skipped,
  // since 2 & 1 is 0.
  stateCache.dirtyBits |= 3;
}
void OpenGLRenderDevice::SetProjectionMatrix(const Matrix44& matrix) {
  RenderDevice::SetProjectionMatrix(matrix);
  // Only entry 0 has bit 4 in its mask (7), so a projection change alone uploads just the combined
  // matrix.
  stateCache.dirtyBits |= 4;
}

void OpenGLRenderDevice::BeforeDraw() {
  // 1
  CommitTargets();
  // 2
  const Matrix44& modelView = *GetWorldViewMatrix();
  // 3
  const uint32_t dirty = stateCache.dirtyBits & 7u;
  if (currentProgram_ != nullptr && dirty != 0) {
    UniformBlockStaging& staging = stateCache.uniformStaging;
    for (int32_t entry = 0; entry < kGLSLBuiltinMatrixCount; ++entry) {
      const GLSLBuiltinMatrix& target = currentProgram_->builtinMatrices[entry];
      // A negative location means there is nowhere to write this matrix in the bound program, so
      // it isn't computed either.
      if (target.location < 0 || (dirty & kBuiltinMatrixDirtyMask[entry]) == 0) continue;
      Matrix44 value;
      switch (entry) {
        case 0: MultiplyMatrices44(builtins.matrices[kBuiltinMatrixDeviceProjection], modelView, value); break;
        case 1: value = modelView; break;
        case 2: value = worldMatrix; break;
        case 3: value = Inverted(worldMatrix); break;
        case 4: value = Transposed(modelView); break;
        default: value = Transposed(Inverted(modelView)); break;
      }
      // Block index 0 marks a plain uniform, written straight to the program. Other values are
      // one-based, hence the subtraction below, and location then serves as the position inside
      // the block's staging memory.
      if (target.blockIndex == 0) {
        // Both forms send the same 16 floats: as four vec4 elements or as one mat4. No transpose
        // is requested because the storage is already column by column.
        if (target.vectorArray != 0) {
          api.glUniform4fv(target.location, 4, value.m);
        } else {
          api.glUniformMatrix4fv(target.location, 1, GL_FALSE, value.m);
        }
      } else {
        const int32_t handle = staging.Find(static_cast<uint16_t>(target.blockKey), target.blockIndex - 1,
                                            static_cast<uint32_t>(target.blockSize));
        staging.SetValue(handle, static_cast<uint32_t>(target.location), value.m, sizeof(value.m));
      }
    }
  }
  // 4: a program bound later marks them all again.
  stateCache.dirtyBits &= ~7u;
  // Runs after the loop so that matrices just staged in uniform blocks reach their buffers before
  // the draw reads them.
  stateCache.uniformStaging.Upload();
  // 5
  if (HasComputeShaders()) BindRandomWriteTargets(0, nullptr);
}

void OpenGLRenderDevice::DrawBuffers(DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount,
                                     const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout,
                                     uint32_t channelMask) {
  // Null streams are accepted when the stream count is zero, for draws that fetch no vertex
  // buffers.
  if (ranges == nullptr || rangeCount <= 0 || (streams == nullptr && streamCount > 0)) return;
  // No declaration: the fixed layout of immediate vertices.
  const VertexLayoutKey& key =
      layout != nullptr ? reinterpret_cast<const GLVertexDeclaration*>(layout)->layout : ImmediateVertexLayoutKey();
  const bool baseVertex = api.GetGLCapabilitiesRecord().glHasBaseVertex != 0;
  const bool pointSizeFromProgram = api.GetGLCapabilitiesRecord().glEnableProgramPointSizeForPoints != 0;
  // 1
  int32_t maxVertices = 0;
  // The attributes may be set up once for all ranges, so the largest vertex count among them is
  // passed.
  for (int32_t i = 0; i < rangeCount; ++i) maxVertices = std::max(maxVertices, ranges[i].vertexCount);
  const uint32_t defaultVertices = static_cast<uint32_t>(std::max(maxVertices, 0));
  // 2
  if (baseVertex) SetUpVertexAttributes(*this, channelMask, key, streams, 0, streamCount, defaultVertices);
  // 3
  BeforeDraw();
  const GLuint indexName = indexBuffer != nullptr ? GetBufferNativeHandle(indexBuffer) : 0;
  // With base vertex support the attributes are already set up for base 0. Without it, -1 makes a
  // first range at base 0 still set them up.
  int32_t attributesFor = baseVertex ? 0 : -1;
  for (int32_t i = 0; i < rangeCount; ++i) {
    const DrawRange& range = ranges[i];
    // 4
    int32_t drawBaseVertex = range.baseVertex;
    if (!baseVertex) {
      // Without base vertex support the offset goes into the attribute setup instead, repeated
      // only when it changes: ranges at bases 0, 0 and 100 set up twice. The draw itself then gets
      // base 0, or the offset would apply twice.
      if (range.baseVertex != attributesFor) {
        SetUpVertexAttributes(*this, channelMask, key, streams, range.baseVertex, streamCount, defaultVertices);
        attributesFor = range.baseVertex;
      }
      drawBaseVertex = 0;
    }
    // Reported once per device, not per draw, and the draw still goes ahead. A negative input
    // topology turns the check off.
    if (currentProgram_ != nullptr && currentProgram_->geometryInputTopology >= 0 &&
        currentProgram_->geometryInputTopology != range.topology && !reportedTopologyMismatch_) {
      reportedTopologyMismatch_ = true;
      ENGINE_ERROR("A draw of topology %d goes to a program whose geometry stage takes topology %d", range.topology,
                   currentProgram_->geometryInputTopology);
    }
    const bool programPointSize = range.topology == kTopologyPoints && pointSizeFromProgram;
    // Enabled just around a point draw and disabled again below, so the capability doesn't carry
    // over into later draws.
    if (programPointSize) api.EnableCapability(kGLProgramPointSize);
    if (indexBuffer != nullptr) {
      api.BindIndexBuffer(indexName);
      api.DrawElements(range.topology, static_cast<uintptr_t>(range.firstIndexByte), range.indexCount, drawBaseVertex,
                       range.instanceCount);
    } else {
      api.DrawArrays(range.topology, range.firstVertex, range.vertexCount, range.instanceCount);
    }
    if (programPointSize) api.DisableCapability(kGLProgramPointSize);
    // 5
    const uint32_t instances = static_cast<uint32_t>(std::max(range.instanceCount, 1));
    const int32_t elements = indexBuffer != nullptr ? range.indexCount : range.vertexCount;
    currentStatistics.primitives += instances * PrimitiveCount(range.topology, static_cast<uint32_t>(std::max(elements, 0)));
    currentStatistics.vertices += instances * static_cast<uint32_t>(std::max(range.vertexCount, 0));
    ++currentStatistics.drawCalls;
    // Each range counts as a draw call, but the whole call is a single batch: three ranges add 3
    // draw calls and 1 batch.
    if (i == 0) ++currentStatistics.batches;
  }
  // 6
  MarkBufferUsed(indexBuffer);
  // Buffers are marked once after all the ranges are issued, including the staging buffers that
  // hold this draw's uniform blocks.
  for (int32_t s = 0; s < streamCount; ++s) MarkBufferUsed(streams[s].buffer);
  stateCache.uniformStaging.MarkUsed();
}

// Sets up no vertex attributes from streams; BeforeDraw still commits the targets and uploads
// changed matrices and staged blocks first.
void OpenGLRenderDevice::DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
  BeforeDraw();
  api.DrawArrays(topology, 0, vertexCount, instanceCount);
}

void OpenGLRenderDevice::DrawIndexedProcedural(int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount,
                                               int32_t instanceCount, int32_t firstIndex) {
  // Returns before BeforeDraw, so the transform dirty bits stay set for the next real draw.
  if (indexBuffer == nullptr) return;
  BeforeDraw();
  // The first index is given in elements and turned into a byte offset below: first index 6 starts
  // at byte 12. The base vertex is 0, so indices are used as stored.
  api.BindIndexBuffer(GetBufferNativeHandle(indexBuffer));
  // 16-bit indices.
  api.DrawElements(topology, static_cast<uintptr_t>(firstIndex) * 2, indexCount, 0, instanceCount);
}
