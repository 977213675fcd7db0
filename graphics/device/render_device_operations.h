// The operations of the RenderDevice interface, written once, in interface order. Every place that
// needs one entry per operation (the virtual interface with its default bodies, the null device, the
// name table, and the recording device's forwarding, command ids and replay) expands this list, so
// the interface order, the argument shapes and the overrides cannot drift apart.
//
// X(kind, result, name, (parameters), (arguments), base, null):
//   kind   Q answers from state, S changes render state, C creates a resource, R releases one,
//          D does GPU work, F frame boundary, T threading or direct access
//   base   Default: the base does nothing and answers zero, false or null (generated);
//          Body: the base has a body of its own (render_device.cpp)
//   null   Inherit: the null device keeps the base behaviour; Own: it has a body of its own
//          (null_render_device.cpp)
// The destructor comes before them all and is not part of the list. Operations named Reserved... are
// slots of the fixed order that no device here needs; their shapes are kept for the command stream.
#pragma once

// clang-format off
#define ENGINE_RENDER_DEVICE_OPERATIONS(X) \
  /* lifetime, state reset and direct access */ \
  X(S, void, InvalidateState, (), (), Default, Inherit) \
  X(T, void, BeginDirectAccess, (), (), Default, Inherit) \
  X(T, void, EndDirectAccess, (), (), Default, Inherit) \
  X(D, void, IssuePluginEvent, (int32_t eventId), (eventId), Default, Inherit) \
  X(T, void, InvokeWithDirectAccess, (DirectAccessFunction function, void* data), (function, data), Body, Inherit) \
  X(S, void, SetMaxQueuedFrames, (int32_t frames), (frames), Body, Inherit) \
  X(D, void, Clear, (uint32_t flags, const float* color, float depth, int32_t stencil), (flags, color, depth, stencil), Default, Inherit) \
  X(S, void, SetInvertProjectionMatrix, (bool invert), (invert), Body, Inherit) \
  X(S, void, RefreshState, (), (), Body, Inherit) \
  /* render-state objects and flags */ \
  X(C, const BlendState*, CreateBlendState, (const BlendStateDesc* desc), (desc), Default, Own) \
  X(C, const DepthState*, CreateDepthState, (const DepthStateDesc* desc), (desc), Default, Own) \
  X(C, const StencilState*, CreateStencilState, (const StencilStateDesc* desc), (desc), Default, Own) \
  X(C, const RasterState*, CreateRasterState, (const RasterStateDesc* desc), (desc), Default, Own) \
  X(S, void, SetBlendState, (const BlendState* state), (state), Default, Inherit) \
  X(S, void, SetRasterState, (const RasterState* state), (state), Default, Inherit) \
  X(S, void, SetDepthState, (const DepthState* state), (state), Default, Inherit) \
  X(S, void, SetStencilState, (const StencilState* state, int32_t stencilRef), (state, stencilRef), Default, Inherit) \
  X(S, void, SetStencilReferenceBits, (int32_t bits), (bits), Body, Inherit) \
  X(S, void, SetSRGBWrite, (bool enable), (enable), Default, Inherit) \
  X(Q, bool, GetSRGBWrite, (), (), Default, Inherit) \
  X(S, void, SetInvertCulling, (bool invert), (invert), Body, Inherit) \
  X(S, void, SetForcedCullMode, (int32_t mode), (mode), Body, Inherit) \
  X(S, void, SetWireframe, (bool enable), (enable), Default, Inherit) \
  X(Q, bool, GetWireframe, (), (), Default, Inherit) \
  X(S, void, SetWorldMatrixAndType, (const Matrix44& matrix, int32_t transformType), (matrix, transformType), Body, Inherit) \
  /* matrices, stereo and culling */ \
  X(S, void, SetWorldMatrix, (const Matrix44& matrix), (matrix), Body, Inherit) \
  X(S, void, SetViewMatrix, (const Matrix44& matrix), (matrix), Body, Inherit) \
  X(S, void, SetProjectionMatrix, (const Matrix44& matrix), (matrix), Body, Inherit) \
  X(S, void, UpdateViewProjectionMatrix, (), (), Body, Inherit) \
  X(S, void, SetStereoMatrix, (int32_t eye, int32_t kind, const Matrix44& matrix), (eye, kind, matrix), Body, Inherit) \
  X(Q, void, GetStereoMatrix, (int32_t eye, int32_t kind, Matrix44* out), (eye, kind, out), Body, Inherit) \
  X(S, void, SetStereoEyeViewport, (int32_t eye, const RectInt& rect), (eye, rect), Default, Inherit) \
  X(Q, RectInt*, GetStereoEyeViewport, (RectInt* out, int32_t eye), (out, eye), Body, Inherit) \
  X(S, void, SetStereoEyeScissorRects, (const RectInt* rects), (rects), Default, Inherit) \
  X(S, void, LinkConstantBufferVariants, (int32_t first, int32_t second, int32_t third, int32_t size), (first, second, third, size), Default, Inherit) \
  X(S, void, SetStereoEyeMask, (int32_t mask), (mask), Default, Inherit) \
  X(S, void, SaveStereoCameraValues, (), (), Default, Inherit) \
  X(S, void, RestoreStereoCameraValues, (), (), Default, Inherit) \
  X(Q, const Matrix44*, GetWorldViewMatrix, (), (), Body, Own) \
  X(Q, const Matrix44*, GetWorldMatrix, (), (), Body, Own) \
  X(Q, const Matrix44*, GetViewMatrix, (), (), Body, Own) \
  X(Q, const Matrix44*, GetProjectionMatrix, (), (), Body, Own) \
  X(Q, const Matrix44*, GetDeviceProjectionMatrix, (), (), Body, Own) \
  X(Q, void, CalculateDeviceProjectionMatrix, (Matrix44& matrix, bool glClipDepth, bool invert), (matrix, glClipDepth, invert), Body, Inherit) \
  X(S, void, SetObjectInvertCulling, (bool invert), (invert), Default, Inherit) \
  /* viewport and scissor */ \
  X(S, void, SetViewport, (const RectInt& rect), (rect), Default, Inherit) \
  X(Q, RectInt*, GetViewport, (RectInt* out), (out), Body, Own) \
  X(S, void, SetScissorRect, (const RectInt& rect), (rect), Default, Inherit) \
  X(S, void, DisableScissor, (), (), Default, Inherit) \
  X(Q, bool, IsScissorEnabled, (), (), Default, Inherit) \
  X(Q, RectInt*, GetScissorRect, (RectInt* out), (out), Body, Inherit) \
  /* textures, shader values and GPU programs */ \
  X(S, void, SetTextures, (int32_t stage, int32_t count, const TextureBinding* entries), (stage, count, entries), Default, Inherit) \
  X(S, void, SetTextureParameters, (TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV, int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison), (texture, dimension, filter, wrapU, wrapV, wrapW, anisotropy, mipBias, comparison), Default, Inherit) \
  X(S, void, SetShaderValues, (const ShaderValueSheet* values), (values), Default, Inherit) \
  X(S, void, SetSharedShaderValues, (ShaderValueSheet* values), (values), Body, Inherit) \
  X(C, GpuProgramBindings*, CreateGpuProgram, (int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra), (type, source, extra), Body, Own) \
  X(S, void, SetGpuPrograms, (GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters, uint32_t flags), (programs, parameters, flags), Default, Inherit) \
  X(Q, bool, HasProgramForStage, (int32_t stage), (stage), Default, Inherit) \
  X(R, void, DestroyGpuProgram, (GpuProgramBindings* program), (program), Default, Own) \
  X(S, void, SetGraphicsTier, (int32_t tier), (tier), Body, Inherit) \
  X(C, void*, GetConstantBuffer, (int32_t id, int32_t size, const void* data), (id, size, data), Default, Inherit) \
  /* buffers, drawing, geometry jobs, dynamic batches and deferred releases */ \
  X(C, DeviceBuffer*, CreateIndexBuffer, (), (), Default, Own) \
  X(C, DeviceBuffer*, CreateVertexBuffer, (), (), Default, Own) \
  X(C, void, UpdateBuffer, (DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data, int32_t dataStaysValid), (buffer, usage, hint, size, data, dataStaysValid), Default, Own) \
  X(D, void*, MapBuffer, (DeviceBuffer* buffer, int32_t offset, int32_t size), (buffer, offset, size), Default, Own) \
  X(D, void, UnmapBuffer, (DeviceBuffer* buffer, int32_t bytesWritten), (buffer, bytesWritten), Default, Inherit) \
  X(R, void, DeleteBuffer, (DeviceBuffer* buffer), (buffer), Default, Own) \
  X(C, void*, CreateVertexLayout, (const VertexLayoutDesc* desc), (desc), Default, Inherit) \
  X(D, void, DrawBuffers, (DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask), (indexBuffer, streams, streamCount, ranges, rangeCount, layout, channelMask), Default, Inherit) \
  X(D, void, ScheduleGeometryJobs, (GeometryJobCallback callback, const GeometryJobDesc* jobs, int32_t count), (callback, jobs, count), Body, Inherit) \
  X(D, void, ScheduleDynamicGeometryJob, (GeometryJobCallback jobFunction, GeometryJobCallback combineFunction, GeometrySubmission* submission, int32_t count, int32_t topology, ChunkHandle* chunk), (jobFunction, combineFunction, submission, count, topology, chunk), Body, Inherit) \
  X(D, void, EndGeometryJob, (uint32_t handle), (handle), Body, Inherit) \
  X(D, void, EndAllGeometryJobs, (), (), Body, Inherit) \
  X(D, void, Flush, (), (), Default, Inherit) \
  X(D, bool, BeginDynamicBatch, (const uint32_t* channelMask, uint32_t vertexChannels, int32_t stride, VertexLayoutEntry* declaration, int32_t vertexCapacity, int32_t indexCapacity, int32_t topology), (channelMask, vertexChannels, stride, declaration, vertexCapacity, indexCapacity, topology), Body, Inherit) \
  X(D, void, AddToDynamicBatch, (const Matrix44* matrix, const VertexData* vertexData, int32_t firstVertex, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, uint32_t flags), (matrix, vertexData, firstVertex, vertexCount, indices, indexCount, flags), Body, Inherit) \
  X(D, int32_t, EndDynamicBatch, (int32_t transformType), (transformType), Body, Inherit) \
  X(D, void, WaitForParallelJobs, (), (), Body, Inherit) \
  X(R, void, ReleaseSharedMeshData, (RefCounted* meshBuffers), (meshBuffers), Body, Inherit) \
  X(R, void, ReleaseSharedTextureData, (RefCounted* textureData), (textureData), Body, Inherit) \
  X(R, void, ReleaseSharedFrameData, (RefCounted* frameData), (frameData), Body, Inherit) \
  /* GPU skinning */ \
  X(C, SkinBuffer*, CreateSkinBuffer, (), (), Default, Inherit) \
  X(R, void, DeleteSkinBuffer, (SkinBuffer* skin), (skin), Default, Inherit) \
  X(S, void, UpdateSkinBones, (SkinBuffer* skin, const Matrix44* matrices, int32_t count), (skin, matrices, count), Default, Inherit) \
  X(D, void, SkinMesh, (DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin, DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride, bool flag), (source, destination, skin, weights, vertexCount, boneCount, stride, flag), Default, Inherit) \
  /* render surfaces and render targets */ \
  X(C, bool, CreateColorSurface, (RenderSurface** out, TextureId texture, int32_t width, int32_t height, int32_t samples, int32_t depth, int32_t dimension, int32_t createArgument, uint32_t flags), (out, texture, width, height, samples, depth, dimension, createArgument, flags), Body, Inherit) \
  X(C, bool, CreateDepthSurface, (RenderSurface** out, TextureId texture, int32_t width, int32_t height, int32_t samples, int32_t dimension, int32_t createArgument, uint32_t flags), (out, texture, width, height, samples, dimension, createArgument, flags), Body, Inherit) \
  X(R, void, ReleaseRenderSurface, (RenderSurface** surface), (surface), Body, Inherit) \
  X(D, void, ResolveRenderSurface, (RenderSurface* source, RenderSurface* destination), (source, destination), Default, Inherit) \
  X(D, void, ResolveDepthToTexture, (RenderSurface* source, RenderSurface* destination), (source, destination), Default, Inherit) \
  X(D, void, GenerateSurfaceMips, (RenderSurface** surface), (surface), Default, Inherit) \
  X(S, void, ReservedOperation1, (), (), Default, Inherit) \
  X(S, void, ReservedOperation2, (), (), Default, Inherit) \
  X(Q, RenderSurface**, GetActiveColorSurface, (RenderSurface** out, int32_t index), (out, index), Body, Own) \
  X(Q, RenderSurface**, GetActiveDepthSurface, (RenderSurface** out), (out), Body, Own) \
  X(Q, int32_t, GetActiveColorSurfaceCount, (), (), Default, Own) \
  X(Q, int32_t, GetActiveTargetWidth, (), (), Body, Inherit) \
  X(Q, int32_t, GetActiveTargetHeight, (), (), Body, Inherit) \
  X(Q, RenderSurface**, GetBackBufferColorSurface, (RenderSurface** out), (out), Body, Inherit) \
  X(Q, RenderSurface**, GetBackBufferDepthSurface, (RenderSurface** out), (out), Body, Inherit) \
  X(S, void, SetBackBufferSurfaces, (RenderSurface* color, RenderSurface* depth), (color, depth), Body, Inherit) \
  X(Q, int32_t, GetRenderSurfaceRecordSize, (bool color), (color), Body, Own) \
  X(C, RenderSurface*, CreateRenderSurface, (bool color), (color), Body, Inherit) \
  X(R, void, DestroyRenderSurface, (RenderSurface* surface), (surface), Body, Inherit) \
  X(C, bool, CreateColorSurfaceResource, (RenderSurface* surface, int32_t createArgument), (surface, createArgument), Default, Own) \
  X(C, bool, CreateDepthSurfaceResource, (RenderSurface* surface, int32_t createArgument), (surface, createArgument), Default, Own) \
  X(R, void, ReleaseRenderSurfaceResource, (RenderSurface* surface), (surface), Default, Inherit) \
  X(S, void, CopyRenderSurface, (RenderSurface* destination, const RenderSurface* source), (destination, source), Body, Inherit) \
  X(S, void, SetRenderSurfaceTextureId, (RenderSurface* surface, TextureId previous), (surface, previous), Default, Inherit) \
  X(Q, bool, IsTextureSizeSupported, (int32_t width, int32_t height, int32_t format, int32_t mipCount), (width, height, format, mipCount), Body, Inherit) \
  X(S, void, ReservedOperation3, (RenderSurface* surface, int32_t first, int32_t second), (surface, first, second), Default, Inherit) \
  /* textures: ids, uploads, copies and readback */ \
  X(C, TextureId*, CreateTextureId, (TextureId* out), (out), Body, Inherit) \
  X(C, int32_t*, CreateSecondaryId, (int32_t* out), (out), Body, Inherit) \
  X(S, void, ReservedOperation4, (TextureId texture, int32_t first, int32_t second), (texture, first, second), Body, Inherit) \
  X(S, void, ReservedOperation5, (int32_t value), (value), Default, Inherit) \
  X(C, void, UploadTexture2D, (TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode, int32_t colorSpace), (texture, dimension, data, dataSize, width, height, format, mipCount, uploadFlags, usageMode, colorSpace), Default, Inherit) \
  X(S, void, UpdateTextureRegion, (TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height, int32_t format, const void* data, int32_t dataSize, int32_t colorSpace), (texture, mip, x, y, width, height, format, data, dataSize, colorSpace), Default, Inherit) \
  X(C, void, UploadTextureCube, (TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize, int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, faceDataSize, dataSize, size, format, mipCount, uploadFlags, colorSpace), Default, Inherit) \
  X(C, void, UploadTexture3D, (TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags), (texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags), Default, Inherit) \
  X(R, void, DeleteTexture, (TextureId texture), (texture), Body, Inherit) \
  X(C, void, UploadTexture2DArray, (TextureId texture, const void* data, int32_t sliceDataSize, int32_t width, int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, sliceDataSize, width, height, sliceCount, format, mipCount, uploadFlags, colorSpace), Default, Inherit) \
  X(C, void, UploadTextureCubeArray, (TextureId texture, const void* data, int32_t faceDataSize, int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, faceDataSize, size, cubeCount, format, mipCount, uploadFlags, colorSpace), Default, Inherit) \
  X(S, void, ReservedOperation6, (RenderSurface* surface), (surface), Default, Inherit) \
  X(D, void, CopyTextureRect, (TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, TextureId destination, int32_t destinationElement, int32_t destinationMip, int32_t destinationX, int32_t destinationY, int32_t format, uint32_t flags), (source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination, destinationElement, destinationMip, destinationX, destinationY, format, flags), Default, Inherit) \
  X(D, void, CopyTextureRegion, (TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t mipCount, TextureId destination, int32_t destinationElement, int32_t destinationMip, uint32_t flags), (source, sourceElement, sourceMip, mipCount, destination, destinationElement, destinationMip, flags), Default, Inherit) \
  X(D, void, CopyTexture, (TextureId source, TextureId destination), (source, destination), Default, Inherit) \
  X(C, TileSize, CreateSparseTexture, (TextureId texture, int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t colorSpace), (texture, width, height, format, mipCount, colorSpace), Body, Inherit) \
  X(D, void, UpdateSparseTextureTile, (TextureId texture, int32_t x, int32_t y, int32_t mip, const void* pixels, int32_t dataSize, int32_t rowPitch), (texture, x, y, mip, pixels, dataSize, rowPitch), Default, Inherit) \
  X(Q, bool, IsPresentationHandled, (), (), Default, Inherit) \
  /* frames, device health, fences and thread ownership */ \
  X(F, void, BeginFrame, (), (), Body, Inherit) \
  X(F, void, EndFrame, (), (), Body, Inherit) \
  X(F, void, PresentFrame, (const int32_t* argument), (argument), Body, Inherit) \
  X(F, void, PresentFrameDefault, (), (), Default, Inherit) \
  X(D, void, RecycleDynamicVertexBuffer, (int32_t frame), (frame), Body, Inherit) \
  X(Q, bool, IsDeviceReady, (), (), Default, Own) \
  X(F, bool, ResetDeviceIfNeeded, (), (), Default, Inherit) \
  X(R, void, ReleaseVolatileResources, (), (), Default, Inherit) \
  X(Q, int32_t, ReservedOperation7, (), (), Default, Inherit) \
  X(F, int32_t, PrepareShutdown, (), (), Default, Inherit) \
  X(T, uint32_t, InsertFence, (), (), Default, Inherit) \
  X(Q, uint32_t, GetNextFenceValue, (), (), Default, Inherit) \
  X(T, void, WaitForFence, (uint32_t fence), (fence), Default, Inherit) \
  X(T, void, AcquireThreadOwnership, (), (), Default, Inherit) \
  X(T, void, ReleaseThreadOwnership, (), (), Default, Inherit) \
  X(D, void, DrawImmediateShape, (float x, float y, float z, float size, int32_t shape), (x, y, z, size, shape), Body, Inherit) \
  /* immediate mode */ \
  X(D, void, ImmediateVertex, (float x, float y, float z), (x, y, z), Body, Inherit) \
  X(D, void, ImmediateNormal, (float x, float y, float z), (x, y, z), Body, Inherit) \
  X(D, void, ImmediateColor, (float r, float g, float b, float a), (r, g, b, a), Body, Inherit) \
  X(D, void, ImmediateTexCoord, (float s, float t, float r), (s, t, r), Body, Inherit) \
  X(D, void, ImmediateTexCoordUnit, (int32_t unit, float s, float t, float r), (unit, s, t, r), Body, Inherit) \
  X(D, int32_t, ImmediateBegin, (int32_t topology, const int32_t* channelMask), (topology, channelMask), Body, Inherit) \
  X(D, int32_t, ImmediateEnd, (), (), Body, Inherit) \
  /* command lists, readback and pending state */ \
  X(S, bool, BeginCommandListRecording, (), (), Default, Inherit) \
  X(S, bool, EndCommandListRecording, (DeviceCommandList** out, const ShaderValueSheet* values), (out, values), Body, Inherit) \
  X(Q, bool, ReadPixelsRGBA32, (int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out), (x, y, width, height, out), Default, Own) \
  X(Q, bool, ReadPixels, (ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY), (destination, x, y, width, height, destinationX, destinationY), Default, Own) \
  X(D, void, CopyTargetToTexture, (RenderSurface* source, RenderSurface* destination, int32_t x, int32_t y, int32_t width, int32_t height), (source, destination, x, y, width, height), Default, Inherit) \
  X(S, void, ApplyPendingState, (), (), Default, Inherit) \
  X(S, void, ReservedOperation8, (), (), Default, Inherit) \
  X(S, void, RefreshBackBufferSurfaces, (int32_t argument), (argument), Default, Inherit) \
  /* frame statistics and depth bias */ \
  X(S, void, ResetFrameStatistics, (), (), Body, Inherit) \
  X(S, void, BeginFrameStatistics, (), (), Body, Inherit) \
  X(S, void, EndFrameStatistics, (), (), Body, Inherit) \
  X(S, void, SaveFrameStatistics, (), (), Body, Inherit) \
  X(S, void, RestoreFrameStatistics, (), (), Body, Inherit) \
  X(Q, void, FetchFrameStatistics, (), (), Default, Inherit) \
  X(S, void, SetGlobalDepthBias, (float bias, float slopeBias), (bias, slopeBias), Body, Inherit) \
  /* names, default formats and native access */ \
  X(S, void, SetTextureName, (TextureId texture, const char* name), (texture, name), Default, Inherit) \
  X(S, void, SetSurfaceName, (RenderSurface* surface, const char* name), (surface, name), Default, Inherit) \
  X(S, void, SetBufferName, (DeviceBuffer* buffer, const char* name), (buffer, name), Default, Inherit) \
  X(S, void, SetObjectName, (int32_t object, const char* name), (object, name), Default, Inherit) \
  X(S, void, ReservedOperation9, (), (), Default, Inherit) \
  X(Q, int32_t, GetDefaultColorFormat, (), (), Default, Inherit) \
  X(Q, int32_t, GetDefaultHDRFormat, (), (), Default, Inherit) \
  X(Q, void*, GetNativeDevice, (), (), Default, Inherit) \
  X(Q, void*, GetNativeTexture, (TextureId texture), (texture), Default, Inherit) \
  X(Q, void*, GetNativeSurfaceResource, (RenderSurface* surface), (surface), Default, Inherit) \
  X(Q, void*, GetNativeSurfaceView, (RenderSurface* surface), (surface), Default, Inherit) \
  X(Q, void*, GetNativeBuffer, (int32_t computeBufferId), (computeBufferId), Default, Inherit) \
  X(Q, int32_t, ReservedOperation10, (int32_t value), (value), Default, Inherit) \
  /* compute, random-write targets and procedural drawing */ \
  X(S, void, ReservedOperation11, (int32_t value), (value), Default, Inherit) \
  X(S, void, ReservedOperation12, (int32_t first, int32_t second), (first, second), Default, Inherit) \
  X(T, DeviceHandleCell*, ReservedOperation13, (DeviceHandleCell* out), (out), Default, Inherit) \
  X(S, void, ReservedOperation14, (), (), Default, Inherit) \
  X(D, void, SetComputeBufferData, (int32_t computeBufferId, const void* data, int32_t size), (computeBufferId, data, size), Default, Inherit) \
  X(Q, void, ReadComputeBufferData, (int32_t computeBufferId, void* destination, int32_t size), (computeBufferId, destination, size), Default, Inherit) \
  X(S, void, SetComputeBufferCounter, (int32_t computeBufferId, int32_t value), (computeBufferId, value), Default, Inherit) \
  X(D, void, CopyComputeBufferCount, (int32_t sourceBufferId, int32_t destinationBufferId, int32_t destinationOffset), (sourceBufferId, destinationBufferId, destinationOffset), Default, Inherit) \
  X(S, void, SetRandomWriteBuffer, (int32_t index, int32_t computeBufferId), (index, computeBufferId), Default, Inherit) \
  X(S, void, SetRandomWriteTexture, (int32_t index, RenderSurface* target), (index, target), Default, Inherit) \
  X(S, void, ClearRandomWriteTargets, (), (), Default, Inherit) \
  X(Q, bool, HasRandomWriteTargets, (), (), Default, Inherit) \
  X(C, DeviceHandleCell*, CreateComputeProgram, (DeviceHandleCell* cell, const void* data, int32_t size), (cell, data, size), Default, Inherit) \
  X(R, void, ReservedOperation15, (DeviceHandleCell* cell), (cell), Default, Inherit) \
  X(D, void, ReservedOperation16, (DeviceHandleCell* cell, int32_t first, int32_t second, int32_t third, bool flag), (cell, first, second, third, flag), Default, Inherit) \
  X(C, void, CreateComputeConstantBuffers, (int32_t count, DeviceHandleCell* const* cells, const int32_t* sizes), (count, cells, sizes), Default, Inherit) \
  X(R, void, ReservedOperation17, (int32_t count, DeviceHandleCell* const* cells), (count, cells), Default, Inherit) \
  X(C, void, CreateComputeBuffer, (int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags), (computeBufferId, count, stride, flags), Default, Inherit) \
  X(R, void, DestroyComputeBuffer, (int32_t computeBufferId), (computeBufferId), Default, Inherit) \
  X(S, void, ReservedOperation18, (int32_t first, int32_t second, int32_t third, int32_t fourth), (first, second, third, fourth), Default, Inherit) \
  X(S, void, SetComputeConstantBuffers, (int32_t count, DeviceHandleCell* const* cells, const uint8_t* const* valueBlocks, const uint8_t* const* defaultBlocks, const float* scales, int32_t dataSize, const void* data, uint32_t flags), (count, cells, valueBlocks, defaultBlocks, scales, dataSize, data, flags), Default, Inherit) \
  X(S, void, SetComputeResources, (int32_t textureCount, const int32_t* textureNames, const TextureId* textures, const int32_t* textureMips, int32_t samplerCount, const int32_t* samplerNames, const TextureId* samplerTextures, int32_t bufferCount, const int32_t* bufferNames, const int32_t* buffers, int32_t randomWriteCount, const int32_t* randomWriteNames, const int32_t* randomWriteBuffers, const TextureId* randomWriteTextures, const int32_t* randomWriteMips, DeviceHandleCell* program), (textureCount, textureNames, textures, textureMips, samplerCount, samplerNames, samplerTextures, bufferCount, bufferNames, buffers, randomWriteCount, randomWriteNames, randomWriteBuffers, randomWriteTextures, randomWriteMips, program), Default, Inherit) \
  X(S, void, ReservedOperation19, (int32_t* cell), (cell), Default, Inherit) \
  X(D, void, DispatchComputeIndirect, (DeviceHandleCell* program, int32_t argumentBufferId, int32_t argumentOffset), (program, argumentBufferId, argumentOffset), Default, Inherit) \
  X(D, void, DispatchCompute, (DeviceHandleCell* program, int32_t groupsX, int32_t groupsY, int32_t groupsZ), (program, groupsX, groupsY, groupsZ), Default, Inherit) \
  X(D, void, DrawProcedural, (int32_t topology, int32_t vertexCount, int32_t instanceCount), (topology, vertexCount, instanceCount), Default, Inherit) \
  X(D, void, DrawProceduralIndirect, (int32_t topology, int32_t argumentBufferId, int32_t byteOffset), (topology, argumentBufferId, byteOffset), Default, Inherit) \
  X(D, void, DrawIndexedProcedural, (int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount, int32_t firstIndex), (topology, indexBuffer, indexCount, instanceCount, firstIndex), Default, Inherit) \
  X(D, void, DrawIndexedProceduralIndirect, (int32_t topology, DeviceBuffer* indexBuffer, int32_t argumentBufferId, int32_t byteOffset), (topology, indexBuffer, argumentBufferId, byteOffset), Default, Inherit) \
  X(C, void, OpenDisplayOutput, (int32_t display), (display), Default, Inherit) \
  /* stereo, displays, texture uploads, parallel recording and internal steps */ \
  X(S, void, SetStereoEnabled, (bool enable), (enable), Body, Inherit) \
  X(D, int32_t, IssueVrEvent, (int32_t event, int32_t data), (event, data), Default, Inherit) \
  X(Q, int32_t, GetFrameRingSize, (), (), Default, Inherit) \
  X(Q, int32_t, GetFrameRingIndex, (), (), Default, Inherit) \
  X(S, void, ReservedOperation20, (), (), Default, Inherit) \
  X(S, void, SetActiveDisplay, (int32_t display), (display), Default, Inherit) \
  X(D, int32_t, StepTextureUploads, (int32_t timeSliceMs, int32_t bufferSizeMb, int32_t stopTextureId), (timeSliceMs, bufferSizeMb, stopTextureId), Body, Inherit) \
  X(D, int32_t, WaitForTextureUpload, (int32_t first, int32_t item, const uint64_t* value, int32_t last), (first, item, value, last), Default, Inherit) \
  X(Q, bool, ShouldFlushAtFrameEnd, (), (), Default, Inherit) \
  X(S, void, CopyStateFrom, (const RenderDevice* source), (source), Body, Inherit) \
  X(D, void, RunParallelCallbacks, (int32_t count, ParallelCallback callback, void* const* items, void* userData, const JobHandle* dependency), (count, callback, items, userData, dependency), Body, Inherit) \
  X(C, DynamicVertexBuffer*, CreateDynamicVertexBuffer, (), (), Default, Own) \
  X(S, void, ApplyRenderTargets, (const RenderTargetSetup* setup), (setup), Default, Own) \
  X(T, void, OnRenderThreadChanged, (bool onWorker), (onWorker), Default, Inherit) \
  X(S, void, ApplyGpuPrograms, (GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters, const uint8_t* const* valueBlocks), (programs, parameters, valueBlocks), Default, Inherit) \
  /* context switches of the window layer */ \
  X(T, void, SetActiveContext, (GLContextRecord* contextRecord), (contextRecord), Default, Inherit)
// clang-format on
