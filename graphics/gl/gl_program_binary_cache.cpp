#include "graphics/gl/gl_program_binary_cache.h"

namespace {

bool CacheAbsent() { return false; }

GLProgramBinaryCachePreparer gPreparer = CacheAbsent;

}  // namespace

bool PrepareProgramBinaryCache() { return gPreparer(); }

void SetProgramBinaryCachePreparer(GLProgramBinaryCachePreparer preparer) {
  gPreparer = preparer != nullptr ? preparer : CacheAbsent;
}
