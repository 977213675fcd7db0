// A download's body as a new texture: the decoded image once the download succeeded, else the error
// picture a failed image load leaves, so the caller always has a texture to show.
#pragma once

#include "objects/interfaces/web_request_interface.h"

class Texture2D;

// Registered and uploaded; null (reported) only when no texture can be made at all.
Texture2D* MakeTextureOfDownload(StreamBase& download, bool markNonReadable);
