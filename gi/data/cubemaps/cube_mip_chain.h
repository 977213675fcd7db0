// The smaller levels of a cube map after its texel kernels: the texels no sample covers are added
// into the half-size level from the faces, then each level is packed into the faces' mip areas and
// averaged into the next, in place, down to one texel per face.
#pragma once

#include "gi/data/gi_cube_map_request.h"

// half: 6 x (o/2)^2 four-float texels, face after face, as the kernels left them (o is the face
// size, at least 2). Each face buffer holds o x o texels of outputFormat and then its mip area:
// level o/2, o/4, ... 1, row by row, without gaps. The half buffer's content is consumed.
void BuildCubeMapMipChain(const CubeMapUpdateRequest& request, float* half);
