// Test programs of the memory system run on the real heaps even in the test build, and run their
// tests from a main of their own so that set-up happens on the main thread first.
#include <gtest/gtest.h>

#include "foundation/memory_manager.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
