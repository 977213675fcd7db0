// vkd3d's interface ids for the back-end and the programs that link it (the layer has its own).
#define INITGUID
#include "platform/d3d12/d3d12_api.h"
