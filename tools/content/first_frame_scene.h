// The first-frame scene: what a data folder's scene needs to be seen. A camera looking down at two
// lit, textured cubes under a directional light and flat ambient light: the cube mesh, a checker
// Texture2D with its mip chain, our own lit shader (GLSL we write) and a material on it, each cube
// an entity with a transform, a mesh holder and a mesh renderer. The numbers are fixed: the tests'
// plain-GL reference draws the same scene from the same numbers.
//
// Variants for the tests: the camera drawing into the right half of the window over a second
// camera that only clears, a line strip around the cubes, and four kinds of bad content, each in one cube's objects only, so
// that the other cube still shows what a good frame looks like.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "tools/content/scene_records.h"


struct FirstFrameSceneOptions {
  bool halfViewport = false;   // the main camera draws the right half; a second camera clears the rest
  bool badMesh = false;        // cube B's mesh has an index past its vertices
  bool badTexture = false;     // cube B's texture stores a size its pixels disagree with
  bool missingShader = false;  // cube B's material names a shader that is not there
  bool badGlsl = false;        // cube B's material is on a shader whose GLSL does not compile
  bool sky = false;            // the main camera clears to our six-pass sky, from a sky component
  bool ambientSky = false;     // with sky: the scene's ambient light is captured from that sky
  bool screenElement = false;  // the main camera has a screen-element layer and a checker element
  bool text = false;           // the main camera has a screen-element layer and the screen text "game"
  bool ui = false;             // an overlay UI root with a gradient panel and a label element
  bool gui = false;            // an entity with the SampleGui script: a GUI label and a button
  bool imageEffect = false;    // the main camera carries the SampleImageInvert script, its image effect
  bool lineStrip = false;      // a line strip around the cubes, red at its start to blue at its end
  bool reflectionProbe = false;  // a real-time cube probe between the cubes, which reflect it (kSampleProbe*)
  bool probes = false;         // a box of light probes around the cubes, red ambient, lighting both cubes
  bool generated = false;      // cube A wears a generated material whose texture keeps a stored image
  bool generatedNoImage = false;  // the same without the stored image: the placeholder texel shows
  bool flare = false;  // the light and a glow entity between the cubes carry a flare; the camera a flare switch
  bool halo = false;   // the light's halo switch is on and the glow entity carries a halo
  bool flareSwitchOff = false;  // with flare: the camera's flare switch is stored disabled
  mutable int64_t flareShader = 0;  // set to the local ids of the flare and halo shaders when made
  mutable int64_t haloShader = 0;
  int64_t videoTexture = 0;    // the local id of a video file texture cube B's material shows, stored by the caller
  int64_t cubeBComponent = 0;  // the local id of a further component of cube B, stored by the caller
  int64_t cubeBNetworkComponent = 0;  // the local id of cube B's synchronised component, stored by the caller
  mutable int64_t cubeBEntity = 0;  // set to cube B's entity id when cubeBComponent is given
  int64_t cubeAComponent = 0;       // the same for cube A
  int64_t cubeADetailGroup = 0;     // the local id of cube A's detail-level group, stored by the caller
  mutable int64_t cubeAEntity = 0;  // set when either of the two is given; cube A's renderer is this + 3
  mutable int64_t cubeMesh = 0;     // set to the cubes' mesh's local id
  mutable int64_t litShader = 0;    // set to the sample lit shader's local id
  mutable int64_t litMaterial = 0;  // set to cube A's material's local id
  // Baked visibility data for the scene: two cells between the cubes joined through a gate, whose
  // stored state is closed with visibilityGateClosed (tools/content/sample_visibility.h).
  bool visibility = true;
  bool visibilityGateClosed = false;
  // The data begins past the camera, so the camera's cull falls back to the planes.
  bool visibilityCameraOutside = false;
  // The sun casts hard shadows, the cubes cast them, and a static box ("Back Box") stands above
  // the view behind both cubes (sample_visibility.h), a third object of the visibility data.
  bool shadowLight = false;
  // The GI scene: the cubes' mesh has the GI charts as its second UV set, the lit shader its GI
  // input pass and the realtime lightmap in its forward pass, cube A a material of the same texture
  // with the red emission kSampleGiEmission marked for realtime GI (only its GI input pass shows
  // it), and the scene's lighting data holds one GI system of both cubes in one output texture
  // (kSampleGiAtlasEdge texels square): cube A in its lower half, cube B in its upper half.
  bool gi = false;
  // With gi: cube A's emission is black (still marked for realtime GI), the picture the GI light is
  // measured against: the same scene, data and passes, with nothing for cube B's face to take.
  bool giEmissionOff = false;
  // With gi: cube B's lit shader takes its GI light from the cube map around it that the GI data
  // holds (the runtime samples the realtime lightmap into it; without this the cube map is sampled
  // but nothing draws it), and the script SampleGiShape sets a GI shape around cube B that lets half
  // of its light through; giShapeOff leaves the script out, the picture the shape is measured
  // against. The shader's OpenGL and Vulkan programs read the cube map, its Direct3D ones the
  // lightmap.
  bool giCubeMap = false;
  bool giShapeOff = false;
  // With gi: the sample terrain that make_scene adds after the scene (its objects from the id the
  // scene returns on) joins the GI system, over the upper half of its output texture
  // (kSampleGiTerrainScaleOffset). Cube B's charts lie there too: the terrain is drawn after the
  // cubes, so it covers their albedo there; the sample's transfer carries cube A's emission alone,
  // which the terrain leaves as it is.
  bool giTerrain = false;
  // A point light before cube A and a spot light shining down on cube B, both pixel lights
  // (kSampleLocalLights), beside the sun. Not with shadowLight, flare or halo: the lights of a file
  // share one stored layout, and those store the sun's otherwise.
  bool localLights = false;
  // With localLights: the spot light carries a cookie (kSampleCookie*), which takes the place of its
  // cone's radial falloff.
  bool spotCookie = false;
  // The main camera's rendering path: 1 forward (the main-light pass with the scene's light and
  // ambient), 2 light pre-pass, 3 deferred shading (0 vertex-lit, -1 the configuration's).
  int32_t renderingPath = 1;
};

// Where cube A stands: on the ground at this x, turned this many degrees about y.
constexpr float kSampleCubeAX = -1.2f;
constexpr double kSampleCubeATurn = 30.0;
constexpr float kSampleCubeBX = 1.2f;
constexpr double kSampleCubeBTurn = -30.0;

// The GI scene's numbers: the output texture's edge, the renderers' scale-offsets into it (scale x,
// y, offset x, y), cube A's emission, and the keys of its one system (data key, runtime key, and
// the output texture's atlas key).
constexpr int32_t kSampleGiAtlasEdge = 32;
constexpr float kSampleGiCubeAScaleOffset[4] = {1.0f, 0.5f, 0.0f, 0.0f};
constexpr float kSampleGiCubeBScaleOffset[4] = {1.0f, 0.5f, 0.0f, 0.5f};
constexpr float kSampleGiTerrainScaleOffset[4] = {1.0f, 0.5f, 0.0f, 0.5f};
constexpr FloatColor kSampleGiEmission{1.0f, 0.0f, 0.0f, 1.0f};
constexpr uint8_t kSampleGiDataKeyByte = 0xD1;
constexpr uint8_t kSampleGiRuntimeKeyByte = 0x51;
constexpr uint8_t kSampleGiAtlasKeyByte = 0xA7;
// The GI scene's probe set: its data key, its runtime key (the probe data's own), and its probes,
// a grid of 2 x 2 x 2 over the sample's probe box, each lit by the one element of the system's pair
// gather output (cube A's gathered emission) from cube A's direction, fully visible.
constexpr uint8_t kSampleGiProbeDataKeyByte = 0xE3;
constexpr uint8_t kSampleGiProbeRuntimeKeyByte = 0x63;
constexpr int32_t kSampleGiProbeCount = 8;
constexpr uint16_t kSampleGiProbeWeight = 32768;
constexpr uint8_t kSampleGiProbeVisibility = 15;
// The face of cube B turned towards cube A (its -x face, face 1 of the GI charts), and the share of
// cube A's gathered emission its texels take in the GI data's transfer: the input scale (of 4096)
// times the square of the 4-bit weight (of 225).
constexpr uint32_t kSampleGiFacingFace = 1;
// The texels along one face edge of cube B's GI cube map.
constexpr uint32_t kSampleGiCubeFaceSize = 8;
constexpr uint16_t kSampleGiFacingScale = 1638;
constexpr uint8_t kSampleGiFacingWeight = 15;
// The local-lights variant's lights: type (2 point, 0 spot), position, rotation about x (a spot
// shines along its rotated +z), colour, intensity, range and the spot's full cone angle in degrees.
struct SampleLocalLight {
  int32_t type;
  float position[3];
  double pitch;
  FloatColor color;
  float intensity;
  float range;
  float spotAngle;
};
constexpr SampleLocalLight kSampleLocalLights[2] = {
    {2, {-1.2f, 1.2f, -1.4f}, 0.0, {1.0f, 0.55f, 0.2f, 1.0f}, 2.0f, 4.0f, 30.0f},
    {0, {1.2f, 2.6f, -1.5f}, 59.0, {0.25f, 0.6f, 1.0f, 1.0f}, 2.5f, 8.0f, 50.0f}};

// The spot light's cookie of the cookie variant: kSampleCookieSize texels square, white, its alpha
// the radial falloff 1 - (2r)^2 of the texel's distance r from the centre (0 past the inscribed
// circle) in the bands of kSampleCookieBand columns that start at an even multiple of it, 0 in the
// others. Bilinear, clamped, no mips.
constexpr int32_t kSampleCookieSize = 32;
constexpr int32_t kSampleCookieBand = 4;

// The probes variant: 2 x 2 x 2 probes on the corners of this box around the cubes, cut into
// tetrahedra with hull cells, each probe's ambient this colour; the scene's lighting data names them.
constexpr float kSampleProbeBoxMin[3] = {-2.5f, -1.5f, -1.5f};
constexpr float kSampleProbeBoxSize[3] = {5.0f, 3.0f, 3.0f};
constexpr float kSampleProbeAmbient[3] = {0.6f, 0.05f, 0.05f};

// The reflection-probe variant: a real-time probe (refresh mode 1, every frame) between the cubes,
// its box holding both; its clip range is so short that its captures hold only its clear colour, so
// that each cube's reflection term (kSampleReflectionStrength times the capture) is that colour.
constexpr float kSampleProbePosition[3] = {0.0f, 0.5f, 0.0f};
constexpr float kSampleProbeBoxSizes[3] = {6.0f, 4.0f, 4.0f};
constexpr float kSampleProbeNear = 0.01f;
constexpr float kSampleProbeFar = 0.02f;
constexpr FloatColor kSampleProbeBackground{0.1f, 0.6f, 0.3f, 1.0f};

// The line strip variant: five world-space points on the ground plane around the cubes, the ends in
// front of them, drawn kSampleStripWidth wide facing the camera with rounded corners and caps, its
// colour running from kSampleStripStartColor to kSampleStripEndColor along its length, by our
// vertex-colour shader.
constexpr int32_t kSampleStripPointCount = 5;
constexpr float kSampleStripPoints[kSampleStripPointCount][3] = {
    {-2.8f, 0.0f, -1.5f}, {-2.8f, 0.0f, 1.6f}, {0.0f, 0.0f, 2.6f}, {2.8f, 0.0f, 1.6f}, {2.8f, 0.0f, -1.5f}};
constexpr float kSampleStripWidth = 0.3f;
constexpr int32_t kSampleStripCornerVertices = 4;
constexpr int32_t kSampleStripCapVertices = 4;
constexpr FloatColor kSampleStripStartColor{1.0f, 0.0f, 0.0f, 1.0f};
constexpr FloatColor kSampleStripEndColor{0.0f, 0.0f, 1.0f, 1.0f};

// The UI variant: an overlay root (scale factor 1) over the whole 320 x 240 view, its origin at the
// view's centre. Its first element, "UI Panel", draws the stored gradient mesh of that name (red at
// the bottom, blue at the top) over the root-local rectangle below; the second, "UI Label", is
// placed at the root-local point below, flipped so that text rows run downwards, for the text "UI".
constexpr const char* kSampleUiPanelName = "UI Panel";
constexpr const char* kSampleUiLabelName = "UI Label";
constexpr float kSampleUiPanelLeft = -150, kSampleUiPanelBottom = 30, kSampleUiPanelWidth = 100, kSampleUiPanelHeight = 70;
constexpr float kSampleUiLabelX = 70, kSampleUiLabelY = 100;
constexpr FloatColor kSampleUiPanelBottomColor{0.9f, 0.2f, 0.2f, 1.0f};
constexpr FloatColor kSampleUiPanelTopColor{0.2f, 0.2f, 0.9f, 1.0f};

// The screen text of the text variant: in the built-in font at 32 pixels, pixel-correct, its lower
// centre (anchor 7) at (0.5, 0.1) of the viewport, white.
constexpr const char* kSampleScreenText = "game";
constexpr int32_t kSampleScreenTextSize = 32;
constexpr float kSampleScreenTextX = 0.5f;
constexpr float kSampleScreenTextY = 0.1f;

// The checker element of the screen-element variant: its rectangle in pixels of a 320 x 240 view,
// origin at the lower left (the element sits at (x + 32, y + 32) / size, scaled 64 pixels square).
constexpr int32_t kSampleElementX = 32;
constexpr int32_t kSampleElementY = 144;
constexpr int32_t kSampleElementSize = 64;

// A material named name on the shader of local id shaderId with the texture of local id textureId as
// its _MainTex (0: none). With a realtime emission it stores that colour as _EmissionColor and its
// flags word marks the material for realtime GI emission. floats are stored values of float
// properties (by property name); only those the shader declares reach the material's values.
StoredObjectData StoreMaterial(const char* name, int64_t localId, int64_t shaderId, int64_t textureId,
                               const FloatColor* realtimeEmission = nullptr,
                               const std::vector<std::pair<const char*, float>>& floats = {});

// An entity named name with a transform at position and rotation, followed by the components given,
// with its tag (0: untagged).
void AddSceneEntity(ObjectFileWriter& writer, const char* name, int64_t entityId, const Vector3Record& position,
                    const QuaternionRecord& rotation, const std::vector<int64_t>& components, bool bigEndian,
                    uint16_t tag = 0);

// Adds the scene's objects with local ids from firstId on; returns the first id it left unused.
// The scene render settings come with it. False in *ok when an object could not be made.
int64_t AddFirstFrameScene(ObjectFileWriter& writer, int64_t firstId, const FirstFrameSceneOptions& options,
                           bool* ok);
