// The operations of the RenderDevice interface, written once, in interface order. Every place that
// needs one entry per operation (the virtual interface with its default bodies, the null device, the
// name table, and the recording device's forwarding, command ids and replay) expands this list, so
// the interface order, the argument shapes and the overrides cannot drift apart.
//
// X(kind, result, name, (parameters), (arguments), base, null, command):
//   kind   Q answers from state, S changes render state, C creates a resource, R releases one,
//          D does GPU work, F frame boundary, T threading or direct access
//   base   Default: the base does nothing and answers zero, false or null (generated);
//          Body: the base has a body of its own (render_device.cpp)
//   null   Inherit: the null device keeps the base behaviour; Own: it has a body of its own
//          (null_render_device.cpp)
//   command (id, W, R, payload): the record of the threaded device's command stream. id 0: answered
//          on the recording thread, no record. W: the writer publishes right after the record; R: the
//          worker publishes its read position after replaying it. payload Args: the arguments in
//          order, each item's form from its type; Named: a writer/reader pair of its own (data
//          blocks, arrays, result cells); Fill: the client makes the result record and the replay
//          stores the back-end's object in it; Client: like Named, but the writer keeps the
//          recording side's copies itself (the base body does not run there first); Drop: recorded
//          like Args, but the replay drops the shared data's reference with the base body and never
//          calls the back-end; Local: no record.
// The destructor comes before them all and is not part of the list. Operations named Reserved... are
// slots of the fixed order that no device here needs; their shapes are kept for the command stream.
#pragma once

// clang-format off
#define ENGINE_RENDER_DEVICE_OPERATIONS(X) \
  /* lifetime, state reset and direct access */ \
  X(S, void, InvalidateState, (), (), Default, Inherit, (10001, NoW, NoR, Args)) \
  X(T, void, BeginDirectAccess, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, EndDirectAccess, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, IssuePluginEvent, (int32_t eventId), (eventId), Body, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, InvokeWithDirectAccess, (DirectAccessFunction function, void* data), (function, data), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetMaxQueuedFrames, (int32_t frames), (frames), Body, Inherit, (10003, NoW, NoR, Args)) \
  X(D, void, Clear, (uint32_t flags, const float* color, float depth, int32_t stencil), (flags, color, depth, stencil), Default, Own, (10004, W, R, Named)) \
  X(S, void, SetInvertProjectionMatrix, (bool invert), (invert), Body, Inherit, (10007, NoW, NoR, Args)) \
  X(S, void, RefreshState, (), (), Body, Inherit, (10008, NoW, NoR, Args)) \
  /* render-state objects and flags */ \
  ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS(X) \
  X(S, void, SetStencilReferenceBits, (int32_t bits), (bits), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetSRGBWrite, (bool enable), (enable), Default, Inherit, (10017, NoW, NoR, Named)) \
  X(Q, bool, GetSRGBWrite, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetInvertCulling, (bool invert), (invert), Body, Inherit, (10005, NoW, NoR, Args)) \
  X(S, void, SetForcedCullMode, (int32_t mode), (mode), Body, Inherit, (10006, NoW, NoR, Args)) \
  X(S, void, SetWireframe, (bool enable), (enable), Default, Inherit, (10106, NoW, NoR, Args)) \
  X(Q, bool, GetWireframe, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetWorldMatrixAndType, (const Matrix44& matrix, int32_t transformType), (matrix, transformType), Body, Inherit, (0, NoW, NoR, Local)) \
  /* matrices, stereo and culling */ \
  X(S, void, SetWorldMatrix, (const Matrix44& matrix), (matrix), Body, Inherit, (10018, NoW, NoR, Args)) \
  X(S, void, SetViewMatrix, (const Matrix44& matrix), (matrix), Body, Own, (10019, NoW, NoR, Args)) \
  X(S, void, SetProjectionMatrix, (const Matrix44& matrix), (matrix), Body, Own, (10020, NoW, NoR, Args)) \
  X(S, void, UpdateViewProjectionMatrix, (), (), Body, Inherit, (10021, NoW, NoR, Args)) \
  X(S, void, SetStereoMatrix, (int32_t eye, int32_t kind, const Matrix44& matrix), (eye, kind, matrix), Body, Inherit, (10022, NoW, NoR, Args)) \
  X(Q, void, GetStereoMatrix, (int32_t eye, int32_t kind, Matrix44* out), (eye, kind, out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetStereoEyeViewport, (int32_t eye, const RectInt& rect), (eye, rect), Default, Inherit, (10028, NoW, NoR, Args)) \
  X(Q, RectInt*, GetStereoEyeViewport, (RectInt* out, int32_t eye), (out, eye), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetStereoEyeScissorRects, (const RectInt* rects), (rects), Default, Inherit, (10029, NoW, NoR, Named)) \
  X(S, void, LinkConstantBufferVariants, (int32_t first, int32_t second, int32_t third, int32_t size), (first, second, third, size), Default, Inherit, (10039, NoW, NoR, Args)) \
  X(S, void, SetStereoEyeMask, (int32_t mask), (mask), Default, Inherit, (10023, NoW, NoR, Args)) \
  X(S, void, SaveStereoCameraValues, (), (), Default, Inherit, (10024, NoW, NoR, Args)) \
  X(S, void, RestoreStereoCameraValues, (), (), Default, Inherit, (10025, NoW, NoR, Args)) \
  X(S, void, SetStereoEye, (int32_t eye), (eye), Body, Inherit, (10192, NoW, NoR, Args)) \
  X(S, void, SetStereoTargetEye, (int32_t eye), (eye), Default, Inherit, (10193, NoW, NoR, Args)) \
  X(Q, const Matrix44*, GetWorldViewMatrix, (), (), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, const Matrix44*, GetWorldMatrix, (), (), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, const Matrix44*, GetViewMatrix, (), (), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, const Matrix44*, GetProjectionMatrix, (), (), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, const Matrix44*, GetDeviceProjectionMatrix, (), (), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, void, CalculateDeviceProjectionMatrix, (Matrix44& matrix, bool glClipDepth, bool invert), (matrix, glClipDepth, invert), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetObjectInvertCulling, (bool invert), (invert), Default, Inherit, (10026, NoW, NoR, Args)) \
  /* viewport and scissor */ \
  ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS(X) \
  /* textures, shader values and GPU programs */ \
  X(S, void, SetTextures, (int32_t stage, int32_t count, const TextureBinding* entries), (stage, count, entries), Default, Inherit, (10032, NoW, NoR, Named)) \
  X(S, void, SetTextureParameters, (TextureId texture, int32_t dimension, int32_t filter, int32_t wrapU, int32_t wrapV, int32_t wrapW, int32_t anisotropy, float mipBias, int32_t comparison), (texture, dimension, filter, wrapU, wrapV, wrapW, anisotropy, mipBias, comparison), Default, Inherit, (10033, W, R, Args)) \
  X(S, void, SetShaderValues, (const ShaderValueSheet* values), (values), Default, Inherit, (10034, NoW, NoR, Named)) \
  X(S, void, SetSharedShaderValues, (ShaderValueSheet* values), (values), Body, Inherit, (10035, NoW, NoR, Client)) \
  X(C, GpuProgramBindings*, CreateGpuProgram, (int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra), (type, source, extra), Body, Own, (0, NoW, NoR, Local)) \
  X(S, void, SetGpuPrograms, (GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters, uint32_t flags), (programs, parameters, flags), Default, Inherit, (10036, NoW, NoR, Named)) \
  X(Q, bool, HasProgramForStage, (int32_t stage), (stage), Default, Inherit, (0, NoW, NoR, Local)) \
  X(R, void, DestroyGpuProgram, (GpuProgramBindings* program), (program), Default, Own, (10037, NoW, NoR, Args)) \
  X(S, void, SetGraphicsTier, (int32_t tier), (tier), Body, Inherit, (0, NoW, NoR, Local)) \
  X(C, void*, GetConstantBuffer, (int32_t id, int32_t size, const void* data), (id, size, data), Default, Inherit, (10038, NoW, R, Named)) \
  /* buffers, drawing, geometry jobs, dynamic batches and deferred releases */ \
  ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS(X) \
  X(C, void*, CreateVertexLayout, (const VertexLayoutDesc* desc), (desc), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, DrawBuffers, (DeviceBuffer* indexBuffer, const VertexStream* streams, int32_t streamCount, const DrawRange* ranges, int32_t rangeCount, VertexLayoutEntry* layout, uint32_t channelMask), (indexBuffer, streams, streamCount, ranges, rangeCount, layout, channelMask), Default, Own, (10114, W, R, Named)) \
  X(D, void, ScheduleGeometryJobs, (GeometryJobCallback callback, const GeometryJobDesc* jobs, int32_t count), (callback, jobs, count), Body, Inherit, (10042, W, R, Named)) \
  X(D, void, ScheduleDynamicGeometryJob, (GeometryJobCallback jobFunction, GeometryJobCallback combineFunction, GeometrySubmission* submission, int32_t count, int32_t topology, ChunkHandle* chunk), (jobFunction, combineFunction, submission, count, topology, chunk), Body, Inherit, (10043, W, R, Named)) \
  X(D, void, EndGeometryJob, (uint32_t handle), (handle), Body, Inherit, (10041, NoW, NoR, Named)) \
  X(D, void, EndAllGeometryJobs, (), (), Body, Inherit, (10040, W, R, Named)) \
  X(D, void, Flush, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, FinishGpuWork, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, bool, BeginDynamicBatch, (const uint32_t* channelMask, uint32_t vertexChannels, int32_t stride, VertexLayoutEntry* declaration, int32_t vertexCapacity, int32_t indexCapacity, int32_t topology), (channelMask, vertexChannels, stride, declaration, vertexCapacity, indexCapacity, topology), Body, Inherit, (10045, NoW, NoR, Named)) \
  X(D, void, AddToDynamicBatch, (const Matrix44* matrix, const VertexData* vertexData, int32_t firstVertex, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, uint32_t flags), (matrix, vertexData, firstVertex, vertexCount, indices, indexCount, flags), Body, Inherit, (10046, W, R, Named)) \
  X(D, int32_t, EndDynamicBatch, (int32_t transformType), (transformType), Body, Inherit, (10047, W, R, Args)) \
  X(D, void, WaitForParallelJobs, (), (), Body, Inherit, (0, NoW, NoR, Local)) \
  X(R, void, ReleaseSharedMeshData, (RefCounted* meshBuffers), (meshBuffers), Body, Inherit, (10049, NoW, NoR, Drop)) \
  X(R, void, ReleaseSharedTextureData, (RefCounted* textureData), (textureData), Body, Inherit, (10050, NoW, NoR, Args)) \
  X(R, void, ReleaseSharedFrameData, (RefCounted* frameData), (frameData), Body, Inherit, (10051, NoW, NoR, Args)) \
  /* GPU skinning */ \
  ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS(X) \
  /* render surfaces and render targets */ \
  X(C, bool, CreateColorSurface, (RenderSurface** out, TextureId texture, int32_t width, int32_t height, int32_t samples, int32_t depth, int32_t dimension, int32_t createArgument, uint32_t flags), (out, texture, width, height, samples, depth, dimension, createArgument, flags), Body, Inherit, (0, NoW, NoR, Local)) \
  X(C, bool, CreateDepthSurface, (RenderSurface** out, TextureId texture, int32_t width, int32_t height, int32_t samples, int32_t dimension, int32_t createArgument, uint32_t flags), (out, texture, width, height, samples, dimension, createArgument, flags), Body, Inherit, (0, NoW, NoR, Local)) \
  X(R, void, ReleaseRenderSurface, (RenderSurface** surface), (surface), Body, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, ResolveRenderSurface, (RenderSurface* source, RenderSurface* destination), (source, destination), Default, Inherit, (10062, NoW, R, Args)) \
  X(D, void, ResolveDepthToTexture, (RenderSurface* source, RenderSurface* destination), (source, destination), Default, Inherit, (10063, NoW, R, Args)) \
  X(D, void, GenerateSurfaceMips, (RenderSurface** surface), (surface), Default, Inherit, (10060, NoW, R, Named)) \
  X(S, void, ReservedOperation1, (), (), Default, Inherit, (10048, NoW, NoR, Args)) \
  X(S, void, ReservedOperation2, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, RenderSurface**, GetActiveColorSurface, (RenderSurface** out, int32_t index), (out, index), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, RenderSurface**, GetActiveDepthSurface, (RenderSurface** out), (out), Body, Own, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetActiveColorSurfaceCount, (), (), Default, Own, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetActiveTargetWidth, (), (), Body, Inherit, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetActiveTargetHeight, (), (), Body, Inherit, (0, NoW, NoR, Local)) \
  X(Q, RenderSurface**, GetBackBufferColorSurface, (RenderSurface** out), (out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(Q, RenderSurface**, GetBackBufferDepthSurface, (RenderSurface** out), (out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetBackBufferSurfaces, (RenderSurface* color, RenderSurface* depth), (color, depth), Body, Inherit, (10180, W, NoR, Args)) \
  X(Q, int32_t, GetRenderSurfaceRecordSize, (bool color), (color), Body, Own, (0, NoW, NoR, Local)) \
  X(C, RenderSurface*, CreateRenderSurface, (bool color), (color), Body, Inherit, (10126, NoW, R, Named)) \
  X(R, void, DestroyRenderSurface, (RenderSurface* surface), (surface), Body, Inherit, (10128, NoW, R, Named)) \
  X(C, bool, CreateColorSurfaceResource, (RenderSurface* surface, int32_t createArgument), (surface, createArgument), Default, Own, (10056, NoW, R, Named)) \
  X(C, bool, CreateDepthSurfaceResource, (RenderSurface* surface, int32_t createArgument), (surface, createArgument), Default, Own, (10057, NoW, R, Named)) \
  X(R, void, ReleaseRenderSurfaceResource, (RenderSurface* surface), (surface), Default, Inherit, (10059, NoW, R, Args)) \
  X(S, void, CopyRenderSurface, (RenderSurface* destination, const RenderSurface* source), (destination, source), Body, Inherit, (10127, NoW, R, Client)) \
  X(S, void, SetRenderSurfaceTextureId, (RenderSurface* surface, TextureId previous), (surface, previous), Default, Inherit, (10058, NoW, R, Named)) \
  X(Q, bool, IsTextureSizeSupported, (int32_t width, int32_t height, int32_t format, int32_t mipCount), (width, height, format, mipCount), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ReservedOperation3, (RenderSurface* surface, int32_t first, int32_t second), (surface, first, second), Default, Inherit, (10064, NoW, R, Args)) \
  /* textures: ids, uploads, copies and readback */ \
  X(C, TextureId*, CreateTextureId, (TextureId* out), (out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(C, int32_t*, CreateSecondaryId, (int32_t* out), (out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ReservedOperation4, (TextureId texture, int32_t first, int32_t second), (texture, first, second), Body, Inherit, (10066, W, NoR, Args)) \
  X(S, void, ReservedOperation5, (int32_t value), (value), Default, Inherit, (10067, W, NoR, Args)) \
  ENGINE_RENDER_DEVICE_TEXTURE_UPLOAD_OPERATIONS(X) \
  /* one surface handed on, whatever the device makes of it (scripts forward a target's surfaces) */ \
  X(S, void, TouchRenderSurface, (RenderSurface* surface), (surface), Default, Inherit, (10065, NoW, R, Args)) \
  ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS(X) \
  ENGINE_RENDER_DEVICE_SPARSE_TEXTURE_OPERATIONS(X) \
  X(Q, bool, IsPresentationHandled, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  /* frames, device health, fences and thread ownership */ \
  X(F, void, BeginFrame, (), (), Body, Own, (10080, NoW, NoR, Named)) \
  X(F, void, EndFrame, (), (), Body, Own, (10081, NoW, NoR, Args)) \
  X(F, void, PresentFrame, (const int32_t* argument), (argument), Body, Inherit, (10082, W, R, Named)) \
  X(F, void, PresentFrameDefault, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, RecycleDynamicVertexBuffer, (int32_t frame), (frame), Body, Inherit, (10117, W, R, Args)) \
  X(Q, bool, IsDeviceReady, (), (), Default, Own, (0, NoW, NoR, Local)) \
  X(F, bool, ResetDeviceIfNeeded, (), (), Default, Inherit, (10083, NoW, NoR, Named)) \
  X(R, void, ReleaseVolatileResources, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, int32_t, ReservedOperation7, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(F, int32_t, PrepareShutdown, (), (), Default, Inherit, (10085, W, NoR, Named)) \
  X(T, uint32_t, InsertFence, (), (), Default, Inherit, (10086, W, R, Named)) \
  X(Q, uint32_t, GetNextFenceValue, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, WaitForFence, (uint32_t fence), (fence), Default, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, AcquireThreadOwnership, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, ReleaseThreadOwnership, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, DrawImmediateShape, (float x, float y, float z, float size, int32_t shape), (x, y, z, size, shape), Body, Inherit, (0, NoW, NoR, Local)) \
  /* immediate mode */ \
  X(D, void, ImmediateVertex, (float x, float y, float z), (x, y, z), Body, Inherit, (10087, W, R, Args)) \
  X(D, void, ImmediateNormal, (float x, float y, float z), (x, y, z), Body, Inherit, (10088, NoW, R, Args)) \
  X(D, void, ImmediateColor, (float r, float g, float b, float a), (r, g, b, a), Body, Inherit, (10089, NoW, R, Args)) \
  X(D, void, ImmediateTexCoord, (float s, float t, float r), (s, t, r), Body, Inherit, (10090, NoW, R, Args)) \
  X(D, void, ImmediateTexCoordUnit, (int32_t unit, float s, float t, float r), (unit, s, t, r), Body, Inherit, (10091, NoW, R, Args)) \
  X(D, int32_t, ImmediateBegin, (int32_t topology, const int32_t* channelMask), (topology, channelMask), Body, Inherit, (10092, W, NoR, Named)) \
  X(D, int32_t, ImmediateEnd, (), (), Body, Inherit, (10093, W, R, Args)) \
  /* command lists, readback and pending state */ \
  X(S, bool, BeginCommandListRecording, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, bool, EndCommandListRecording, (DeviceCommandList** out, const ShaderValueSheet* values), (out, values), Body, Inherit, (0, NoW, NoR, Local)) \
  X(Q, bool, ReadPixelsRGBA32, (int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out), (x, y, width, height, out), Default, Own, (10094, W, R, Named)) \
  X(Q, bool, ReadDepthPixels, (int32_t x, int32_t y, int32_t width, int32_t height, float* out), (x, y, width, height, out), Default, Inherit, (10195, W, R, Named)) \
  X(Q, bool, ReadPixels, (ImageView* destination, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY), (destination, x, y, width, height, destinationX, destinationY), Default, Own, (10095, W, NoR, Named)) \
  X(D, void, CopyTargetToTexture, (RenderSurface* destination, RenderSurface* depth, int32_t x, int32_t y, int32_t width, int32_t height), (destination, depth, x, y, width, height), Default, Inherit, (10096, W, R, Args)) \
  X(S, void, ApplyPendingState, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ReservedOperation8, (), (), Default, Inherit, (10084, W, R, Args)) \
  X(S, void, RefreshBackBufferSurfaces, (int32_t argument), (argument), Default, Inherit, (10097, W, NoR, Named)) \
  /* frame statistics and depth bias */ \
  X(S, void, ResetFrameStatistics, (), (), Body, Inherit, (10098, NoW, NoR, Args)) \
  X(S, void, BeginFrameStatistics, (), (), Body, Inherit, (10099, NoW, NoR, Args)) \
  X(S, void, EndFrameStatistics, (), (), Body, Inherit, (10100, NoW, NoR, Args)) \
  X(S, void, SaveFrameStatistics, (), (), Body, Inherit, (10101, NoW, NoR, Args)) \
  X(S, void, RestoreFrameStatistics, (), (), Body, Inherit, (10102, NoW, NoR, Args)) \
  X(Q, void, FetchFrameStatistics, (), (), Default, Inherit, (10103, W, NoR, Named)) \
  X(S, void, SetGlobalDepthBias, (float bias, float slopeBias), (bias, slopeBias), Body, Inherit, (10104, NoW, R, Args)) \
  /* names, default formats and native access */ \
  X(S, void, SetTextureName, (TextureId texture, const char* name), (texture, name), Default, Inherit, (10173, NoW, NoR, Named)) \
  X(S, void, SetSurfaceName, (RenderSurface* surface, const char* name), (surface, name), Default, Inherit, (10174, NoW, NoR, Named)) \
  X(S, void, SetBufferName, (DeviceBuffer* buffer, const char* name), (buffer, name), Default, Inherit, (10175, NoW, NoR, Named)) \
  X(S, void, SetObjectName, (int32_t object, const char* name), (object, name), Default, Inherit, (10176, NoW, NoR, Named)) \
  X(S, void, ReservedOperation9, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetDefaultColorFormat, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetDefaultHDRFormat, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, void*, GetNativeDevice, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, void*, GetNativeTexture, (TextureId texture), (texture), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, void*, GetNativeSurfaceResource, (RenderSurface* surface), (surface), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, void*, GetNativeSurfaceView, (RenderSurface* surface), (surface), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, void*, GetNativeBuffer, (int32_t computeBufferId), (computeBufferId), Default, Inherit, (0, NoW, NoR, Local)) \
  X(T, void, FreeComputeBufferId, (int32_t computeBufferId), (computeBufferId), Body, Inherit, (0, NoW, NoR, Local)) \
  /* compute, random-write targets and procedural drawing */ \
  X(S, void, ReservedOperation11, (int32_t value), (value), Default, Inherit, (10140, NoW, NoR, Args)) \
  X(S, void, ReservedOperation12, (int32_t first, int32_t second), (first, second), Default, Inherit, (10141, NoW, NoR, Args)) \
  X(T, int32_t*, CreateComputeBufferId, (int32_t* out), (out), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ReservedOperation14, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  ENGINE_RENDER_DEVICE_COMPUTE_BUFFER_OPERATIONS(X) \
  /* whether the device takes this frame's per-frame device work (texture streaming, video uploads) */ \
  X(Q, bool, QueryFramePass, (), (), Body, Inherit, (0, NoW, NoR, Local)) \
  X(C, DeviceHandleCell*, CreateComputeProgram, (DeviceHandleCell* cell, const void* data, int32_t size), (cell, data, size), Default, Inherit, (10149, W, NoR, Named)) \
  X(R, void, DestroyComputeProgram, (DeviceHandleCell* cell), (cell), Default, Inherit, (10150, NoW, NoR, Named)) \
  X(D, void, ResolveComputeKernel, (DeviceHandleCell* program, ComputeKernel* kernel, DynamicArray<ComputeConstantBuffer, 8>* constantBuffers, DynamicArray<ComputeUniformEntry, 4>* uniformEntries, uint8_t deviceFlag), (program, kernel, constantBuffers, uniformEntries, deviceFlag), Default, Inherit, (10151, W, NoR, Named)) \
  ENGINE_RENDER_DEVICE_COMPUTE_RESOURCE_OPERATIONS(X) \
  X(S, void, SetComputeUniform, (DeviceHandleCell* program, const ComputeUniformEntry* entry, int32_t size, const void* data), (program, entry, size, data), Default, Inherit, (10191, W, NoR, Named)) \
  X(S, void, SetComputeConstantBuffers, (int32_t count, DeviceHandleCell* const* cells, uint32_t dirtyMask, int32_t dataSize, const void* data, const int32_t* sizes, const int32_t* offsets, const int32_t* bindPoints), (count, cells, dirtyMask, dataSize, data, sizes, offsets, bindPoints), Default, Inherit, (10156, W, R, Named)) \
  X(S, void, SetComputeResources, (const ComputeResourceTables* tables), (tables), Default, Inherit, (10158, NoW, R, Named)) \
  X(S, void, SetComputeProgram, (DeviceHandleCell* program), (program), Default, Inherit, (10157, NoW, NoR, Args)) \
  ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS(X) \
  ENGINE_RENDER_DEVICE_PROCEDURAL_DRAW_OPERATIONS(X) \
  X(C, void, OpenDisplayOutput, (int32_t display), (display), Default, Inherit, (10167, NoW, NoR, Args)) \
  /* stereo, displays, texture uploads, parallel recording and internal steps */ \
  X(S, void, SetStereoEnabled, (bool enable), (enable), Body, Inherit, (10168, NoW, NoR, Args)) \
  X(D, int32_t, IssueVrEvent, (int32_t event, int32_t data), (event, data), Body, Inherit, (10169, NoW, NoR, Args)) \
  X(Q, int32_t, GetFrameRingSize, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, int32_t, GetFrameRingIndex, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ReservedOperation20, (), (), Default, Inherit, (10166, NoW, NoR, Args)) \
  X(S, void, SetActiveDisplay, (int32_t display), (display), Default, Inherit, (10177, W, NoR, Args)) \
  X(D, int32_t, StepTextureUploads, (int32_t timeSliceMs, int32_t bufferSizeMb, int32_t stopTextureId), (timeSliceMs, bufferSizeMb, stopTextureId), Body, Inherit, (10178, W, NoR, Args)) \
  X(D, int32_t, WaitForTextureUpload, (int32_t first, int32_t item, const uint64_t* value, int32_t last), (first, item, value, last), Default, Inherit, (10179, W, NoR, Named)) \
  X(Q, bool, ShouldFlushAtFrameEnd, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, CopyStateFrom, (const RenderDevice* source), (source), Body, Inherit, (0, NoW, NoR, Local)) \
  X(D, void, RunParallelCallbacks, (int32_t count, ParallelCallback callback, void* const* items, void* userData, const JobHandle* dependency), (count, callback, items, userData, dependency), Body, Inherit, (0, NoW, NoR, Local)) \
  X(C, DynamicVertexBuffer*, CreateDynamicVertexBuffer, (), (), Default, Own, (0, NoW, NoR, Local)) \
  X(S, void, ApplyRenderTargets, (const RenderTargetSetup* setup), (setup), Default, Own, (10061, W, R, Named)) \
  X(T, void, OnRenderThreadChanged, (bool onWorker), (onWorker), Default, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, ApplyGpuPrograms, (GpuProgramBindings* const* programs, GpuProgramParameters* const* parameters, const uint8_t* const* valueBlocks), (programs, parameters, valueBlocks), Default, Inherit, (0, NoW, NoR, Local)) \
  /* context switches of the window layer */ \
  X(T, void, SetActiveContext, (GLContextRecord* contextRecord), (contextRecord), Default, Inherit, (0, NoW, NoR, Local)) \
  /* shader pass application: the set-up bracket, the stencil reference alone, variants whose values the \
     device reads itself, program names and the hand-over of variants to destroy */ \
  X(S, void, BeginPassSetup, (), (), Default, Inherit, (10120, NoW, NoR, Args)) \
  X(S, void, SetStencilReference, (int32_t stencilRef), (stencilRef), Default, Inherit, (10044, NoW, NoR, Args)) \
  X(S, void, SetShaderVariants, (ShaderVariant* const* variants, const ShaderValueSheet* perDrawValues, const ShaderValueSheet* globalValues), (variants, perDrawValues, globalValues), Default, Inherit, (10105, NoW, NoR, Named)) \
  X(S, void, SetGpuProgramName, (GpuProgramBindings* program, const char* name), (program, name), Default, Inherit, (0, NoW, NoR, Local)) \
  X(R, void, DestroyShaderVariant, (ShaderVariant* variant), (variant), Body, Inherit, (10113, NoW, NoR, Args)) \
  /* program creation and clears: constant buffers a program declares, and the one user draw-state flag */ \
  X(S, void, DeclareConstantBuffer, (int32_t name, int32_t size, int32_t flags), (name, size, flags), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, bool, GetUserStateFlag, (), (), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, SetUserStateFlag, (bool enabled), (enabled), Body, Inherit, (0, NoW, NoR, Local)) \
  /* render-target surfaces: the size check before creation (answered from the capabilities on the \
     recording thread), discarding, restore marks, surface modes and grabs of the active target (all \
     four travel to the back-end), and outside native surfaces wrapped as surfaces (null: the device \
     cannot wrap them) */ \
  X(Q, bool, CanCreateRenderTarget, (int32_t width, int32_t height, int32_t format, int32_t depthMode), (width, height, format, depthMode), Body, Inherit, (0, NoW, NoR, Local)) \
  X(S, void, DiscardRenderSurface, (RenderSurface* surface), (surface), Default, Inherit, (10181, NoW, R, Args)) \
  X(S, void, MarkRenderSurfaceRestoreExpected, (RenderSurface* surface), (surface), Default, Inherit, (10182, NoW, R, Args)) \
  X(S, void, SetRenderSurfaceMode, (RenderSurface* surface, int32_t mode, int32_t value), (surface, mode, value), Default, Inherit, (10183, NoW, R, Args)) \
  X(D, void, GrabIntoRenderSurface, (RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width, int32_t height), (color, depth, x, y, width, height), Default, Inherit, (10184, W, R, Args)) \
  X(C, RenderSurface*, WrapNativeSurface, (TextureId texture, void* nativeSurface, bool color), (texture, nativeSurface, color), Default, Inherit, (0, NoW, NoR, Local)) \
  /* camera render support: the resolve of a multisampled surface in place */ \
  X(D, void, ResolveSurfaceSamples, (RenderSurface* surface, int32_t mode), (surface, mode), Default, Inherit, (10185, NoW, R, Args)) \
  /* lifetime of records that recorded work still reads: one reference taken by the caller's hand-over \
     is dropped (under the tag) once the work recorded before it has run; a direct device drops it at \
     once, the threaded device when the worker reaches the record */ \
  X(R, void, ReleaseWhenDone, (RefCounted* record, MemoryTag tag), (record, tag), Body, Inherit, (10186, NoW, NoR, Args)) \
  /* the device event of a command buffer: two recorded values, passed through unchanged; the base \
     hands the first to the native plug-ins' render events */ \
  X(D, void, RunRecordedEvent, (int32_t first, int32_t second), (first, second), Body, Inherit, (10187, NoW, NoR, Args)) \
  /* the per-camera render switch: what one camera's render turned on is put back (false) after \
     each camera render and each depth pass, so that the next camera starts without it */ \
  X(S, void, ResetCameraRenderSwitch, (bool value), (value), Body, Inherit, (10188, NoW, NoR, Args)) \
  /* the depth pre-pass mode: (1, 0) while forward objects draw into the shared depth buffer and \
     (1, 1) while shadow casters draw, (0, 0) after either; the back-end picks its depth-only \
     set-up from it */ \
  X(S, void, SetDepthPrepassMode, (float depthMode, int32_t casterMode), (depthMode, casterMode), Body, Inherit, (10189, NoW, NoR, Args)) \
  /* the GUI clip matrix: maps the immediate-mode GUI's current clip rectangle onto [0, 1], where \
     the GUI shaders cut their edges; kept in the base and read back by the GUI */ \
  X(S, void, SetGuiClipMatrix, (const Matrix44& matrix), (matrix), Body, Inherit, (10190, NoW, NoR, Args)) \
  X(Q, const Matrix44*, GetGuiClipMatrix, (), (), Body, Inherit, (0, NoW, NoR, Local))

// The groups that back-ends override as a whole are lists of their own, expanded in place in the
// full list; a back-end declares such a group with ENGINE_RENDER_DEVICE_OVERRIDES(group).

// The render-state objects: creation and binding
#define ENGINE_RENDER_DEVICE_STATE_OBJECT_OPERATIONS(X) \
  X(C, const BlendState*, CreateBlendState, (const BlendStateDesc* desc), (desc), Default, Own, (10009, W, R, Fill)) \
  X(C, const DepthState*, CreateDepthState, (const DepthStateDesc* desc), (desc), Default, Own, (10010, W, R, Fill)) \
  X(C, const StencilState*, CreateStencilState, (const StencilStateDesc* desc), (desc), Default, Own, (10011, W, R, Fill)) \
  X(C, const RasterState*, CreateRasterState, (const RasterStateDesc* desc), (desc), Default, Own, (10012, W, R, Fill)) \
  X(S, void, SetBlendState, (const BlendState* state), (state), Default, Inherit, (10013, NoW, NoR, Args)) \
  X(S, void, SetRasterState, (const RasterState* state), (state), Default, Inherit, (10016, NoW, NoR, Args)) \
  X(S, void, SetDepthState, (const DepthState* state), (state), Default, Inherit, (10014, NoW, NoR, Args)) \
  X(S, void, SetStencilState, (const StencilState* state, int32_t stencilRef), (state, stencilRef), Default, Inherit, (10015, NoW, NoR, Args))

// Viewport and scissor
#define ENGINE_RENDER_DEVICE_VIEWPORT_OPERATIONS(X) \
  X(S, void, SetViewport, (const RectInt& rect), (rect), Default, Own, (10027, NoW, NoR, Named)) \
  X(Q, RectInt*, GetViewport, (RectInt* out), (out), Body, Own, (0, NoW, NoR, Local)) \
  X(S, void, SetScissorRect, (const RectInt& rect), (rect), Default, Inherit, (10030, NoW, NoR, Named)) \
  X(S, void, DisableScissor, (), (), Default, Inherit, (10031, NoW, NoR, Named)) \
  X(Q, bool, IsScissorEnabled, (), (), Default, Inherit, (0, NoW, NoR, Local)) \
  X(Q, RectInt*, GetScissorRect, (RectInt* out), (out), Body, Inherit, (0, NoW, NoR, Local))

// Vertex and index buffers
#define ENGINE_RENDER_DEVICE_BUFFER_OPERATIONS(X) \
  X(C, DeviceBuffer*, CreateIndexBuffer, (), (), Default, Own, (10108, W, NoR, Named)) \
  X(C, DeviceBuffer*, CreateVertexBuffer, (), (), Default, Own, (10109, W, NoR, Named)) \
  X(C, void, UpdateBuffer, (DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size, const void* data, int32_t dataStaysValid), (buffer, usage, hint, size, data, dataStaysValid), Default, Own, (10111, W, NoR, Named)) \
  X(D, void*, MapBuffer, (DeviceBuffer* buffer, int32_t offset, int32_t size), (buffer, offset, size), Default, Own, (0, NoW, NoR, Local)) \
  X(D, void, UnmapBuffer, (DeviceBuffer* buffer, int32_t bytesWritten), (buffer, bytesWritten), Default, Inherit, (10112, W, NoR, Named)) \
  X(R, void, DeleteBuffer, (DeviceBuffer* buffer), (buffer), Default, Own, (10110, W, NoR, Named))

// GPU skinning
#define ENGINE_RENDER_DEVICE_SKINNING_OPERATIONS(X) \
  X(C, SkinBuffer*, CreateSkinBuffer, (), (), Default, Inherit, (10052, W, NoR, Named)) \
  X(R, void, DeleteSkinBuffer, (SkinBuffer* skin), (skin), Default, Inherit, (10053, W, NoR, Named)) \
  X(S, void, UpdateSkinBones, (SkinBuffer* skin, const Matrix44* matrices, int32_t count), (skin, matrices, count), Default, Inherit, (10054, W, NoR, Named)) \
  X(D, void, SkinMesh, (DeviceBuffer* source, DeviceBuffer* destination, SkinBuffer* skin, DeviceBuffer* weights, int32_t vertexCount, int32_t boneCount, int32_t stride, bool flag), (source, destination, skin, weights, vertexCount, boneCount, stride, flag), Default, Inherit, (10055, W, R, Args))

// Texture uploads and their release
#define ENGINE_RENDER_DEVICE_TEXTURE_UPLOAD_OPERATIONS(X) \
  X(C, void, UploadTexture2D, (TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t usageMode, int32_t colorSpace), (texture, dimension, data, dataSize, width, height, format, mipCount, uploadFlags, usageMode, colorSpace), Default, Inherit, (10068, W, R, Named)) \
  X(S, void, UpdateTextureRegion, (TextureId texture, int32_t mip, int32_t x, int32_t y, int32_t width, int32_t height, int32_t format, const void* data, int32_t dataSize, int32_t colorSpace), (texture, mip, x, y, width, height, format, data, dataSize, colorSpace), Default, Inherit, (10069, W, R, Named)) \
  X(C, void, UploadTextureCube, (TextureId texture, const void* data, int32_t faceDataSize, int32_t dataSize, int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, faceDataSize, dataSize, size, format, mipCount, uploadFlags, colorSpace), Default, Inherit, (10070, W, R, Named)) \
  X(C, void, UploadTexture3D, (TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags), (texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags), Default, Inherit, (10071, W, R, Named)) \
  X(R, void, DeleteTexture, (TextureId texture), (texture), Body, Inherit, (10074, NoW, R, Args)) \
  X(C, void, UploadTexture2DArray, (TextureId texture, const void* data, int32_t sliceDataSize, int32_t width, int32_t height, int32_t sliceCount, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, sliceDataSize, width, height, sliceCount, format, mipCount, uploadFlags, colorSpace), Default, Inherit, (10072, W, R, Named)) \
  X(C, void, UploadTextureCubeArray, (TextureId texture, const void* data, int32_t faceDataSize, int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace), (texture, data, faceDataSize, size, cubeCount, format, mipCount, uploadFlags, colorSpace), Default, Inherit, (10073, W, R, Named))

// Texture copies
#define ENGINE_RENDER_DEVICE_TEXTURE_COPY_OPERATIONS(X) \
  X(D, void, CopyTextureRect, (TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, TextureId destination, int32_t destinationElement, int32_t destinationMip, int32_t destinationX, int32_t destinationY, int32_t format, uint32_t flags), (source, sourceElement, sourceMip, sourceX, sourceY, width, height, destination, destinationElement, destinationMip, destinationX, destinationY, format, flags), Default, Inherit, (10079, NoW, R, Args)) \
  X(D, void, CopyTextureRegion, (TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t mipCount, TextureId destination, int32_t destinationElement, int32_t destinationMip, uint32_t flags), (source, sourceElement, sourceMip, mipCount, destination, destinationElement, destinationMip, flags), Default, Inherit, (10078, NoW, R, Args)) \
  X(D, void, CopyTexture, (TextureId source, TextureId destination), (source, destination), Default, Inherit, (10077, NoW, R, Args))

// Sparse textures
#define ENGINE_RENDER_DEVICE_SPARSE_TEXTURE_OPERATIONS(X) \
  X(C, TileSize, CreateSparseTexture, (TextureId texture, int32_t width, int32_t height, int32_t format, int32_t mipCount, int32_t colorSpace), (texture, width, height, format, mipCount, colorSpace), Body, Inherit, (10075, W, R, Named)) \
  X(D, void, UpdateSparseTextureTile, (TextureId texture, int32_t x, int32_t y, int32_t mip, const void* pixels, int32_t dataSize, int32_t rowPitch), (texture, x, y, mip, pixels, dataSize, rowPitch), Default, Inherit, (10076, W, R, Named))

// Compute buffer contents and random-write targets
#define ENGINE_RENDER_DEVICE_COMPUTE_BUFFER_OPERATIONS(X) \
  X(D, void, SetComputeBufferData, (int32_t computeBufferId, const void* data, int32_t size), (computeBufferId, data, size), Default, Inherit, (10142, W, NoR, Named)) \
  X(Q, void, ReadComputeBufferData, (int32_t computeBufferId, void* destination, int32_t size), (computeBufferId, destination, size), Default, Inherit, (10143, W, R, Named)) \
  X(S, void, SetComputeBufferCounter, (int32_t computeBufferId, int32_t value), (computeBufferId, value), Default, Inherit, (10144, NoW, NoR, Args)) \
  X(D, void, CopyComputeBufferCount, (int32_t sourceBufferId, int32_t destinationBufferId, int32_t destinationOffset), (sourceBufferId, destinationBufferId, destinationOffset), Default, Inherit, (10145, NoW, NoR, Args)) \
  X(S, void, SetRandomWriteBuffer, (int32_t index, int32_t computeBufferId), (index, computeBufferId), Default, Inherit, (10146, NoW, NoR, Args)) \
  X(S, void, SetRandomWriteTexture, (int32_t index, RenderSurface* target), (index, target), Default, Inherit, (10147, NoW, NoR, Args)) \
  X(S, void, ClearRandomWriteTargets, (), (), Default, Inherit, (10148, NoW, NoR, Args)) \
  X(Q, bool, HasRandomWriteTargets, (), (), Default, Inherit, (0, NoW, NoR, Local))

// Compute constant buffers and compute buffers
#define ENGINE_RENDER_DEVICE_COMPUTE_RESOURCE_OPERATIONS(X) \
  X(C, void, CreateComputeConstantBuffers, (int32_t count, DeviceHandleCell* const* cells, const int32_t* sizes), (count, cells, sizes), Default, Inherit, (10152, NoW, R, Named)) \
  X(R, void, DestroyComputeConstantBuffers, (int32_t count, DeviceHandleCell* const* cells), (count, cells), Default, Inherit, (10153, NoW, R, Named)) \
  X(C, void, CreateComputeBuffer, (int32_t computeBufferId, int32_t count, int32_t stride, uint32_t flags), (computeBufferId, count, stride, flags), Default, Inherit, (10154, NoW, NoR, Args)) \
  X(R, void, DestroyComputeBuffer, (int32_t computeBufferId), (computeBufferId), Default, Inherit, (10155, NoW, NoR, Args))

// Compute dispatches
#define ENGINE_RENDER_DEVICE_COMPUTE_DISPATCH_OPERATIONS(X) \
  X(D, void, DispatchComputeIndirect, (DeviceHandleCell* program, int32_t argumentBufferId, int32_t argumentOffset), (program, argumentBufferId, argumentOffset), Default, Inherit, (10160, NoW, NoR, Args)) \
  X(D, void, DispatchCompute, (DeviceHandleCell* program, int32_t groupsX, int32_t groupsY, int32_t groupsZ), (program, groupsX, groupsY, groupsZ), Default, Inherit, (10159, NoW, NoR, Args))

// Procedural draws
#define ENGINE_RENDER_DEVICE_PROCEDURAL_DRAW_OPERATIONS(X) \
  X(D, void, DrawProcedural, (int32_t topology, int32_t vertexCount, int32_t instanceCount), (topology, vertexCount, instanceCount), Default, Own, (10161, NoW, NoR, Args)) \
  X(D, void, DrawProceduralIndirect, (int32_t topology, int32_t argumentBufferId, int32_t byteOffset), (topology, argumentBufferId, byteOffset), Default, Inherit, (10162, NoW, NoR, Args)) \
  X(D, void, DrawIndexedProcedural, (int32_t topology, DeviceBuffer* indexBuffer, int32_t indexCount, int32_t instanceCount, int32_t firstIndex), (topology, indexBuffer, indexCount, instanceCount, firstIndex), Default, Own, (10163, NoW, NoR, Args)) \
  X(D, void, DrawIndexedProceduralIndirect, (int32_t topology, DeviceBuffer* indexBuffer, int32_t argumentBufferId, int32_t byteOffset), (topology, indexBuffer, argumentBufferId, byteOffset), Default, Inherit, (10164, NoW, NoR, Args))

// One override declaration for each operation of a group.
#define ENGINE_RENDER_DEVICE_OVERRIDE(kind, result, name, parameters, arguments, base, null, command) \
  result name parameters override;
#define ENGINE_RENDER_DEVICE_OVERRIDES(group) group(ENGINE_RENDER_DEVICE_OVERRIDE)
// clang-format on
