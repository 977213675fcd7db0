/*
 * Binds the engine's module registry to the concrete modules of the program through one constant
 * table. InstallGameModules walks the table and hands each row's position and registration
 * function to the registry; no registration runs during that walk, so the installation has to come
 * before the registry starts its modules. The includes supply the registration functions whose
 * addresses the table stores, which makes this the place where the program comes to depend on each
 * of these subsystems.
 */
#include "program/game_modules.h"

#include "animation/module/animation_module.h"
#include "audio/system/audio_module.h"
#include "culling/module/culling_kit_module.h"
#include "input/vrpn/vrpn_device_registry.h"
#include "navigation/navigation_module.h"
#include "network/analytics/analytics_bindings.h"
#include "network/shared_memory/shared_memory_channel.h"
#include "network/telemetry/analytics_manager.h"
#include "network/telemetry/exception_reporter_manager.h"
#include "network/telemetry/upload_channel_registry.h"
#include "network/transport/transport_global.h"
#include "network/web/web_request_module.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/core/particle_module_registration.h"
#include "physics/cloth/cloth_module.h"
#include "physics/system/physics_module.h"
#include "physics/terrain/terrain_collision_module.h"
#include "physics2d/module/physics2d_module.h"
#include "program/cluster_log.h"
#include "terrain/components/terrain_module.h"
#include "ui/gui/gui_module.h"
#include "ui/text/font_module.h"
#include "ui/tree/ui_module.h"

// The array has no written bound, so a new row needs no other edit here: the count and the install
// loop follow it. Each row fills the fields in their declared order, position, registration, text.
// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this source. The analytics text is two adjacent literals that the language
// joins into one, and a comma between them would make a fourth initializer that the row cannot
// take.
const GameModuleRow kGameModules[] = {
    {kPhysicsModulePosition, &RegisterPhysics3DModule,
     "3D physics: its classes and the physics kit's start-up with the physics manager"},
    {kCullingKitModulePosition, &RegisterVisibilityCullingModule,
     "the visibility culling kit and the per-scene visibility settings"},
    {kPhysics2DModulePosition, &RegisterPhysics2DIntegrationModule,
     "2D physics: its classes and the 2D scene"},
    {kPhysicsComponentsModulePosition, &RegisterTerrainCollisionModule,
     "the terrain collider, in the place of the 3D physics components"},
    {kClothModulePosition, &RegisterClothSimulationModule, "cloth"},
    {kParticleSimulationModulePosition, &RegisterParticleModule,
     "particle systems, in the place of the particle simulation"},
    {kClassicParticleModulePosition, &RegisterClassicParticleComponentsModule,
     "the classic particle components"},
    {kNavigationModulePosition, &RegisterNavigationRuntimeModule,
     "navigation: the area table, the mesh asset, the scene binding that makes the manager, bindings"},
    {kTerrainModulePosition, &RegisterTerrainRuntimeModule,
     "terrain: its asset, component and vegetation classes and the terrain manager"},
    {kMessageServiceModulePosition, &RegisterClusterRuntimeModule,
     "the cluster message service: frame lockstep of several copies over loopback or the network"},
    {kVrpnModulePosition, &RegisterVrpnDeviceModule, "network tracking devices: the class and its remotes"},
    {kUiModulePosition, &RegisterUiTreeModule, "the UI tree's classes and frame entries"},
    {kFontModulePosition, &RegisterFontTextModule, "fonts, screen text and world text"},
    {kImmediateGuiModulePosition, &RegisterImmediateGuiRuntimeModule,
     "the immediate-mode GUI: display states, interface, managed entries and bindings"},
    {kAnimationModulePosition, &RegisterAnimationRuntimeModule,
     "animation: its classes, the interface and the clip-set builder"},
    {kAudioModulePosition, &RegisterAudioSystemModule,
     "audio: the manager, sound assets, the capture texture and the frame slots that drive the engine"},
    {kTransportModulePosition, &RegisterTransportModule,
     "the message transport's script entry points and its cached managed frame method"},
    {kAnalyticsModulePosition, &RegisterAnalyticsServicesModule,
     "analytics: the script entry points of the session, custom events and the reporter's switch, with the "
     "manager classes of slot 21"},
    {kWebSessionModulePosition, &RegisterExceptionReporterModule, "the exception reporter's manager class"},
    {kWebRequestModulePosition, &RegisterWebRequestModule,
     "web requests: libcurl and its transfer workers, pumped by a frame hook"},
    {kWebServiceClassModulePosition, &RegisterWebServiceClassRuntimeModule, "the upload channels' registry class"},
    {kHttpClientModulePosition, &RegisterHttpClientRuntimeModule, "the HTTP client"},
    {kSharedMemoryChannelModulePosition, &RegisterSharedMemoryChannelRuntimeModule,
     "the shared-memory channel to a host process: pictures out, input and display size in"},
};
// The division has to stand here, where the initializer has fixed the array's size; through the
// header's unbounded declaration sizeof would not compile. With 8-byte pointers a row takes 24
// bytes, so 23 rows give 552 / 24 = 23.
const size_t kGameModuleCount = sizeof(kGameModules) / sizeof(kGameModules[0]);

// Goes from the first row to the last and passes on only the position and the function; the
// descriptive text plays no part in the installation.
void InstallGameModules() {
  for (size_t i = 0; i < kGameModuleCount; ++i) {
    SetModuleRegistration(kGameModules[i].position, kGameModules[i].registration);
  }
}
