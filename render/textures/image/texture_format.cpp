// Pixel-format numbers (the size rules and predicates over them join this file's header family).
#include "render/textures/image/texture_format.h"
