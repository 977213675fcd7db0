// The programs of the engine's shaders that the content tool assembles for each Direct3D back-end:
// the default shader's, the vertex-colour one, the sample lit one, the screen-space texture and
// font ones, the world-space unlit texture one, the sample sky's one colour, the halo, the
// impostor cards, the image effect's invert, the tree atlas pass and billboard batch, and the sample
// trees' boxes, the terrain material set's passes, the sample lit shader's GI passes, the GI debug
// view's preview and chart overlay, the cube-map passes, and the deferred paths' passes (Direct3D 11
// and 12 only).
#pragma once

enum class EngineProgram {
  kDefault,
  kVertexColor,
  kSampleLit,
  kScreenTexture,
  kFont,
  // The GUI's screen-space texture and text programs: as kScreenTexture and kFont, cut by the GUI
  // clip texture at the GUI clip rectangle.
  kGuiTexture,
  kGuiText,
  kUnlitTexture,
  kSampleSky,
  kSampleHalo,
  // The sample impostor cards and the sample trees' cards: one vertex program picking the view
  // from the view array, each with the colour its GLSL fragment section makes of the view.
  kSampleImpostor,
  kSampleTreeCard,
  // The built-in image effect: one minus the source texel, opaque.
  kImageInvert,
  // A mesh tree drawn into the billboard atlas: _MainTex times _TreeBillboardTint, unlit.
  kTreeBillboardPass,
  // The sample trees' boxes: _MainTex shaded by a fixed light from above.
  kSampleTreeBox,
  // The tree billboard batch: each tree's quad stood up along the atlas camera's right axis, the
  // atlas texel times the vertex colour, cut where the atlas is transparent.
  kTreeBillboardBatch,
  // The terrain material set on the patch vertex (local position, normal, the first UV set over
  // the terrain): the splat pass of four layers (control-weighted textures, normal maps bending the
  // normal, each layer's highlight), the base-map pass, the height-grey pass, and the base-map
  // shaders' GI input pass (the terrain's square placed in the atlas, the albedo or black).
  kTerrainSplat,
  kTerrainBaseMap,
  kTerrainHeightGrey,
  kTerrainGiInput,
  // The sample lit shader under GI: the lit colour plus the texture's colour times the realtime
  // lightmap (RGB9E5 words in RGBA8 texels, at the second UV set through
  // _DynamicLightmapScaleOffset); its GI input pass: the second UV set placed in the unit square,
  // the albedo image taking the texture's colour, the emission image _EmissionColor.
  kSampleLitGi,
  kSampleLitGiInput,
  // The sample lit shader's extra-light pass: the texture's colour by one further pixel light's
  // Lambert term and attenuation (a point light's falloff ramp, a spot's ramp and cone texture).
  kSampleLitExtraLight,
  // The GI debug view: the preview of _MainTex (scaled by its alpha with _GiPreviewDecode, by a
  // positive _GiPreviewRange.x, taken to gamma space with _GiPreviewGamma; alpha 1), and the chart
  // overlay (the second UV set placed through _DynamicLightmapScaleOffset, drawn in _Color).
  kGiPreview,
  kGiChartOverlay,
  // The cube-map passes on one face quad whose first UV set carries the cube direction: the
  // down-sampler (the four source texels under a target texel at _CubeSourceLevel, weighted), the
  // copy of one level, and the blend of two cube maps at the level.
  kCubeDownsample,
  kCubeCopy,
  kCubeBlend,
  // The sample lit shader's passes of the deferred paths: the G-buffer pass (albedo, no specular,
  // the world normal in 0..1, the ambient light on the albedo), the light pre-pass base pass (the
  // world normal in 0..1) and its final pass (the light buffer's gathered light at the pixel plus
  // the ambient light, on the texture's colour).
  kSampleLitGBuffer,
  kSampleLitPrePassBase,
  kSampleLitPrePassFinal,
  // The deferred paths' own shaders, each drawing over a light volume or a full-screen quad and
  // reading its buffers texel for texel at its own pixel: the deferred light and final passes, the
  // light pre-pass lighting (2 to the minus the light, or in HDR the light added), the reflections'
  // probe and composite passes, the light-volume stencil mark and the depth-normals texture.
  kDeferredLight,
  kDeferredFinal,
  kPrePassLight,
  kPrePassLightHdr,
  kReflectionsProbe,
  kReflectionsComposite,
  kStencilMark,
  kDepthNormals
};

// The fixed light of the sample trees' boxes: the direction towards it, and the shade as
// kSampleTreeBoxShade[0] + kSampleTreeBoxShade[1] times its Lambert term.
constexpr float kSampleTreeBoxLight[3] = {0.3f, 1.0f, 0.2f};
constexpr float kSampleTreeBoxShade[2] = {0.55f, 0.45f};

// The sample sky's colour on every face (linear values as its programs write them, alpha 1).
constexpr float kSampleSkyColor[3] = {0.85f, 0.55f, 0.25f};
