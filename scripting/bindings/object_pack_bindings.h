// What the content package rows ask of a package beyond its own operations.
#pragma once

#include <vector>

#include "foundation/text/core_string.h"
#include "serialization/content/content_package.h"

// The name lowered in A to Z only (other letters as they are) is a key of the package's name index.
bool ContentPackageHoldsName(const ContentPackage& package, const CoreString& name);
// The object names (each once; none for a package of scenes) and the scene paths (none for a
// package of objects).
std::vector<CoreString> ListObjectNames(const ContentPackage& package);
std::vector<CoreString> ListScenePaths(const ContentPackage& package);
// Every object of the name and managed type with what it holds, as a managed array of engine objects
// (null, reported, when none can be made).
struct ManagedObject;
ManagedObject* LoadObjectsWithSubObjects(ContentPackage& package, const CoreString& name, void* type);
// The same in the background (all false: the first match only), as a handle of the load.
ManagedObject* NewPackageObjectLoad(ContentPackage& package, const CoreString& name, void* type, bool all);
