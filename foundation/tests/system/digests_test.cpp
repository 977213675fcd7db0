#include "foundation/system/digests.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/system/platform_services.h"
#include "foundation/text/guid_text.h"

namespace {

// The published test vectors of "abc" and of the empty input.
TEST(Digests, KnownVectors) {
  CoreString sha1 = ComputeSha1Hex("abc", 3);
  EXPECT_EQ(std::string(sha1.CStr(), sha1.Size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sha1 = ComputeSha1Hex("", 0);
  EXPECT_EQ(std::string(sha1.CStr(), sha1.Size()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  uint8_t md5[16];
  ASSERT_TRUE(ComputeMd5Digest("abc", 3, md5));
  CoreString hex = BytesToHexString(md5, 16);
  EXPECT_EQ(std::string(hex.CStr(), hex.Size()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(PlatformServices, PathAndErrorTexts) {
  EXPECT_EQ(ToForwardSlashes("a\\b/c\\"), "a/b/c/");
  CoreString parent;
  EXPECT_TRUE(GetParentFolderPath("data\\sub/file.txt//", parent));
  EXPECT_EQ(parent, "data/sub");
  EXPECT_FALSE(GetParentFolderPath("file.txt", parent));
  EXPECT_TRUE(parent.Empty());
  CoreString text = GetSystemErrorText(2);
  EXPECT_EQ(std::string(text.CStr(), 2), "2 ");
  EXPECT_GT(text.Size(), 4u);
  CoreString sized("abc");
  ASSERT_TRUE(ResizeString(sized, 5));
  EXPECT_EQ(sized.Size(), 5u);
  EXPECT_EQ(sized[4], '\0');
}

}  // namespace
