// The output descriptor services: fields in order, the holder, the empty holder, and nothing left
// on any path.
#include <gtest/gtest.h>

#include "gi/integration/gi_output_descriptor.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Checks the descriptor and its holder under a counting allocator, whose live count must return to
// zero at the end of each test. Creation fills the fields, wrapping passes the descriptor to a
// holder, and releasing the holder frees both.
TEST(GiOutputDescriptor, HoldsItsFieldsAndGoesWithItsHolder) {
  ScopedCountingAllocator scope;
  uint32_t texels[4] = {};
  GiOutputDescriptor* descriptor = CreateGiOutputDescriptor(3, 64, &texels[1], 16, 8, 1, 5, 1);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->kind, 3);
  EXPECT_EQ(descriptor->rowBytes, 64);
  EXPECT_EQ(descriptor->width, 16);
  EXPECT_EQ(descriptor->height, 8);
  EXPECT_EQ(descriptor->firstTexel, &texels[1]);
  EXPECT_EQ(descriptor->colourSpace, 1);
  EXPECT_EQ(descriptor->texelFormat, 5);
  EXPECT_EQ(descriptor->outputIndex, 1);
  GiOutputDescriptorHolder* holder = WrapGiOutputDescriptor(descriptor);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->descriptor, descriptor);
  holder->Release();
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

TEST(GiOutputDescriptor, RefusalsGiveNull) {
  ScopedCountingAllocator scope;
  EXPECT_EQ(WrapGiOutputDescriptor(nullptr), nullptr);
  // Fails just the next allocation, so the same creation succeeds when it is repeated below.
  scope.allocator.failNext = 1;
  EXPECT_EQ(CreateGiOutputDescriptor(3, 4, nullptr, 1, 1, 0, 5, 0), nullptr);
  GiOutputDescriptor* descriptor = CreateGiOutputDescriptor(3, 4, nullptr, 1, 1, 0, 5, 0);
  ASSERT_NE(descriptor, nullptr);
  scope.allocator.failNext = 1;
  EXPECT_EQ(WrapGiOutputDescriptor(descriptor), nullptr);
  // A failed wrap does not take the descriptor over: the caller still owns it and must release it.
  descriptor->Release();
  EXPECT_EQ(scope.allocator.Live(), 0u);
}

}  // namespace
