// The one definition of vkd3d's interface ids in the back-end (the layer has its own).
#define INITGUID
#include "platform/d3d12/d3d12_api.h"
