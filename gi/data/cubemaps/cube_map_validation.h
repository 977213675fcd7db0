// The check of a cube-map update request before any kernel runs: what the kernels read must be
// there and agree with the sample data, and the output format must be one they write.
#pragma once

#include "gi/data/gi_cube_map_request.h"

// True when the request, its cube data object with its sample data (QXSI) blob, the input texture
// list, the extra-input list (when its count is above 0) and the six faces are given, every extra
// input holds one texel per sample, and outputFormat is 0, 4, 5, 6, or 2 with redFirst 0 or 1.
// Otherwise one severity-16 report naming the operation, and false.
bool ValidateCubeMapUpdateRequest(const CubeMapUpdateRequest* request, const char* operationName);
