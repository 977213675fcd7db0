// The callback lists a back-end invokes around a device loss: before it drops its device resources,
// and once the device is back and they must be created again (textures upload again from the data
// they keep). Filled at start-up on the main thread, invoked on the device's thread.
#pragma once

#include "foundation/containers/callback_list.h"

CallbackList& GetDeviceResourcesLostCallbacks();
CallbackList& GetDeviceResourcesRestoredCallbacks();
