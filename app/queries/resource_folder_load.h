// Loading the assets of a folder of the resource index in the background: every asset whose name
// lies under the folder and everything it depends on, each once, read on the background worker and
// finished on the main thread like the objects of a scene.
#pragma once

#include "foundation/text/core_string.h"
#include "objects/scenes/scene_load_operations.h"

// The queued operation, or one already finished when the folder holds nothing; the caller holds the
// creator's reference. Null (reported) without a resource index or background queue, or when memory
// runs out.
ObjectListLoadOperation* LoadResourceFolderAsync(const CoreString& folder);
