/*
 * Defines the keys that the value forms hand to their visitor, so reading and writing share one
 * spelling. A changed string no longer matches text already stored under the old one, unless the
 * rename registry maps it.
 */
#include "serialization/json/json_value_forms.h"

const char* const kFieldNameCenter = "center";
const char* const kFieldNameExtent = "extent";
const char* const kFieldNameBits = "bits";
const char* const kFieldNameThird = "third";
const char* const kFieldNameTime = "time";
const char* const kFieldNameValue = "value";
const char* const kFieldNameInSlope = "inSlope";
const char* const kFieldNameOutSlope = "outSlope";
const char* const kFieldNameFourth = "fourth";
// Indexed [row][column], while the matrix keeps each column together: "r1c2" names m[2 * 4 + 1],
// which is m[9].
const char* const kMatrixElementNames[4][4] = {
    {"r0c0", "r0c1", "r0c2", "r0c3"},
    {"r1c0", "r1c1", "r1c2", "r1c3"},
    {"r2c0", "r2c1", "r2c2", "r2c3"},
    {"r3c0", "r3c1", "r3c2", "r3c3"},
};
// Raising kMaxKeys without adding names to these three tables still compiles but leaves null
// entries, and the reader takes a null key as a request for the next array element.
const char* const kGradientColorKeyNames[Gradient::kMaxKeys] = {"colorKey0", "colorKey1", "colorKey2", "colorKey3",
                                                                 "colorKey4", "colorKey5", "colorKey6", "colorKey7"};
const char* const kGradientColorTimeNames[Gradient::kMaxKeys] = {"colorTime0", "colorTime1", "colorTime2", "colorTime3",
                                                                  "colorTime4", "colorTime5", "colorTime6", "colorTime7"};
const char* const kGradientAlphaTimeNames[Gradient::kMaxKeys] = {"alphaTime0", "alphaTime1", "alphaTime2", "alphaTime3",
                                                                  "alphaTime4", "alphaTime5", "alphaTime6", "alphaTime7"};
const char* const kGradientModeName = "mode";
const char* const kGradientColorKeyCountName = "colorKeyCount";
const char* const kGradientAlphaKeyCountName = "alphaKeyCount";
