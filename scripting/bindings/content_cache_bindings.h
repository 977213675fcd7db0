// The content cache rows that test the cache's state before they act.
#pragma once

#include "files/content_cache.h"
#include "foundation/hashes/hash128.h"
