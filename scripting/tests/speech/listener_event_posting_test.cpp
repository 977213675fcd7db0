// Posting a recogniser to plug-ins: each kind goes under its own id with its managed object's
// handle, -1 without one, and only at the frame's delivery; a null recogniser is reported.
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/listener_event_posting.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/tests/speech/speech_test_support.h"

namespace {

// Posts a matcher and a dictation session, then compares what two listeners with different event
// ids collected. The queue hands the callbacks the embedded PluginEventListener and they cast it
// back to the whole PostedListener, which works because base is the first member and must stay so.
// Posting only queues: handles fills once Dispatch() has run OnEvent.
struct PostedListener {
  PluginEventListener base;
  PluginGuid id;
  std::vector<int64_t> handles;

  static void OnEvent(PluginEventListener* self, const PluginGuid*, const void* payload) {
    // The payload comes as an untyped pointer, so its bytes are copied into a local rather than
    // read through a cast that would assume alignment.
    ListenerPostedPayload posted;
    std::memcpy(&posted, payload, sizeof posted);
    reinterpret_cast<PostedListener*>(self)->handles.push_back(posted.managedHandle);
  }
  static void GetEventId(PluginEventListener* self, PluginGuid* id) { *id = reinterpret_cast<PostedListener*>(self)->id; }
  static PluginEventListener* GetCompanion(PluginEventListener*) { return nullptr; }
  static constexpr PluginEventListenerOperations kOperations = {OnEvent, GetEventId, GetCompanion};

  explicit PostedListener(const PluginGuid& listened) : base{&kOperations, nullptr}, id(listened) {}
};

TEST_F(SpeechTest, PostedListenersReachThePluginsOfTheirKindWithTheirManagedHandleAtTheNextDelivery) {
  UsePlatform();
  PostedListener texts(kTextListenerPostedEventId);
  PostedListener continuous(kContinuousListenerPostedEventId);
  GetPluginEventQueue()->RegisterListener(&texts.base);
  GetPluginEventQueue()->RegisterListener(&continuous.base);

  FlexString error;
  const char16_t* words[] = {u"alpha"};
  PhraseMatcher* matcher = CreateKeywordMatcher(FakeManagedObject(7), words, 1, 3, error);
  ASSERT_NE(matcher, nullptr) << error.CStr();
  DictationSession* dictation = DictationSession::Create(FakeManagedObject(8), 1, 0, error);
  ASSERT_NE(dictation, nullptr) << error.CStr();
  ASSERT_NE(matcher->managedHandle, kNoSpeechHandle);
  // Were both handles equal, a post that reached the wrong kind could still pass the checks below.
  ASSERT_NE(dictation->managedHandle, matcher->managedHandle);
  PhraseMatcher placeholder;  // no managed object behind it

  EXPECT_TRUE(PostTextListenerEvent(matcher));
  EXPECT_TRUE(PostTextListenerEvent(&placeholder));
  EXPECT_TRUE(PostContinuousListenerEvent(dictation));
  EXPECT_TRUE(texts.handles.empty()) << "delivered only on the main thread's frame delivery";
  Dispatch();
  // Delivery keeps the posting order: the matcher's handle first, then -1 for the placeholder.
  EXPECT_EQ(texts.handles, (std::vector<int64_t>{matcher->managedHandle, -1}));
  EXPECT_EQ(continuous.handles, (std::vector<int64_t>{dictation->managedHandle}));

  {
    ReportCapture reports;
    EXPECT_FALSE(PostTextListenerEvent(nullptr));
    EXPECT_FALSE(PostContinuousListenerEvent(nullptr));
    EXPECT_EQ(reports.Count(), 2u);
  }
  // A second delivery adds nothing: the refused null posts queued no event, so the counts stay at
  // 2 and 1.
  Dispatch();
  EXPECT_EQ(texts.handles.size(), 2u);
  EXPECT_EQ(continuous.handles.size(), 1u);

  // The queue was given pointers into these stack objects, so they are taken out before the scope
  // ends.
  GetPluginEventQueue()->UnregisterListener(&texts.base);
  GetPluginEventQueue()->UnregisterListener(&continuous.base);
  dictation->Destroy();
  matcher->Destroy();
}

}  // namespace
