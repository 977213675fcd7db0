// Speech recognition in the program as it ships here: no component platform, so the support test
// answers false, phrase recognition raises the not-supported exception when started, and nothing of
// it is left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/speech/platform_entries.h"
#include "scripting/speech/phrase_session.h"
#include "scripting/speech/speech_script_services.h"

namespace {

class RaisedExceptions final : public SpeechScriptServices {
 public:
  void RaiseException(const char* message) override { raised.emplace_back(message); }
  void PhraseStatusChanged(int32_t status) override { statuses.push_back(status); }
  std::vector<std::string> raised;
  std::vector<int32_t> statuses;
};

TEST(SpeechUnavailable, WithoutAPlatformSupportIsFalseAndStartingRaisesTheNotSupportedException) {
  EXPECT_FALSE(BindWindowsRuntimeEntries());
  ForgetSpeechRecognitionSupport();
  EXPECT_FALSE(IsSpeechRecognitionSupported());
  RaisedExceptions script;
  SetSpeechScriptServices(&script);
  PhraseSession* session = GetPhraseSession();
  ASSERT_NE(session, nullptr);
  session->Start();
  SetSpeechScriptServices(nullptr);
  EXPECT_EQ(script.raised, std::vector<std::string>{kSpeechNotSupportedMessage});
  EXPECT_TRUE(script.statuses.empty());
  EXPECT_EQ(session->status, kSpeechStatusStopped);
  EXPECT_FALSE(session->session);
  EXPECT_FALSE(session->recognizer);
  EXPECT_EQ(session->matchers.size, 0u);
  EXPECT_EQ(session->placeholder, nullptr);
}

}  // namespace
