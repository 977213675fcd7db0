// The files layer's side of content package loading: package archives are pack archives mounted
// under the archive mount point, streamed packages are decompressed by a pack import job, the
// serialized files are the object-file registry's, and the content cache keeps downloaded packages
// in entry folders under the per-user cache folder. InstallContentPackageFileServices makes these
// the services the package loads use (start-up, before the first package load).
#pragma once

#include "serialization/content/content_package_services.h"

class PackArchive;

void InstallContentPackageFileServices();
// tests replace the installed services here; game keeps the pack services installed at start-up for the whole run.
void UninstallContentPackageFileServices();
// The installed implementation (also for tests that install it themselves).
// entry point for tests that install the pack services themselves; game installs them through
// InstallContentPackageFileServices.
ContentPackageFileServices& GetPackFileServices();

// The pack archive behind a package archive the services opened; null for any other.
PackArchive* GetPackArchiveOf(PackageArchive* archive);
