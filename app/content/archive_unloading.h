// Taking a loaded content package (an asset archive loaded at run time) out of the running program:
// its asset names, the object files inside it, optionally every object loaded from them, the package
// object itself, its mount and its storage. Also the destruction of every live object of one object
// file.
#pragma once

#include "foundation/text/core_string.h"

class ContentPackage;

// Destroys every live object loaded from the file and makes the registry forget the file's ids.
void UnloadObjectFile(const CoreString& path);
// With unloadObjects false the objects stay alive but lose their file ids, so that a later load of
// the same archive creates new objects. The storage is given back: a content-cache entry is
// unlocked, an in-memory file or the engine's own temporary storage is deleted; any other source (a
// file of the user's) is left alone. A package whose archive is gone is reported and left as it is.
void UnloadArchiveObject(ContentPackage* package, bool unloadObjects);
