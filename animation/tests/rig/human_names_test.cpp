// The names of the humanoid model's bones and channels as scripts read them, and the two lists.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "animation/rig/human_names.h"
#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/humanoid_tables.h"

namespace {

TEST(HumanNames, HandNamesOutsideTheHandAreTheSidePrefixAlone) {
  // Hand bones run from 0 to 14, so 15 is the first index outside. The result is copied into a
  // std::string because the returned CoreString is a temporary that ends with the statement.
  const std::string leftPrefix = MakeHandBoneName(15, true).CStr();
  const std::string rightPrefix = MakeHandChannelName(20, false).CStr();
  EXPECT_FALSE(leftPrefix.empty());
  EXPECT_FALSE(rightPrefix.empty());
  EXPECT_NE(leftPrefix, rightPrefix);
  EXPECT_EQ(std::string(MakeHandBoneName(-1, true).CStr()), leftPrefix);
  EXPECT_EQ(std::string(MakeHandChannelName(20, true).CStr()), leftPrefix);
  // Inside the hand: the prefix, the finger, the part within the finger.
  const std::string lastRightBone = MakeRightHandBoneName(14).CStr();
  // Searching backwards from position 0 can only match at the start, so this checks that the name
  // begins with the prefix. That prefix came from a channel name, so bones and channels share it.
  EXPECT_EQ(lastRightBone.rfind(rightPrefix, 0), 0u);
  // Three bones per finger: index 14 = 4 * 3 + 2 is part 2 of finger 4.
  EXPECT_NE(lastRightBone.find(GetFingerName(4)), std::string::npos);
  EXPECT_NE(lastRightBone.find(GetFingerBoneName(2)), std::string::npos);
  EXPECT_EQ(std::string(MakeLeftHandBoneName(0).CStr()), std::string(MakeHumanBoneName(kFirstLeftHandBone).CStr()));
  EXPECT_EQ(std::string(MakeBodyBoneName(3).CStr()), GetBodyBoneName(3));
  // Outside the whole model the name is empty, unlike the hand functions, which still return the
  // side prefix.
  EXPECT_STREQ(MakeHumanBoneName(kHumanBoneCount).CStr(), "");
  EXPECT_STREQ(MakeChannelName(-1).CStr(), "");
}

TEST(HumanNames, TheListsHoldEveryNameOnceInIndexOrder) {
  DynamicArray<CoreString> bones;
  bones.tag = kMemoryTagString;
  // This holds only while no earlier code has built the lists, which is why the test frees them
  // again at the end.
  EXPECT_FALSE(GetHumanBoneNames(bones)) << "not built yet";
  ASSERT_TRUE(BuildHumanNameLists());
  DynamicArray<CoreString> channels;
  channels.tag = kMemoryTagString;
  ASSERT_TRUE(GetChannelNames(channels));
  ASSERT_TRUE(GetHumanBoneNames(bones));
  ASSERT_EQ(channels.size, static_cast<size_t>(kHumanChannelCount));
  ASSERT_EQ(bones.size, static_cast<size_t>(kHumanBoneCount));
  std::set<std::string> channelSet;
  std::set<std::string> boneSet;
  for (int32_t c = 0; c < kHumanChannelCount; ++c) {
    EXPECT_STREQ(channels[c].CStr(), MakeChannelName(c).CStr());
    channelSet.insert(channels[c].CStr());
  }
  for (int32_t b = 0; b < kHumanBoneCount; ++b) {
    EXPECT_STREQ(bones[b].CStr(), MakeHumanBoneName(b).CStr());
    boneSet.insert(bones[b].CStr());
  }
  // A set drops duplicates, so a size equal to the count proves that every name is different.
  EXPECT_EQ(channelSet.size(), static_cast<size_t>(kHumanChannelCount));
  EXPECT_EQ(boneSet.size(), static_cast<size_t>(kHumanBoneCount));
  EXPECT_STREQ(channels[kFirstRightHandChannel].CStr(), MakeHandChannelName(0, false).CStr());
  FreeHumanNameLists();
  EXPECT_FALSE(GetChannelNames(channels));
  // The array still held all the channel names from the earlier call, so the failed call must have
  // emptied it.
  EXPECT_EQ(channels.size, 0u);
  // The strings are destroyed one by one before the storage is freed. The channel array is already
  // empty and has only its storage left to free.
  for (CoreString& name : bones) name.~CoreString();
  bones.FreeStorage();
  channels.FreeStorage();
}

}  // namespace
