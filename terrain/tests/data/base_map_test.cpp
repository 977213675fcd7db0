#include "terrain/tests/data/splat_test_support.h"
