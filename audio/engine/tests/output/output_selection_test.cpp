/*
 * Checks when selecting an output by type creates, keeps, refuses or drops the current instance.
 * The fixture registers four outputs and holds the current pointer, which the selections read and
 * update, so each step starts from what the one before left and their order matters.
 */
#include <gtest/gtest.h>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/output/core_audio_output.h"
#include "audio/engine/output/no_sound_output.h"
#include "audio/engine/output/output_selection.h"
#include "audio/engine/output/wav_writer_output.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Owns both the registry and the selected instance; the test body never destroys an instance
// itself.
class OutputSelectionTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    const OutputDescriptorGetter getters[] = {GetCoreAudioOutputDescriptor, GetWavWriterOutputDescriptor,
                                              GetNoSoundRealtimeOutputDescriptor, GetNoSoundOutputDescriptor};
    ASSERT_EQ(RegisterDefaultOutputs(&registry_, getters, 4), kAudioOk);
  }
  // Undoes SetUp in reverse: the instance goes before the registry it came from, and the base
  // class comes last. gtest runs this even when an assertion in SetUp fails.
  void TearDown() override {
    PluginRegistry::DestroyOutputInstance(current_);
    registry_.Release();
    AudioMemoryTest::TearDown();
  }
  PluginRegistry registry_;
  OutputInstance* current_ = nullptr;
};

TEST_F(OutputSelectionTest, ByTypeKeepingTheSameAndRefusingAfterInitialisation) {
  // None of the registered outputs has these types, and with nothing selected yet the pointer has
  // to stay null.
  for (int32_t missing : {1, 3, 9}) {
    EXPECT_EQ(SelectRegisteredOutput(&registry_, missing, false, &current_), kAudioNotFound) << missing;
    EXPECT_EQ(current_, nullptr);
  }
  ASSERT_EQ(SelectRegisteredOutput(&registry_, kOutputKindWavWriter, false, &current_), kAudioOk);
  OutputInstance* first = current_;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(current_->descriptor.type, kOutputKindWavWriter);
  EXPECT_EQ(SelectRegisteredOutput(&registry_, kOutputKindWavWriter, false, &current_), kAudioOk);
  // Comparing addresses shows the instance was kept, which the type alone could not tell from a
  // new one of the same kind.
  EXPECT_EQ(current_, first);
  // With the third argument true a change of type is refused and the current instance survives;
  // the same request with false goes through.
  EXPECT_EQ(SelectRegisteredOutput(&registry_, kOutputKindNoSoundNonRealtime, true, &current_),
            kAudioAlreadyInitialised);
  EXPECT_EQ(current_, first);
  ASSERT_EQ(SelectRegisteredOutput(&registry_, kOutputKindNoSoundNonRealtime, false, &current_), kAudioOk);
  EXPECT_EQ(current_->descriptor.type, kOutputKindNoSoundNonRealtime);
  // An unknown type after another drops the one there was.
  EXPECT_EQ(SelectRegisteredOutput(&registry_, 9, false, &current_), kAudioNotFound);
  EXPECT_EQ(current_, nullptr);
  // The default is the device output or the clock-paced no-sound one.
  ASSERT_EQ(SelectRegisteredOutput(&registry_, kOutputKindDefault, false, &current_), kAudioOk);
  // Either type passes, so the result does not hang on whether the machine has a playback device.
  EXPECT_TRUE(current_->descriptor.type == kOutputKindAlsa || current_->descriptor.type == kOutputKindNoSound);
  EXPECT_EQ(SelectRegisteredOutput(nullptr, 2, false, &current_), kAudioInvalidArgument);
}

}  // namespace
