// The program-binary cache as the capability set-up sees it: preparing its folder, which decides
// whether linked programs are kept as binaries. The cache installs its own preparation; until then
// the default answers false and the cache stays off.
#pragma once

using GLProgramBinaryCachePreparer = bool (*)();

// True when the cache folder is ready.
bool PrepareProgramBinaryCache();
// Null restores the default.
void SetProgramBinaryCachePreparer(GLProgramBinaryCachePreparer preparer);
