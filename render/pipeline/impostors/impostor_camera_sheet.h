// A value sheet holding everything an impostor shader reads for one card seen from one camera: the
// card values and the camera's impostor vectors under their built-in names. Scripts draw impostors
// with such a sheet outside the camera loop, where the device's built-in vectors are not set.
#pragma once

#include "render/pipeline/impostors/impostor_data.h"

class Camera;
class ShaderValueSheet;

// Empties the sheet (its storage kept), writes the card values, then the right, forward and
// camera-position-with-angle vectors from the camera's world-to-camera matrix and world position,
// and recomputes the sheet's hash. Returns the angle, which selects the card's view.
float FillImpostorCameraSheet(ShaderValueSheet& sheet, const ImpostorData& data, Camera& camera);
