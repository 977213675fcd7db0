// The content tool that makes our sample scenes: an object file holding entities, each with a
// transform (position, rotation, scale, parent), written by the engine's own object-file writer.
//
//   make_scene --out PATH [--entities N] [--meshes M] [--version V] [--big-endian] [--no-layouts] [--pack PACK]
//              [--sample-controller] [--animation] [--navigation]
//   make_scene --data-folder FOLDER [--entities N] [--meshes M] [--plugin NAME]... [--camera CAMERA]...
//              [--linear] [--emitter-distance D] [--chime] [--particles] [--particle-quad (with --first-frame)]
//
// With --pack the scene is also packed into the pack archive PACK (LZ4 blocks) as its one member,
// named after the scene file.
// With --data-folder the tool writes a whole sample data folder the program starts from: the
// global-managers file naming the scene as the first one (and the plug-ins to load at start-up), and
// the main archive holding the scene. A data folder's scene also holds its cameras, each on an
// entity of its own (one clearing to a solid colour at depth 0 unless --camera names them:
// CAMERA is DEPTH:R:G:B with ":off" for a disabled camera), and a directional light on an entity of its
// own; beside them a ground (a mesh collider over a box mesh) and a falling box with a rigid body, and their 2D
// counterparts Ground2D and FallingSquare2D (box colliders, the square with a 2D rigid body). --linear makes the project's colour
// space linear. The first camera carries the sound listener, and an entity D (default 4, none for 0)
// in front of it a sound emitter looping the chime; --chime puts the same emitter into the
// first-frame scene.
// Entities are numbered 1, 3, 5, ... and their transforms 2, 4, 6, ...; the transform of every fourth
// entity is a child of the transform before it. References are stored as the engine stores them, so
// the loaded Entities own their transforms and the hierarchy is linked. The file holds the layouts of
// both types, so any later build reads it. With --meshes the file also holds M meshes (boxes, every
// second one compressed) after every other object, written by the engine's own mesh transfers.
// With --navigation the scene ends with the sample navigation mesh asset (class 238). A data folder's
// batch scene ends with the navigation mesh "SampleNavMesh", the scene's binding that names it, the
// agent "Walker" and its goal "WalkerGoal" beyond the mesh's wall, and the global-managers file holds
// the navigation area table.
// A data folder's scene, and with --sample-controller any scene, ends with the sample controller;
// --animation adds the sample clip "Sway" and a clip player that loops it on the second entity and
// on the first-frame scene's cube B, and in a data folder the skinned arm "Arm" bending at its
// elbow under a controller of its own (beside cube A in the first-frame scene). --mixer adds the sample mixer to a data folder's global-managers
// file (a master group and a child group at -12 dB in its start snapshot); the program plays the
// fanfare start-up sound through the child group. --vr-headset LIBRARY TRUST puts the headset runtime
// LIBRARY, signed, into a data folder's plug-in folder, with the signing chain, its trust anchor and
// the expected signer texts in the folder TRUST (kept apart: it holds the chain's keys); the program
// then takes -vr-devices signed-headset -vr-runtime-anchors TRUST/anchors.pem
// -vr-runtime-signers TRUST/signers.txt. --vr-splash makes the settings' VR splash image the engine's
// built-in one, so that a headset starts with its splash. --uncompressed-pack stores the data
// folder's main archive uncompressed (the corrupted-folder runs damage its objects through it).
// --usage-reporting turns usage reporting on with the web-service settings' custom addresses, left
// empty; --usage-server BASE also points the
// configuration and events addresses below BASE. --exception-server BASE turns exception reports on,
// posted below BASE, and gives the sample a project text; --fault-script puts a script that throws
// one exception at its first frame on the first entity.
// --network-sync gives the first-frame scene's cube B a synchronised component observing its
// transform, with scene identifier 1. --cluster turns the build settings' message-service switch on
// (the program's cluster options then work). --shadow-light makes the first-frame scene's sun cast hard
// shadows from the cubes and a static box above the view behind them; --local-lights adds a point
// light before cube A and a spot light over cube B (--spot-cookie gives the spot a striped cookie);
// --no-visibility leaves out
// the scene's baked visibility (its cameras cull by planes alone), --visibility-camera-outside
// bakes it so that the camera stands outside it.
// --game makes the sample game's data folder (sample_game.h): the first-frame scene's camera, sun,
// screen text, sparks and chime, with the player, crates, agents and navigation surface on the Hills
// terrain's plateau and the scripts that play it, and a second scene packed beside it; --game-hide
// leaves the player's or the agents' renderers or the terrain component disabled, or the score label
// out (the picture tests' regions).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/archives/pack_writer.h"
#include "files/objectfiles/object_file_writer.h"
#include "foundation/files/path_operations.h"
#include "foundation/text/path_text.h"
#include "foundation/files/file_system.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "objects/queries/entity_queries.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "render/lighting/visibility/visibility_data.h"
#include "tools/content/stored_record.h"
#include "physics/system/physics_constants.h"
#include "objects/core/load_activation_queue.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "app/startup/data_folder.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_data_folder.h"
#include "tools/content/sample_vr_headset.h"
#include "tools/content/sample_meshes.h"
#include "animation/clips/clip_asset.h"
#include "audio/components/sound_listener.h"
#include "tools/content/sample_emitter.h"
#include "tools/content/sample_classic_particles.h"
#include "tools/content/sample_particles.h"
#include "tools/content/sample_movie.h"
#include "tools/content/sample_clip.h"
#include "tools/content/sample_controller_clips.h"
#include "tools/content/sample_controller.h"
#include "tools/content/sample_skeleton.h"
#include "tools/content/sample_arm.h"
#include "tools/content/scene_records.h"
#include "tools/content/sample_scripts.h"
#include "tools/content/sample_batch_row.h"
#include "tools/content/sample_detail_levels.h"
#include "tools/content/sample_gi_data.h"
#include "gi/integration/gi_engine_manager.h"
#include "tools/content/sample_impostors.h"
#include "tools/content/sample_compute_kernel.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/sample_navigation.h"
#include "tools/content/sample_game.h"
#include "scripting/assets/script_asset.h"

using content_tools::Store;

namespace {

// The pack archive holding the scene as its one member, named after the scene file.
bool PackScene(const char* packPath, const char* scenePath, const std::vector<uint8_t>& bytes) {
  std::string name = scenePath;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  PackWriter writer;
  return writer.Open(packPath, false) && writer.ConfigureBlocks(kCompressionLz4, 5, 65536) &&
         writer.WriteData(bytes.data(), bytes.size()) && writer.AddEntry(name.c_str(), 0, 0, bytes.size()) &&
         writer.Finalize(nullptr);
}

constexpr ClassId kClassIdLightComponent = 108;

// The ground (a static mesh collider over a box mesh of size (10, 1, 10) whose top is at y 0) and
// FallingBox (a unit box of mass 1 at y 3 with the script that logs its collisions), from firstId
// on; the first id after them.
int64_t AddFallingBoxScene(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  const int64_t groundMeshId = firstId + 9;
  MeshColliderRecord ground;
  ground.owner = {0, firstId};
  ground.mesh = {0, groundMeshId};
  AddSceneEntity(writer, "Ground", firstId, {0.0f, 0.0f, 0.0f}, {}, {firstId + 2}, bigEndian);
  writer.AddStored(Store(ground, "MeshCollision", kClassIdMeshCollision, firstId + 2, bigEndian));
  const int64_t boxId = firstId + 3;
  RigidBodyRecord body;
  body.owner = {0, boxId};
  BoxColliderRecord box;
  box.owner = {0, boxId};
  AddSceneEntity(writer, "FallingBox", boxId, {0.0f, 3.0f, 0.0f}, {}, {boxId + 2, boxId + 3, boxId + 5}, bigEndian);
  writer.AddStored(Store(body, "RigidBodyComponent", kClassIdRigidBodyComponent, boxId + 2, bigEndian));
  writer.AddStored(Store(box, "BoxCollision", kClassIdBoxCollision, boxId + 3, bigEndian));
  // The script that logs the box's collisions.
  AddSampleScript(writer, kFallingBoxScriptClass, boxId, boxId + 4, bigEndian);
  writer.AddStored(StoreSampleGroundMesh(groundMeshId, bigEndian));
  return groundMeshId + 1;
}

// The 2D pair beside the falling box: Ground2D (a box collider of size (10, 1) without a rigid
// body, on the static body, at (20, -0.5, 0)) and FallingSquare2D (a rigid body of mass 1 and a
// unit box collider at (20, 3, 0), with the script that logs its 2D collisions), from firstId on;
// the first id after them.
int64_t AddFallingSquareScene2D(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  BoxCollider2DRecord ground;
  ground.owner = {0, firstId};
  ground.size = Float2{10.0f, 1.0f};
  AddSceneEntity(writer, "Ground2D", firstId, {20.0f, -0.5f, 0.0f}, {}, {firstId + 2}, bigEndian);
  writer.AddStored(Store(ground, "BoxCollision2D", kClassIdBoxCollision2D, firstId + 2, bigEndian));
  const int64_t squareId = firstId + 3;
  RigidBody2DRecord body;
  body.owner = {0, squareId};
  BoxCollider2DRecord square;
  square.owner = {0, squareId};
  AddSceneEntity(writer, "FallingSquare2D", squareId, {20.0f, 3.0f, 0.0f}, {}, {squareId + 2, squareId + 3, squareId + 5},
                 bigEndian);
  writer.AddStored(Store(body, "RigidBodyComponent2D", kClassIdRigidBody2D, squareId + 2, bigEndian));
  writer.AddStored(Store(square, "BoxCollision2D", kClassIdBoxCollision2D, squareId + 3, bigEndian));
  AddSampleScript(writer, kFallingSquare2DScriptClass, squareId, squareId + 4, bigEndian);
  return squareId + 6;
}

// DEPTH:R:G:B[:off]; false when the text is not of that form.
bool ParseCamera(const char* text, CameraRecord* out) {
  float depth = 0, r = 0, g = 0, b = 0;
  int used = 0;
  if (std::sscanf(text, "%f:%f:%f:%f%n", &depth, &r, &g, &b, &used) != 4) return false;
  const std::string rest = text + used;
  if (!rest.empty() && rest != ":off") return false;
  out->depth = depth;
  out->clearFlags = 2;
  out->backgroundColor = FloatColor{r, g, b, 1.0f};
  out->enabled = rest.empty() ? 1 : 0;
  return true;
}

// Cube B's synchronised component: a local id far above every other object's.
constexpr int64_t kSampleNetworkSyncId = 900001;

int Usage() {
  std::fprintf(stderr,
               "usage: make_scene --out PATH [--entities N] [--meshes M] [--version V] [--big-endian] [--no-layouts]"
                " [--pack PACK] [--sample-controller] [--animation] [--navigation]\n       make_scene --data-folder FOLDER [--entities N] [--meshes M] [--plugin NAME]..."
               " [--camera DEPTH:R:G:B[:off]]... [--linear] [--emitter-distance D] [--chime]\n"
               "                  [--first-frame [--half-viewport] [--bad-mesh] [--bad-texture] [--missing-shader]"
               " [--bad-glsl] [--sky [--ambient-sky]] [--screen-element] [--text] [--ui] [--gui] [--image-effect] [--line-strip] [--probes] [--gi [--gi-emission-off] [--gi-cube-map [--gi-shape-off]]]\n"
               "       [--reflection-probe] [--visibility-gate-closed] [--no-visibility] [--visibility-camera-outside]\n"
               "       [--shadow-light] [--local-lights [--spot-cookie]]\n"
               "                  [--flare [--flare-switch-off]] [--halo]\n"
               "       [--generated] [--generated-no-image]\n"
               "                   [--rendering-path -1..3] [--movie] [--detail-levels] [--impostors] [--compute-kernel] [--terrain [--terrain-surface] [--terrain-bare] [--terrain-cover-only] [--terrain-flat] [--terrain-tree-pair]] [--terrain-top-view T] [--terrain-four-layers [--terrain-four-layers-far]] [--particle-quad]] [--particle-modules] [--visibility-settings] [--mixer] [--cluster]\n"
               "                  [--vr-headset LIBRARY TRUST_FOLDER] [--vr-splash] [--uncompressed-pack] [--usage-reporting] [--usage-server BASE] [--exception-server BASE] [--download-sample] [--primitive-script] [--late-camera-script] [--fault-script] [--batch-objects] [--primitives] [--game [--game-hide player|agents|label|terrain]...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* pack = nullptr;
  const char* dataFolder = nullptr;
  long entities = 8;
  long meshes = 0;
  std::vector<std::string> plugins;  // listed in the build settings, loaded at start-up
  std::vector<CameraRecord> cameras;
  bool linear = false;
  bool firstFrame = false;
  bool particles = false;
  bool particleQuad = false;
  bool particleModules = false;  // the module sample "Fountain" with its "Splash" and its wind zone
  bool sampleController = false;
  bool animation = false;
  bool networkSync = false;
  bool visibilitySettings = false;
  bool mixer = false;
  bool movie = false;
  bool chime = false;  // the first-frame scene also holds the chime's emitter in front of the cubes
  bool detailLevels = false;  // cube A of the first-frame scene gets a detail-level group
  std::string vrHeadsetLibrary;  // with vrTrustFolder: the signed test headset in the data folder
  std::string vrTrustFolder;
  bool impostors = false;     // the first-frame scene gets two impostor cards behind the cubes
  bool computeKernel = false;  // the scene carries the sample's compute program, which `game` dispatches
  bool terrain = false;       // the sample terrain: in front of the first-frame cubes, or beside the falling box with a ball
  bool terrainSurface = false;  // the first-frame terrain's grass with a relief and its rock with a highlight
  bool terrainBare = false;     // the first-frame terrain without trees or cover: every pixel of it shows its layers
  bool terrainCoverOnly = false;  // the first-frame terrain with its patch of grass cover but without trees
  bool terrainFlat = false;     // the first-frame terrain as a flat ground at its origin's height, reaching nearer
  bool terrainTreePair = false;  // the first-frame terrain with the scaled mesh-tree pair, under a shadow-casting sun
  float terrainTopView = -1.0f;  // at or above 0: the first-frame scene's top view of a terrain at this tolerance
  bool terrainFourLayers = false;  // the first-frame scene's top view of the flat four-layer terrain
  bool terrainFourLayersFar = false;  // ... every patch of it drawn with its base-map material
  bool navigation = false;    // the scene ends with the sample navigation mesh asset
  bool downloadSample = false;  // the first entity's script downloads the address given to the game
  bool primitiveScript = false;  // the first entity's script makes a ready-made shape of each kind
  bool lateCameraScript = false;  // the first entity's image-effect script adds its camera later
  // The first-frame scene also holds what only the batch scene has: the falling box and square, the
  // embers, the walker with its crate, and an entity whose script makes the ready-made shapes.
  bool batchObjects = false;
  bool primitives = false;  // the first-frame scene's own script entity makes one shape of each kind behind the cubes
  bool faultScript = false;      // the first entity's script throws one exception
  bool game = false;             // the sample game on the Hills terrain's plateau, with its second scene
  SampleGameHidden gameHidden;   // --game-hide: what the game's picture tests leave undrawn
  bool gameLabelHidden = false;
  bool gameTerrainHidden = false;
  FirstFrameSceneOptions firstFrameOptions;
  ObjectFileWriteOptions options;
  float emitterDistance = kSampleEmitterDistance;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (argument == "--entities" && i + 1 < argc) {
      entities = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--meshes" && i + 1 < argc) {
      meshes = std::strtol(argv[++i], nullptr, 10);
    } else if (argument == "--version" && i + 1 < argc) {
      options.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--data-folder" && i + 1 < argc) {
      dataFolder = argv[++i];
    } else if (argument == "--vr-splash") {
      SetSampleVrSplashImage(true);
    } else if (argument == "--uncompressed-pack") {
      SetSamplePackUncompressed(true);
    } else if (argument == "--usage-reporting") {
      SetSampleUsageReporting(true, "");
    } else if (argument == "--usage-server" && i + 1 < argc) {
      SetSampleUsageReporting(true, argv[++i]);
    } else if (argument == "--exception-server" && i + 1 < argc) {
      SetSampleExceptionReports(argv[++i]);
    } else if (argument == "--vr-headset" && i + 2 < argc) {
      vrHeadsetLibrary = argv[++i];
      vrTrustFolder = argv[++i];
    } else if (argument == "--plugin" && i + 1 < argc) {
      plugins.push_back(argv[++i]);
    } else if (argument == "--camera" && i + 1 < argc) {
      CameraRecord camera;
      if (!ParseCamera(argv[++i], &camera)) return Usage();
      cameras.push_back(camera);
    } else if (argument == "--emitter-distance" && i + 1 < argc) {
      emitterDistance = std::strtof(argv[++i], nullptr);
    } else if (argument == "--chime") {
      chime = true;
    } else if (argument == "--linear") {
      linear = true;
    } else if (argument == "--first-frame") {
      firstFrame = true;
    } else if (argument == "--half-viewport") {
      firstFrameOptions.halfViewport = true;
    } else if (argument == "--bad-mesh") {
      firstFrameOptions.badMesh = true;
    } else if (argument == "--bad-texture") {
      firstFrameOptions.badTexture = true;
    } else if (argument == "--missing-shader") {
      firstFrameOptions.missingShader = true;
    } else if (argument == "--bad-glsl") {
      firstFrameOptions.badGlsl = true;
    } else if (argument == "--sky") {
      firstFrameOptions.sky = true;
    } else if (argument == "--ambient-sky") {
      firstFrameOptions.ambientSky = true;
    } else if (argument == "--screen-element") {
      firstFrameOptions.screenElement = true;
    } else if (argument == "--ui") {
      firstFrameOptions.ui = true;
    } else if (argument == "--gui") {
      firstFrameOptions.gui = true;
    } else if (argument == "--image-effect") {
      firstFrameOptions.imageEffect = true;
    } else if (argument == "--line-strip") {
      firstFrameOptions.lineStrip = true;
    } else if (argument == "--generated") {
      firstFrameOptions.generated = true;
    } else if (argument == "--generated-no-image") {
      firstFrameOptions.generatedNoImage = true;
    } else if (argument == "--gi") {
      firstFrame = true;
      firstFrameOptions.gi = true;
    } else if (argument == "--gi-emission-off") {
      firstFrameOptions.giEmissionOff = true;
    } else if (argument == "--gi-cube-map") {
      firstFrameOptions.giCubeMap = true;
    } else if (argument == "--gi-shape-off") {
      firstFrameOptions.giShapeOff = true;
    } else if (argument == "--probes") {
      firstFrameOptions.probes = true;
    } else if (argument == "--reflection-probe") {
      // A real-time reflection probe between the cubes, which the cubes' lit shader reflects.
      firstFrameOptions.reflectionProbe = true;
    } else if (argument == "--flare") {
      firstFrameOptions.flare = true;
    } else if (argument == "--halo") {
      firstFrameOptions.halo = true;
    } else if (argument == "--flare-switch-off") {
      firstFrameOptions.flareSwitchOff = true;
    } else if (argument == "--rendering-path" && i + 1 < argc) {
      firstFrameOptions.renderingPath = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
      if (firstFrameOptions.renderingPath < -1 || firstFrameOptions.renderingPath > 3) return Usage();
    } else if (argument == "--text") {
      firstFrameOptions.text = true;
    } else if (argument == "--pack" && i + 1 < argc) {
      pack = argv[++i];
    } else if (argument == "--particles") {
      particles = true;
    } else if (argument == "--particle-quad") {
      particleQuad = true;
    } else if (argument == "--particle-modules") {
      particleModules = true;
    } else if (argument == "--big-endian") {
      options.bigEndian = true;
    } else if (argument == "--no-layouts") {
      options.storeTrees = false;
    } else if (argument == "--sample-controller") {
      sampleController = true;
    } else if (argument == "--navigation") {
      navigation = true;
    } else if (argument == "--animation") {
      animation = true;
    } else if (argument == "--network-sync") {
      networkSync = true;
    } else if (argument == "--cluster") {
      SetSampleMessageService(true);
    } else if (argument == "--visibility-settings") {
      visibilitySettings = true;
    } else if (argument == "--visibility-gate-closed") {
      firstFrameOptions.visibilityGateClosed = true;
    } else if (argument == "--no-visibility") {
      firstFrameOptions.visibility = false;
    } else if (argument == "--visibility-camera-outside") {
      firstFrameOptions.visibilityCameraOutside = true;
    } else if (argument == "--shadow-light") {
      firstFrameOptions.shadowLight = true;
    } else if (argument == "--local-lights") {
      firstFrameOptions.localLights = true;
    } else if (argument == "--spot-cookie") {
      firstFrameOptions.spotCookie = true;
    } else if (argument == "--mixer") {
      mixer = true;
    } else if (argument == "--movie") {
      movie = true;
    } else if (argument == "--detail-levels") {
      detailLevels = true;
    } else if (argument == "--impostors") {
      impostors = true;
    } else if (argument == "--compute-kernel") {
      computeKernel = true;
    } else if (argument == "--terrain") {
      terrain = true;
    } else if (argument == "--terrain-surface") {
      terrainSurface = true;
    } else if (argument == "--terrain-bare") {
      terrainBare = true;
    } else if (argument == "--terrain-cover-only") {
      terrainCoverOnly = true;
    } else if (argument == "--terrain-flat") {
      terrainFlat = true;
    } else if (argument == "--terrain-tree-pair") {
      terrainTreePair = true;
      firstFrameOptions.shadowLight = true;
    } else if (argument == "--download-sample") {
      downloadSample = true;
    } else if (argument == "--primitive-script") {
      primitiveScript = true;
    } else if (argument == "--late-camera-script") {
      lateCameraScript = true;
    } else if (argument == "--batch-objects") {
      firstFrame = true;
      batchObjects = true;
    } else if (argument == "--primitives") {
      firstFrame = true;
      primitives = true;
    } else if (argument == "--fault-script") {
      faultScript = true;
    } else if (argument == "--game-hide" && i + 1 < argc) {
      const std::string what = argv[++i];
      if (what == "player") {
        gameHidden.player = true;
      } else if (what == "agents") {
        gameHidden.agents = true;
      } else if (what == "label") {
        gameLabelHidden = true;
      } else if (what == "terrain") {
        gameTerrainHidden = true;
      } else {
        return Usage();
      }
    } else if (argument == "--game") {
      // The game is seen through the first-frame scene's camera and lit by its sun; the screen text
      // is its score label, cube A's controller its door, the chime its one-shot sound and the
      // sparks its bursts.
      game = true;
      firstFrame = true;
      firstFrameOptions.text = true;
      chime = true;
      particles = true;
      animation = true;
    } else if (argument == "--terrain-four-layers") {
      terrainFourLayers = true;
    } else if (argument == "--terrain-four-layers-far") {
      terrainFourLayersFar = true;
    } else if (argument == "--terrain-top-view" && i + 1 < argc) {
      terrainTopView = std::strtof(argv[++i], nullptr);
    } else {
      return Usage();
    }
  }
  if (dataFolder != nullptr && out == nullptr) out = "scene0";
  if (game && gameLabelHidden) firstFrameOptions.text = false;
  if (out == nullptr || entities < 0 || entities > 10000000 || meshes < 0 || meshes > 1000) return Usage();

  ObjectFileWriter writer;
  // A data folder's scene also holds the sample script's asset and a script component on its first
  // entity, after the entities' and transforms' ids.
  const bool withScript = dataFolder != nullptr && entities > 0;
  const int64_t scriptAssetId = 2 * entities + 1;
  const int64_t scriptComponentId = scriptAssetId + 1;
  // With --animation the sample clip and the clip players of the second entity and of cube B, the
  // controller's clips Bob and Turn and the controller component take the six ids after the meshes;
  // everything else follows them. The component goes on cube A of the first-frame scene, else on the
  // first entity.
  const int64_t clipId = scriptComponentId + 1 + meshes;
  const int64_t entityPlayerId = clipId + 1;
  const int64_t cubePlayerId = clipId + 2;
  const int64_t bobClipId = clipId + 3;
  const int64_t turnClipId = clipId + 4;
  const int64_t controllerComponentId = clipId + 5;
  const int64_t cubeClipId = clipId + 6;
  const int64_t afterMeshes = clipId + (animation ? 7 : 0);
  const bool playerOnEntity = animation && entities > 1;
  const bool controllerOnCube = animation && dataFolder != nullptr && firstFrame;
  const bool controllerOnEntity = animation && !controllerOnCube && entities > 0;
  std::shared_ptr<const LayoutTree> entityTree;
  std::shared_ptr<const LayoutTree> transformTree;
  for (long e = 0; e < entities; ++e) {
    const int64_t entityId = 2 * e + 1;
    const int64_t transformId = entityId + 1;
    EntityRecord entity;
    entity.name = ("Entity " + std::to_string(e)).c_str();
    entity.layer = static_cast<int32_t>(e % 8);
    entity.components.push_back({0, transformId});
    if (withScript && e == 0) entity.components.push_back({0, scriptComponentId});
    if (playerOnEntity && e == 1) entity.components.push_back({0, entityPlayerId});
    if (controllerOnEntity && e == 0) entity.components.push_back({0, controllerComponentId});
    TransformRecord transform;
    transform.owner = {0, entityId};
    transform.position = {static_cast<float>(e), 0.5f * static_cast<float>(e % 10), -static_cast<float>(e % 7)};
    transform.scale = {1, 1, 1};
    if (e % 4 == 3) transform.parent = {0, transformId - 2};
    if (e % 4 == 2 && e + 1 < entities) transform.children.push_back({0, transformId + 2});
    StoredObjectData storedEntity = Store(entity, "Entity", kClassIdEntity, entityId, options.bigEndian);
    StoredObjectData storedTransform =
        Store(transform, "TransformComponent", kClassIdTransformComponent, transformId, options.bigEndian);
    // One layout per type.
    if (entityTree == nullptr) entityTree = storedEntity.tree;
    if (transformTree == nullptr) transformTree = storedTransform.tree;
    storedEntity.tree = entityTree;
    storedTransform.tree = transformTree;
    writer.AddStored(std::move(storedEntity));
    writer.AddStored(std::move(storedTransform));
  }
  if (withScript) {
    ScriptAsset asset(kMemoryTagDefault, 0);
    FillSampleScriptAsset(asset, downloadSample    ? kSampleDownloadScriptClass
                                 : primitiveScript ? kPrimitiveMakerScriptClass
                                 : lateCameraScript ? kLateCameraEffectScriptClass
                                 : faultScript     ? kSampleFaultScriptClass
                                                   : kSampleScriptClass);
    writer.AddStored(Store(asset, "ScriptAsset", kClassIdScriptAsset, scriptAssetId, options.bigEndian));
    // The sample script's component holds its fields; the other scripts store none.
    auto storeComponent = [&](auto component) {
      component.owner = {0, 1};
      component.script = {0, scriptAssetId};
      writer.AddStored(Store(component, "ScriptComponent", kClassIdScriptComponent, scriptComponentId, options.bigEndian));
    };
    if (downloadSample || primitiveScript || lateCameraScript || faultScript) {
      storeComponent(FieldlessScriptComponentRecord{});
    } else {
      storeComponent(ScriptComponentRecord{});
    }
  }
  std::shared_ptr<const LayoutTree> meshTree;
  for (long m = 0; m < meshes; ++m) {
    StoredObjectData stored = StoreSampleMesh(static_cast<uint32_t>(m), scriptComponentId + 1 + m, options.bigEndian);
    if (meshTree == nullptr) meshTree = stored.tree;
    stored.tree = meshTree;
    writer.AddStored(std::move(stored));
  }
  int64_t skeletonId = 0;
  int64_t listenerCameraEntity = 0;
  if (dataFolder != nullptr && firstFrame) {
    // The scene to be seen takes the place of the plain cameras and light.
    bool made = false;
    if (animation) firstFrameOptions.cubeBComponent = cubePlayerId;
    if (networkSync) firstFrameOptions.cubeBNetworkComponent = kSampleNetworkSyncId;
    if (controllerOnCube) firstFrameOptions.cubeAComponent = controllerComponentId;
    if (movie) firstFrameOptions.videoTexture = kSampleMovieId;
    // --detail-levels: cube A's group and the flat box take the ids before the scene's.
    const int64_t detailId = afterMeshes;
    if (detailLevels) firstFrameOptions.cubeADetailGroup = detailId;
    // --impostors: the cards' objects take the ids after those.
    const int64_t impostorId = detailId + (detailLevels ? kSampleDetailLevelIds : 0);
    // The terrain's objects follow the scene's, so the GI scene can name its component.
    firstFrameOptions.giTerrain = firstFrameOptions.gi && terrain && terrainTopView < 0.0f;
    skeletonId = AddFirstFrameScene(writer, impostorId + (impostors ? kSampleImpostorIds : 0), firstFrameOptions, &made);
    if (!made) {
      std::fprintf(stderr, "make_scene: could not make the first-frame scene\n");
      return 1;
    }
    if (detailLevels) {
      AddSampleDetailLevels(writer, detailId, firstFrameOptions.cubeAEntity, firstFrameOptions.cubeMesh,
                            firstFrameOptions.litMaterial, options.bigEndian);
    }
    if (impostors && !AddSampleImpostor(writer, impostorId, options.bigEndian)) {
      std::fprintf(stderr, "make_scene: could not make the impostor cards\n");
      return 1;
    }
    // --terrain: the terrain's objects take the ids after the scene's; --terrain-top-view T: the
    // height-grey terrain under its top camera.
    if (terrain || terrainTopView >= 0.0f) {
      SampleTerrainPlacement placement = terrainFlat ? kFlatFirstFrameSampleTerrain : kFirstFrameSampleTerrain;
      placement.layerSurfaces = terrainSurface;
      if (terrainBare || terrainCoverOnly) placement.treeCount = 0;
      if (terrainBare) placement.grassPatch = false;
      if (terrainTreePair) {
        // Only the pair, drawn as meshes wherever the camera stands.
        placement.treePair = true;
        placement.grassPatch = false;
        placement.windZoneRadius = 0.0f;
        placement.treeMeshDistance = 50.0f;
      }
      skeletonId = terrainTopView >= 0.0f ? AddSampleTerrainTopView(writer, skeletonId, terrainTopView)
                                          : AddSampleTerrain(writer, skeletonId, placement, options.bigEndian);
      if (skeletonId == 0) {
        std::fprintf(stderr, "make_scene: could not make the sample terrain\n");
        return 1;
      }
    }
    if (terrainFourLayers) {
      skeletonId = AddSampleFourLayerTopView(writer, skeletonId, terrainFourLayersFar);
      if (skeletonId == 0) {
        std::fprintf(stderr, "make_scene: could not make the four-layer terrain\n");
        return 1;
      }
    }
    if (game) {
      SampleTerrainPlacement placement = kGameSampleTerrain;
      placement.drawn = !gameTerrainHidden;
      skeletonId = AddSampleTerrain(writer, skeletonId, placement, options.bigEndian);
      if (skeletonId == 0) {
        std::fprintf(stderr, "make_scene: could not make the sample terrain\n");
        return 1;
      }
      skeletonId = AddSampleGame(writer, skeletonId, firstFrameOptions.cubeMesh, firstFrameOptions.litMaterial,
                                 gameHidden, options.bigEndian);
    }
    if (batchObjects) {
      skeletonId = AddFallingSquareScene2D(writer, AddFallingBoxScene(writer, skeletonId, options.bigEndian),
                                           options.bigEndian);
      // The row of pebbles the renderer batches, with the ids after the 2D pair's.
      AddSampleBatchRow(writer, skeletonId, firstFrameOptions.cubeMesh, firstFrameOptions.litMaterial,
                        options.bigEndian);
      skeletonId += kSampleBatchRowCount * kSampleBatchRowIdsEach;
    }
    // The movie on cube B's material, its sound on an emitter in front of the cubes.
    if (movie) {
      AddSampleMovie(writer, kSampleMovieId, kSampleMovieId + 1, options.bigEndian);
      AddSampleChimeEmitter(writer, writer.GetLargestLocalId() + 1, 10.0f, emitterDistance, options.bigEndian,
                            kSampleMovieId + 1);
    }
  } else if (dataFolder != nullptr) {
    // Each camera and the light on an entity of their own, after everything else.
    if (cameras.empty()) cameras.push_back(CameraRecord{});
    int64_t next = afterMeshes;
    for (size_t c = 0; c < cameras.size(); ++c) {
      const int64_t entityId = next;
      cameras[c].owner = {0, entityId};
      const std::string name = "Camera " + std::to_string(c);
      // The first camera's entity also carries the sound listener, whose id comes after everything
      // else: the entity is written once that id is known.
      if (c == 0) {
        listenerCameraEntity = entityId;
      } else {
        AddSceneEntity(writer, name.c_str(), entityId, {0.0f, 1.0f, 10.0f + static_cast<float>(c)}, {}, {entityId + 2},
                       options.bigEndian);
      }
      writer.AddStored(Store(cameras[c], "Camera", kClassIdCamera, entityId + 2, options.bigEndian));
      next += 3;
    }
    LightRecord light;
    light.owner = {0, next};
    AddSceneEntity(writer, "Sun", next, {0.0f, 10.0f, 0.0f}, {}, {next + 2}, options.bigEndian);
    writer.AddStored(Store(light, "Light", kClassIdLightComponent, next + 2, options.bigEndian));
    // The ground and the box that falls onto it, after the light.
    skeletonId = AddFallingSquareScene2D(writer, AddFallingBoxScene(writer, next + 3, options.bigEndian),
                                         options.bigEndian);
    // --terrain: the terrain beside them, with the ball that falls onto its plateau.
    if (terrain) {
      skeletonId = AddSampleTerrain(writer, skeletonId, kBatchSampleTerrain, options.bigEndian);
      if (skeletonId == 0) {
        std::fprintf(stderr, "make_scene: could not make the sample terrain\n");
        return 1;
      }
    }
  }
  if (dataFolder != nullptr) {
    // The arm skeleton that the skinned sample binds to, after everything else.
    bool built = false;
    writer.AddStored(StoreSampleArmSkeleton(skeletonId, options.bigEndian, &built));
    if (!built) {
      std::fprintf(stderr, "make_scene: could not build the arm skeleton\n");
      return 1;
    }
  }
  const int64_t controllerId = dataFolder != nullptr ? skeletonId + 1 : afterMeshes;
  if (dataFolder != nullptr || sampleController || animation) {
    // The sample controller, last.
    bool built = false;
    writer.AddStored(StoreSampleController(controllerId, animation ? bobClipId : 0, animation ? turnClipId : 0,
                                           options.bigEndian, &built));
    if (!built) {
      std::fprintf(stderr, "make_scene: could not build the sample controller\n");
      return 1;
    }
  }
  if (animation) {
    bool built = false;
    // Each player sways about the pose its entity starts in: the second entity (placed as the
    // entity loop above places it, unturned) and cube B each get a clip of their own.
    writer.AddStored(StoreSampleClip(clipId, Float3{1.0f, 0.5f, -1.0f}, 0.0, options.bigEndian, &built));
    if (built && firstFrameOptions.cubeBEntity != 0) {
      writer.AddStored(StoreSampleClip(cubeClipId, Float3{kSampleCubeBX, 0, 0}, kSampleCubeBTurn, options.bigEndian,
                                       &built));
    }
    if (!built) {
      std::fprintf(stderr, "make_scene: could not build the sample clip\n");
      return 1;
    }
    // Each player plays its clip from the start, looping.
    const auto storePlayer = [&](int64_t owner, int64_t id, int64_t clip) {
      ClipPlayerRecord player;
      player.owner = {0, owner};
      player.defaultClip = {0, clip};
      player.clips.push_back({0, clip});
      player.wrapMode = kClipWrapModeLoop;
      writer.AddStored(Store(player, "ClipPlayerComponent", kClassIdClipPlayerRecord, id, options.bigEndian));
    };
    if (playerOnEntity) storePlayer(3, entityPlayerId, clipId);
    if (animation && firstFrameOptions.cubeBEntity != 0) {
      storePlayer(firstFrameOptions.cubeBEntity, cubePlayerId, cubeClipId);
    }
    // The controller's clips start from the pose of the entity that plays them (the first entity
    // stands at the origin, unturned), and its component binds to that entity's transform.
    const Float3 start = controllerOnCube ? Float3{kSampleCubeAX, 0, 0} : Float3{0, 0, 0};
    const double turn = controllerOnCube ? kSampleCubeATurn : 0.0;
    bool bob = false;
    bool turned = false;
    writer.AddStored(StoreSampleBobClip(bobClipId, start, options.bigEndian, &bob));
    writer.AddStored(StoreSampleTurnClip(turnClipId, turn, options.bigEndian, &turned));
    if (!bob || !turned) {
      std::fprintf(stderr, "make_scene: could not build the controller's clips\n");
      return 1;
    }
    const int64_t owner = controllerOnCube ? firstFrameOptions.cubeAEntity : 1;
    if (controllerOnCube || controllerOnEntity) {
      ControllerComponentRecord component;
      component.base.owner = {0, owner};
      component.controllerAsset = {0, controllerId};
      writer.AddStored(Store(component, "ControllerAnimationComponent", kClassIdControllerComponentRecord,
                             controllerComponentId, options.bigEndian));
    }
  }
  if (firstFrameOptions.cubeBNetworkComponent != 0 && firstFrameOptions.cubeBEntity != 0) {
    NetworkSyncRecord view;
    view.owner = {0, firstFrameOptions.cubeBEntity};
    view.identifier.number = 1;
    writer.AddStored(Store(view, "NetworkSyncComponent", kClassIdNetworkSyncRecord, kSampleNetworkSyncId,
                           options.bigEndian));
  }
  if (animation && dataFolder != nullptr) {
    // The skinned arm, following the arm skeleton: beside cube A in the first-frame scene (on its
    // far side from cube B, drawn with its material), else behind the entities.
    bool built = false;
    const Vector3Record place = firstFrame ? Vector3Record{kSampleCubeAX - 1.9f, 0.3f, 0.0f}
                                           : Vector3Record{0.0f, 0.0f, 5.0f};
    AddSampleArm(writer, writer.GetLargestLocalId() + 1, place, skeletonId,
                 firstFrame ? firstFrameOptions.litMaterial : 0, options.bigEndian, &built);
    if (!built) {
      std::fprintf(stderr, "make_scene: could not build the arm\n");
      return 1;
    }
  }
  if (listenerCameraEntity != 0) {
    const int64_t listenerId = writer.GetLargestLocalId() + 1;
    // The first camera is the scene's main one: its entity carries the main-camera tag.
    AddSceneEntity(writer, "Camera 0", listenerCameraEntity, {0.0f, 1.0f, 10.0f}, {},
                   {listenerCameraEntity + 2, listenerId}, options.bigEndian, static_cast<uint16_t>(kMainCameraTag));
    EnableableComponentRecord listener;
    listener.owner = {0, listenerCameraEntity};
    writer.AddStored(Store(listener, "SoundListener", kClassIdSoundListener, listenerId, options.bigEndian));
    // The chime's emitter in front of the listener, unless asked to leave it out.
    if (emitterDistance > 0.0f) {
      AddSampleChimeEmitter(writer, writer.GetLargestLocalId() + 1, 10.0f, emitterDistance, options.bigEndian);
    }
  }
  // Asked for, the first-frame scene's chime emitter (after every object whose id is set in advance).
  if (firstFrame && chime && !movie && dataFolder != nullptr && emitterDistance > 0.0f) {
    AddSampleChimeEmitter(writer, writer.GetLargestLocalId() + 1, 10.0f, emitterDistance, options.bigEndian);
  }
  if (computeKernel && dataFolder != nullptr &&
      !AddSampleComputeKernel(writer, writer.GetLargestLocalId() + 1, options.bigEndian)) {
    std::fprintf(stderr, "make_scene: could not make the compute kernel\n");
    return 1;
  }
  // The sample particle system, with ids after everything else.
  if (particles && dataFolder != nullptr) {
    AddSampleSparks(writer, writer.GetLargestLocalId() + 1, firstFrame ? kFirstFrameSparksPosition : kBatchSparksPosition,
                    options.bigEndian);
    // Beside them in the batch scene, the classic particle object, with the script that reads it
    // through the classic bindings (its asset and component after the object's eight ids).
    if (!firstFrame || batchObjects) {
      const int64_t embersId = writer.GetLargestLocalId() + 1;
      AddSampleEmbers(writer, embersId, kBatchEmbersPosition, options.bigEndian, embersId + 9);
      AddSampleScript(writer, kEmbersScriptClass, embersId, embersId + 8, options.bigEndian);
    }
  }
  if (particleModules && dataFolder != nullptr) {
    const Vector3Record& place = firstFrame ? kFirstFrameFountainPosition : kBatchFountainPosition;
    AddSampleFountain(writer, writer.GetLargestLocalId() + 1, place, options.bigEndian);
  }
  if (particleQuad && dataFolder != nullptr && firstFrame) {
    AddSampleParticleQuad(writer, writer.GetLargestLocalId() + 1, options.bigEndian);
  }
  // The first-frame scene has visibility settings of its own.
  if (visibilitySettings && !firstFrame) {
    // The scene's visibility settings, last: a key of its own and no data asset yet.
    SceneVisibilitySettings settings(kMemoryTagDefault, 0);
    settings.key = SceneVisibilityKey{{0x5CE4E001u, 1, 2, 3}};
    writer.AddStored(Store(settings, "SceneVisibilitySettings", kClassIdSceneVisibilitySettings,
                           writer.GetLargestLocalId() + 1, options.bigEndian));
  }
  std::vector<uint8_t> bytes;
  if (navigation) writer.AddStored(StoreSampleNavigationAsset(writer.GetLargestLocalId() + 1, options.bigEndian));
  // The batch scene of a data folder walks on the sample navigation mesh, which its binding names.
  if (dataFolder != nullptr && (!firstFrame || batchObjects)) {
    AddSampleNavMeshScene(writer, writer.GetLargestLocalId() + 1, options.bigEndian);
    AddSampleWalker(writer, writer.GetLargestLocalId() + 1, options.bigEndian);
    AddSampleCrate(writer, writer.GetLargestLocalId() + 1, options.bigEndian);
  }
  if (dataFolder != nullptr && (batchObjects || primitives)) {
    // Its entity, transform, script asset and script component. The shapes go from its place along
    // -x: in the batch scene far from its centre, in the first-frame scene in a row behind the
    // cubes and above them, where the camera sees each whole.
    const int64_t makerId = writer.GetLargestLocalId() + 1;
    const Vector3Record place = batchObjects ? kBatchPrimitivesStart : kFirstFramePrimitivesStart;
    AddSceneEntity(writer, "Primitive Maker", makerId, place, {}, {makerId + 3}, options.bigEndian);
    AddSampleScript(writer, kPrimitiveMakerScriptClass, makerId, makerId + 2, options.bigEndian);
  }
  if (!writer.Build(options, bytes)) return 1;
  CreateFileSystem();
  if (dataFolder != nullptr) {
    // The flare and halo variant's shaders fill the configuration's built-in slots 6 and 7.
    if (firstFrameOptions.haloShader != 0) SetSampleBuiltinShader(6, firstFrameOptions.haloShader);
    if (firstFrameOptions.flareShader != 0) SetSampleBuiltinShader(7, firstFrameOptions.flareShader);
    if (game) {
      std::vector<uint8_t> second;
      if (!BuildGameSecondScene(second)) {
        std::fprintf(stderr, "make_scene: could not make the game's second scene\n");
        DestroyFileSystem();
        return 1;
      }
      SetSampleSecondScene(kGameSecondSceneName, second);
    }
    bool folderWritten = WriteSampleDataFolder(dataFolder, out, bytes, plugins, linear, firstFrameOptions.litShader, mixer);
    // The GI scene's data lies where the game looks for the scene's: beside it, under GI.
    if (folderWritten && firstFrameOptions.gi) {
      folderWritten = WriteSampleGiDataFolder(AppendPathName(CoreString(dataFolder), GiDataFolderOfScenePath(CoreString(out))));
    }
    DestroyFileSystem();
    if (folderWritten && game) folderWritten = WriteGameFiles(dataFolder);
    if (!folderWritten) return 1;
    if (!vrHeadsetLibrary.empty() && !InstallSignedVrHeadset(dataFolder, vrHeadsetLibrary, vrTrustFolder)) return 1;
    std::printf("%s: global managers and %s (%ld entities with transforms, %ld meshes, %zu cameras and a light) in %s\n",
                dataFolder, out, entities, meshes, cameras.size(), kMainArchiveName);
    return 0;
  }
  bool written = WriteFileFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), CoreString(out));
  if (written && pack != nullptr) written = PackScene(pack, out, bytes);
  DestroyFileSystem();
  if (!written) {
    std::fprintf(stderr, "make_scene: could not write %s\n", pack != nullptr ? pack : out);
    return 1;
  }
  std::printf("%s: %ld entities with transforms, %ld meshes\n", out, entities, meshes);
  return 0;
}
