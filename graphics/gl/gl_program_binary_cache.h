// The program-binary cache: every GLSL program the device links is kept as the driver's binary in
// a cache folder, named by the MD5 digest of its stage sources, and handed back to the driver the
// next time the same sources are built. A fingerprint file (format version and a digest of the
// engine's constant and the operating system's description) throws the folder away when either
// changes. Every failure is silent and leaves the program to be compiled.
//
// Folder: $XDG_CACHE_HOME (else ~/.cache) / the application's folder / the cache's own folder /.
// Entry file: the binary format (4 bytes, little-endian) followed by the driver's binary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/gl/gl_types.h"

class GLApi;

using GLProgramBinaryCachePreparer = bool (*)();

// True when the cache folder is ready (the capability set-up asks; PrepareProgramBinaryCacheFolder
// unless a test installs another preparer).
bool PrepareProgramBinaryCache();
// Null restores the default.
void SetProgramBinaryCachePreparer(GLProgramBinaryCachePreparer preparer);

// Makes the folder (once a process, see ForgetProgramBinaryCacheFolder) and checks its fingerprint,
// emptying a stale folder. False when the folder cannot be made.
bool PrepareProgramBinaryCacheFolder();
// With its trailing '/'; empty before the preparation.
const std::string& GetProgramBinaryCacheFolder();
// The next preparation reads the environment again (each test has its own folder).
void ForgetProgramBinaryCacheFolder();

// 32 lower-case hexadecimal digits of the MD5 over the five sources in this order (an empty stage
// adds nothing).
std::string ComputeProgramCacheKey(const std::string& vertex, const std::string& fragment, const std::string& geometry,
                                   const std::string& hull, const std::string& domain);

// A linked program made from the entry file, its attributes bound by bindAttributes before the
// binary is given (false there fails); 0 when the entry is absent, short, of a format the driver no
// longer lists, or fails to link.
GLuint LoadProgramFromBinaryCache(GLApi& api, const std::string& entryPath,
                                  const std::function<bool(GLuint)>& bindAttributes);
// Writes the entry of a linked program; false when nothing was written.
bool SaveProgramBinary(GLApi& api, GLuint program, const std::string& entryPath);
