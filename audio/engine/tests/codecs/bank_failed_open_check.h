// What the bank codecs' tests check alike of an open that fails after it made its shared record: the
// record does not stay behind for a later open of the same bank to wait on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

#include "audio/engine/codecs/banks/shared_bank_tables.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/tests/codecs/bank_codec_harness.h"

// bytes opened with the two sub-sounds of beyond (one not in the bank) is refused and leaves no
// record of tables kind; then opened with those of good, it opens without waiting.
inline void ExpectFailedOpenLeavesNoRecord(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes,
                                           const int32_t (&beyond)[2], const int32_t (&good)[2], uint32_t kind) {
  SoundCreateInfo bad;
  bad.subsoundList = beyond;
  bad.subsoundListCount = 2;
  bad.subsoundCount = 2;
  {
    bank_test::BankOnBytes failing(descriptor, bytes);
    EXPECT_EQ(failing.Open(0, &bad), kAudioInvalidArgument);
  }
  EXPECT_EQ(SharedBankTables::Count(kind), 0);
  SoundCreateInfo info = bad;
  info.subsoundList = good;
  bank_test::BankOnBytes later(descriptor, bytes);
  // Waiters poll a loading record with no time limit, so a record left behind would hold this open
  // for ever; the generous limit only keeps such a fault from hanging the run.
  auto opened = std::async(std::launch::async, [&] { return later.Open(0, &info); });
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(opened.get(), kAudioOk);
}
