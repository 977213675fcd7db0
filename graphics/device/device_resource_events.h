// The callback lists a back-end invokes around a device loss: before it drops its device resources,
// and once the device is back and they must be created again (textures upload again from the data
// they keep). Filled at start-up on the main thread, invoked on the device's thread.
#pragma once

#include "foundation/containers/callback_list.h"

CallbackList& GetDeviceResourcesLostCallbacks();
CallbackList& GetDeviceResourcesRestoredCallbacks();
// Fired by a back-end that re-creates its resources on a live device: the release list before it
// drops them (meshes built for the device must go), the rebuild list after (textures have lost their
// contents). Main thread.
CallbackList& GraphicsReleaseList();
CallbackList& GraphicsRebuildList();
// Functions that release the default-pool objects of their module before a Direct3D 9 reset (the
// objects a reset needs gone); the modules make them again on their next use. Invoked by
// RenderDevice::ReleaseVolatileResources on the device's thread.
CallbackList& GetVolatileResourceCallbacks();
