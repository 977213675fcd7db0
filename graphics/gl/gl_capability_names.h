// The texts the capability set-up looks for: command-line options, the version string's words, the
// renderer and vendor markers that switch driver work-arounds, and the extension names behind each
// capability rule. Every list ends with a null entry; a rule holds "by extension" when the driver
// lists any one name of its list, unless the rule says all must be there.
#pragma once

// Command-line options: ignore every extension (the extension test's own option), and turn seamless
// cube-map filtering on at levels that do not have it by default.
constexpr const char* kGLSeamlessCubeMapsOption = "force-seamless-cubemaps";

// GL_VERSION of OpenGL ES contexts begins with these two words.
constexpr const char* kGLApiName = "OpenGL";
constexpr const char* kGLEsMark = "ES";
// The version detail until an ES version string gives one.
constexpr const char* kGLDefaultVersionDetail = "n/a";

// Renderer markers (searched in GL_RENDERER), by the work-arounds they select:
// 1 tile-based renderer whose blits read back through the CPU (also a mobile GPU vendor)
// 2 mobile GPU that needs each buffer bound on its own kind's target (also a mobile GPU vendor)
// 3 mobile GPU without a separate stencil buffer and unreliable timer queries (also a mobile vendor)
// 4 mobile GPU with unreliable timer queries
// 5 integrated GPU whose older drivers lack multisampled targets and the implementation read format
// 6 GPU with unreliable timer queries and depth clears
// 7 older driver without immutable texture storage and with broken ETC2 decoding (either text)
constexpr const char* kGLRendererMarkers[7] = {"PowerVR", "Mali", "Adreno", "Tegra", "Intel", "Radeon", "ATI"};
constexpr const char* kGLSeventhRendererMarkerAlternative = "AMD";
// A vendor (in GL_VENDOR) whose driver lacks array textures, storage for S3TC and program binaries.
constexpr const char* kGLVendorMarker = "Vivante";
// Renderers of the lowest device tier at ES 2.0.
constexpr const char* kGLEs2RendererMarkers[] = {
    "Mali-200",        "Mali-300",        "Mali-400",        "Mali-450",
    "Adreno (TM) 200", "Adreno (TM) 203", "Adreno (TM) 205", "Adreno (TM) 220",
    "PowerVR SGX 530", "PowerVR SGX 531", "PowerVR SGX 535", "PowerVR SGX 540",
    nullptr,
};
// Renderers whose BGRA uploads are broken.
constexpr const char* kGLNoBgraRendererMarkers[] = {"Adreno (TM)", "PowerVR SGX", "Mali-400 MP", nullptr};
// A renderer whose program binaries cannot be trusted.
constexpr const char* kGLNoBinaryCacheRendererMarker = "Mali-T760";

// Extensions, by the capability that needs them.
constexpr const char* kGLComputeExtensions[] = {  // all three
    "GL_ARB_compute_shader", "GL_ARB_shader_storage_buffer_object", "GL_ARB_shader_image_load_store", nullptr};
constexpr const char* kGLMultisampleRenderToTextureExtensions[] = {
    "GL_EXT_multisampled_render_to_texture", "GL_IMG_multisampled_render_to_texture", nullptr};
// The second of the list above reports its sample limit under its own name.
constexpr const char* kGLImgRenderToTextureExtension = "GL_IMG_multisampled_render_to_texture";
constexpr const char* kGLMultisampleExtensions[] = {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_multisample",
                                                    "GL_ANGLE_framebuffer_multisample",
                                                    "GL_APPLE_framebuffer_multisample", nullptr};
constexpr const char* kGLMultisamplePairExtensions[] = {  // both
    "GL_NV_framebuffer_multisample", "GL_NV_framebuffer_blit", nullptr};
constexpr const char* kGLAnisotropyExtensions[] = {"GL_EXT_texture_filter_anisotropic",
                                                   "GL_ARB_texture_filter_anisotropic", nullptr};
constexpr const char* kGLDrawBuffersExtension = "GL_EXT_draw_buffers";
constexpr const char* kGLDrawBuffersPairExtensions[] = {"GL_NV_draw_buffers", "GL_NV_fbo_color_attachments", nullptr};
constexpr const char* kGLBgraFullExtensions[] = {"GL_EXT_texture_format_BGRA8888", "GL_APPLE_texture_format_BGRA8888",
                                                 nullptr};
constexpr const char* kGLBgraUploadExtensions[] = {"GL_EXT_bgra", "GL_EXT_read_format_bgra",
                                                   "GL_IMG_texture_format_BGRA8888", nullptr};
constexpr const char* kGLTransformFeedbackBuffersExtension = "GL_ARB_transform_feedback3";
constexpr const char* kGLProgramBinaryExtensions[] = {"GL_ARB_get_program_binary", "GL_OES_get_program_binary",
                                                      nullptr};
constexpr const char* kGLRetrievableBinaryExtension = "GL_ARB_get_program_binary";
constexpr const char* kGLSrgbDecodeExtension = "GL_EXT_texture_sRGB_decode";
constexpr const char* kGLFramebufferSrgbExtensions[] = {"GL_EXT_sRGB_write_control", "GL_ARB_framebuffer_sRGB",
                                                        nullptr};
constexpr const char* kGLGeometryShaderExtensions[] = {"GL_EXT_geometry_shader", "GL_OES_geometry_shader",
                                                       "GL_ANDROID_extension_pack_es31a", nullptr};
constexpr const char* kGLTessellationExtensions[] = {"GL_EXT_tessellation_shader", "GL_OES_tessellation_shader",
                                                     "GL_ANDROID_extension_pack_es31a", nullptr};
constexpr const char* kGLUniformBufferExtension = "GL_ARB_uniform_buffer_object";
constexpr const char* kGLDebugLabelExtension = "GL_EXT_debug_label";
constexpr const char* kGLFramebufferBlitPairExtensions[] = {"GL_NV_framebuffer_blit", "GL_NV_read_buffer", nullptr};
constexpr const char* kGLFramebufferBlitExtension = "GL_ANGLE_framebuffer_blit";
constexpr const char* kGLSeparateFramebufferExtension = "GL_APPLE_framebuffer_multisample";
constexpr const char* kGLScaledResolveExtension = "GL_EXT_framebuffer_multisample_blit_scaled";
// Drivers with it accept framebuffers without colour attachments as they are.
constexpr const char* kGLNoDrawBufferNoneExtension = "GL_ARB_ES2_compatibility";
constexpr const char* kGLDepth24Extension = "GL_OES_depth24";
constexpr const char* kGLTextureStorageExtension = "GL_ARB_texture_storage";
constexpr const char* kGLTextureStorageEsExtension = "GL_EXT_texture_storage";
constexpr const char* kGLSizedFormatsEsExtension = "GL_OES_required_internalformat";
constexpr const char* kGLCopyImageExtensions[] = {"GL_ARB_copy_image", "GL_EXT_copy_image", "GL_OES_copy_image",
                                                  nullptr};
constexpr const char* kGLSamplerObjectExtension = "GL_ARB_sampler_objects";
constexpr const char* kGLMappedFlushExtensions[] = {"GL_EXT_map_buffer_range", "GL_APPLE_flush_buffer_range",
                                                    nullptr};
constexpr const char* kGLCopyBufferExtension = "GL_NV_copy_buffer";
constexpr const char* kGLVertexArrayExtensions[] = {"GL_OES_vertex_array_object", "GL_ARB_vertex_array_object",
                                                    nullptr};
constexpr const char* kGLDrawIndirectExtension = "GL_ARB_draw_indirect";
constexpr const char* kGLBaseVertexExtensions[] = {"GL_EXT_draw_elements_base_vertex",
                                                   "GL_OES_draw_elements_base_vertex",
                                                   "GL_ARB_draw_elements_base_vertex", nullptr};
constexpr const char* kGLPackedDepthStencilExtensions[] = {"GL_OES_packed_depth_stencil",
                                                           "GL_EXT_packed_depth_stencil", nullptr};
constexpr const char* kGLSeparateStencilExtension = "GL_OES_packed_depth_stencil";
constexpr const char* kGLClearDepthfExtension = "GL_ARB_ES2_compatibility";
constexpr const char* kGLReadFormatExtension = "GL_ARB_ES2_compatibility";
constexpr const char* kGLNonlinearDepthExtension = "GL_NV_depth_nonlinear";
constexpr const char* kGLCoverageSampleExtension = "GL_NV_coverage_sample";
constexpr const char* kGLMipLevelLimitExtension = "GL_APPLE_texture_max_level";
constexpr const char* kGLTimerQueryExtensions[] = {"GL_ARB_timer_query", "GL_EXT_timer_query", nullptr};
constexpr const char* kGLDisjointTimerQueryExtension = "GL_EXT_disjoint_timer_query";
constexpr const char* kGL3DTextureExtension = "GL_OES_texture_3D";
constexpr const char* kGLCubeArrayExtensions[] = {"GL_ARB_texture_cube_map_array", "GL_EXT_texture_cube_map_array",
                                                  "GL_OES_texture_cube_map_array", nullptr};
constexpr const char* kGLNpotExtensions[] = {"GL_OES_texture_npot", "GL_ARB_texture_non_power_of_two", nullptr};
constexpr const char* kGLSrgbExtension = "GL_EXT_sRGB";
constexpr const char* kGLSrgbWriteExtension = "GL_EXT_sRGB_write_control";
constexpr const char* kGLInstancingExtensions[] = {"GL_ARB_instanced_arrays", "GL_EXT_instanced_arrays",
                                                   "GL_ANGLE_instanced_arrays", nullptr};
constexpr const char* kGLDepthTextureExtensions[] = {"GL_OES_depth_texture", "GL_ANGLE_depth_texture",
                                                     "GL_ARB_depth_texture", "GL_OES_depth_texture_cube_map",
                                                     "GL_EXT_depth_texture", nullptr};
// Advanced blend equations, and those whose results are ordered between draws without a barrier.
constexpr const char* kGLAdvancedBlendExtensions[] = {"GL_KHR_blend_equation_advanced",
                                                      "GL_NV_blend_equation_advanced", nullptr};
constexpr const char* kGLCoherentBlendExtensions[] = {"GL_KHR_blend_equation_advanced_coherent",
                                                      "GL_NV_blend_equation_advanced_coherent", nullptr};
constexpr const char* kGLTextureMultisampleExtension = "GL_ARB_texture_multisample";
constexpr const char* kGLSparseTextureExtensions[] = {"GL_ARB_sparse_texture", "GL_EXT_sparse_texture", nullptr};
// Texture formats.
constexpr const char* kGLBgraTextureExtension = "GL_EXT_texture_format_BGRA8888";
constexpr const char* kGLS3tcExtensions[] = {"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1",
                                             "GL_ANGLE_texture_compression_dxt5", nullptr};
constexpr const char* kGLHalfFloatTextureExtension = "GL_OES_texture_half_float";
constexpr const char* kGLVertexHalfFloatExtension = "GL_OES_vertex_half_float";
constexpr const char* kGLRedGreenTextureExtension = "GL_EXT_texture_rg";
constexpr const char* kGLFloatTextureExtension = "GL_OES_texture_float";
constexpr const char* kGLBptcExtensions[] = {"GL_ARB_texture_compression_bptc", "GL_EXT_texture_compression_bptc",
                                             nullptr};
constexpr const char* kGLRgtcExtensions[] = {"GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc",
                                             nullptr};
constexpr const char* kGLPvrtcExtensions[] = {"GL_IMG_texture_compression_pvrtc",
                                              "GL_IMG_texture_compression_pvrtc2", nullptr};
constexpr const char* kGLEtc1Extensions[] = {"GL_OES_compressed_ETC1_RGB8_texture",
                                             "GL_OES_compressed_ETC1_RGB8_sub_texture", nullptr};
constexpr const char* kGLAtcExtensions[] = {"GL_AMD_compressed_ATC_texture", "GL_ATI_compressed_texture_atitc",
                                            "GL_ATI_texture_compression_atitc", nullptr};
constexpr const char* kGLEtc2Extensions[] = {"GL_ARB_ES3_compatibility", "GL_OES_compressed_ETC2_RGB8_texture",
                                             nullptr};
constexpr const char* kGLAstcExtensions[] = {"GL_KHR_texture_compression_astc_ldr",
                                             "GL_OES_texture_compression_astc", nullptr};
// Render-texture formats.
constexpr const char* kGLFloatRenderExtensions[] = {"GL_EXT_color_buffer_float", "GL_ARB_color_buffer_float",
                                                    "GL_OES_texture_float", nullptr};
constexpr const char* kGLHalfFloatRenderExtensions[] = {"GL_EXT_color_buffer_half_float",
                                                        "GL_OES_texture_half_float", nullptr};
constexpr const char* kGLPackedFloatRenderPairExtensions[] = {  // both
    "GL_APPLE_texture_packed_float", "GL_APPLE_color_buffer_packed_float", nullptr};
constexpr const char* kGLPackedFloatRenderExtension = "GL_NV_packed_float";
constexpr const char* kGL1010102RenderExtension = "GL_EXT_texture_type_2_10_10_10_REV";
