// The access layer: unbound entries answer "unexpected", identity comparison, the bounded wait for an
// asynchronous file operation, and the string vector the keyword matchers hand the platform.
#include <atomic>
#include <string>
#include <thread>

#include "foundation/tests/report_capture.h"
#include "scripting/speech/dictation_session.h"
#include "scripting/speech/phrase_matcher.h"
#include "scripting/speech/string_vector.h"
#include "scripting/tests/speech/speech_test_support.h"

namespace {

// Exercises the access layer from the bottom up: wrappers with nothing bound, failed activation,
// object identity, waiting on an operation, and a string collection. Tests that need a working
// platform call UsePlatform() first; this one leaves it out, so the entries have nothing to
// forward to. TwoFaced and ScriptedFileOperation live on the stack, and their Release only counts
// down and never deletes, so the scope ends their life. Pointers made from 0x1 are markers that
// show whether a call wrote to them; they are compared, never followed.
TEST_F(SpeechTest, WithoutAPlatformEveryWrapperAnswersUnexpectedAndSpeechIsNotSupported) {
  void* factory = reinterpret_cast<void*>(0x1);
  PlatformInspectable* instance = reinterpret_cast<PlatformInspectable*>(0x1);
  PlatformStringHeader header{};
  PlatformString string = reinterpret_cast<PlatformString>(0x1);
  EXPECT_EQ(WinRtGetActivationFactory(nullptr, StorageFileStatics::kId, &factory), kPlatformUnexpected);
  EXPECT_EQ(WinRtActivateInstance(nullptr, &instance), kPlatformUnexpected);
  EXPECT_EQ(WinRtCreateStringReference(u"a", 1, &header, &string), kPlatformUnexpected);
  EXPECT_EQ(WinRtDeleteString(nullptr), kPlatformUnexpected);
  EXPECT_EQ(WinRtDuplicateString(nullptr, &string), kPlatformUnexpected);
  uint32_t length = 7;
  EXPECT_EQ(WinRtGetStringRawBuffer(nullptr, &length), nullptr);
  // Out-parameters are left alone.
  EXPECT_EQ(factory, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(instance, reinterpret_cast<PlatformInspectable*>(0x1));
  EXPECT_EQ(string, reinterpret_cast<PlatformString>(0x1));
  EXPECT_FALSE(BindWindowsRuntimeEntries());
  EXPECT_FALSE(IsSpeechRecognitionSupported());
  // Starting phrase recognition raises the not-supported exception and makes nothing.
  GetPhraseSession()->Start();
  // The list must match exactly, so the exception is the one script call Start() makes here: no
  // status change is reported with it.
  EXPECT_EQ(script.Take(), std::vector<std::string>{std::string("raise ") + kSpeechNotSupportedMessage});
  EXPECT_EQ(GetPhraseSession()->status, kSpeechStatusStopped);
  EXPECT_FALSE(GetPhraseSession()->session);
  // The grammar form asks as the keyword form does and gives the same text.
  FlexString error;
  const std::u16string path = u"grammar.xml";
  EXPECT_EQ(CreateGrammarMatcher(FakeManagedObject(1), path.data(), static_cast<uint32_t>(path.size()), 1, error),
            nullptr);
  EXPECT_STREQ(error.CStr(), kSpeechNotSupportedMessage);
}

TEST_F(SpeechTest, ARecogniserWhoseClassIsNotRegisteredGivesTheNotSupportedText) {
  UsePlatform();
  platform->activationFailure = kPlatformClassNotRegistered;
  FlexString error;
  DictationSession* session = DictationSession::Create(FakeManagedObject(0), 1, 0, error);
  // A failed activation still gives back an object. The failure shows in the error text alone, and
  // the caller has to destroy the session all the same.
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(error.CStr(), kSpeechNotSupportedMessage);
  session->Destroy();
  platform->activationFailure = kPlatformAccessDenied;
  session = DictationSession::Create(FakeManagedObject(0), 1, 0, error);
  // Failures other than a missing class carry their result code in hexadecimal, here 0x80070005
  // for access denied.
  EXPECT_NE(std::string(error.CStr()).find("0x80070005"), std::string::npos) << error.CStr();
  session->Destroy();
}

// Two faces of one object answer one identity.
struct TwoFaced final : StringIterable, StringValuesMapView {
  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    // Both bases bring their own copy of the root interface, so the object has two root addresses.
    // Naming the StringIterable side here, whichever face was asked, gives both faces one
    // identity.
    return AnswerQuery(id, out, static_cast<StringIterable*>(this), static_cast<StringIterable*>(this),
                       {{&StringIterable::kId, static_cast<StringIterable*>(this)},
                        {&StringValuesMapView::kId, static_cast<StringValuesMapView*>(this)}});
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  PlatformResult GetIids(uint32_t* n, InterfaceId** ids) override { return AnswerIids(n, ids, {&StringIterable::kId}); }
  PlatformResult GetRuntimeClassName(PlatformString* name) override {
    *name = nullptr;
    return kPlatformNotImplemented;
  }
  PlatformResult GetTrustLevel(int32_t* level) override {
    *level = 0;
    return kPlatformOk;
  }
  PlatformResult First(StringIterator**) override { return kPlatformNotImplemented; }
  PlatformResult get_Size(uint32_t*) override { return kPlatformNotImplemented; }
  std::atomic<uint32_t> count{1};
};

TEST_F(SpeechTest, SameObjectComparesIdentitiesAndQueriesAddOneReferenceEach) {
  TwoFaced object;
  TwoFaced other;
  PlatformUnknown* face1 = static_cast<StringIterable*>(&object);
  PlatformUnknown* face2 = static_cast<StringValuesMapView*>(&object);
  // The raw addresses differ, so comparing pointers would call these two faces different objects;
  // the next checks need the identity query.
  EXPECT_NE(static_cast<void*>(face1), static_cast<void*>(face2));
  EXPECT_TRUE(SameComObject(face1, face1));
  EXPECT_TRUE(SameComObject(face1, face2));
  EXPECT_FALSE(SameComObject(face1, static_cast<StringIterable*>(&other)));
  EXPECT_TRUE(SameComObject(nullptr, nullptr));
  EXPECT_FALSE(SameComObject(nullptr, face1));
  EXPECT_EQ(object.count.load(), 1u) << "every answer released again";
  // The marker makes it visible that a refused query sets the out-pointer to null, unlike the
  // unbound wrappers, which leave theirs alone.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(face1->QueryInterface(StorageFile::kId, &out), kPlatformNoInterface);
  EXPECT_EQ(out, nullptr);
  // The agile marker is not in the object's own table, yet the query succeeds with the identity
  // face. This reference is kept, so the count goes from 1 to 2.
  EXPECT_EQ(face1->QueryInterface(kAgileObjectInterfaceId, &out), kPlatformOk);
  EXPECT_EQ(out, static_cast<void*>(face1));
  EXPECT_EQ(object.count.load(), 2u);
}

// A file operation that completes on another thread with a given status and error.
struct ScriptedFileOperation final : StorageFileOperation, AsyncInfo {
  // With finish false the handler is kept but never invoked, which plays a platform that hangs.
  ScriptedFileOperation(int32_t finalStatus, PlatformResult code, bool finish)
      : status(finalStatus), error(code), completes(finish) {}
  PlatformResult QueryInterface(const InterfaceId& id, void** out) override {
    return AnswerQuery(id, out, static_cast<StorageFileOperation*>(this), static_cast<StorageFileOperation*>(this),
                       {{&StorageFileOperation::kId, static_cast<StorageFileOperation*>(this)},
                        {&AsyncInfo::kId, static_cast<AsyncInfo*>(this)}});
  }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override { return --count; }
  PlatformResult GetIids(uint32_t* n, InterfaceId** ids) override { return AnswerIids(n, ids, {}); }
  PlatformResult GetRuntimeClassName(PlatformString* name) override {
    *name = nullptr;
    return kPlatformNotImplemented;
  }
  PlatformResult GetTrustLevel(int32_t* level) override {
    *level = 0;
    return kPlatformOk;
  }
  PlatformResult put_Completed(StorageFileCompletedHandler* handler) override {
    // The handler is used after this call returns, so the operation takes a reference of its own
    // and gives it back in the destructor.
    handler->AddRef();
    held = handler;
    if (completes) {
      // held is set before the thread starts, since the thread reads it. The handler may run
      // before put_Completed has returned, so a waiter must be ready for its completion by the
      // time it registers.
      worker = std::thread([this] { held->Invoke(this, status); });
    }
    return kPlatformOk;
  }
  PlatformResult GetResults(StorageFile** file) override {
    *file = nullptr;
    return kPlatformOk;
  }
  PlatformResult get_Status(int32_t* value) override {
    *value = status;
    return kPlatformOk;
  }
  PlatformResult get_ErrorCode(PlatformResult* code) override {
    *code = error;
    return kPlatformOk;
  }
  ~ScriptedFileOperation() {
    // The join comes first: the worker may still be inside held->Invoke, and releasing the handler
    // earlier could free it during the call. Destroying a thread that is still joinable would also
    // end the process.
    if (worker.joinable()) worker.join();
    if (held != nullptr) held->Release();
  }
  int32_t status;
  PlatformResult error;
  bool completes;
  StorageFileCompletedHandler* held = nullptr;
  std::thread worker;
  std::atomic<uint32_t> count{1};
};

TEST_F(SpeechTest, WaitingForAFileOperationAnswersItsOutcomeAndGivesUpOnAPlatformThatNeverCompletes) {
  {
    ScriptedFileOperation denied(kAsyncError, kPlatformAccessDenied, true);
    StorageFile* file = reinterpret_cast<StorageFile*>(0x1);
    // The operation's own error code comes back, and the marker in file is replaced by null.
    EXPECT_EQ(WaitForAsyncOperation(kMemoryTagSpeech, &denied, &file), kPlatformAccessDenied);
    EXPECT_EQ(file, nullptr);
  }
  {
    ScriptedFileOperation cancelled(kAsyncCanceled, kPlatformOk, true);
    StorageFile* file = reinterpret_cast<StorageFile*>(0x1);
    // A cancelled operation whose error code is kPlatformOk yields kPlatformOk, so the result
    // alone does not promise a file; callers have to test the pointer too.
    EXPECT_EQ(WaitForAsyncOperation(kMemoryTagSpeech, &cancelled, &file), kPlatformOk);
    EXPECT_EQ(file, nullptr);
  }
  {
    // The bound is in seconds: the wait below ends after about 50 ms.
    SetPlatformWaitBound(0.05);
    ReportCapture reports;
    ScriptedFileOperation never(kAsyncStarted, kPlatformOk, false);
    StorageFile* file = nullptr;
    EXPECT_EQ(WaitForAsyncOperation(kMemoryTagSpeech, &never, &file), kPlatformTimeout);
    ASSERT_EQ(ReportCapture::Reports().size(), 1u);
    EXPECT_NE(ReportCapture::Reports()[0].text.find("given up"), std::string::npos);
    // The waiter lives on in the operation's hold and is freed when the operation lets go of it.
  }
}

TEST_F(SpeechTest, AStringVectorAnswersLikeThePlatformsOwnCollectionsAndItsIteratorMovesOnWithGetMany) {
  UsePlatform();
  // Baseline for the final check, taken before the vector has made a string.
  const int before = platform->LiveStrings();
  StringVector* vector = StringVector::Create();
  ASSERT_NE(vector, nullptr);
  WinRtStringRef words[3];
  const char16_t* texts[3] = {u"red", u"green", u"blue"};
  for (int i = 0; i < 3; ++i) {
    words[i].Create(texts[i]);
    ASSERT_EQ(vector->Append(words[i].handle), kPlatformOk);
  }
  uint32_t size = 0;
  EXPECT_EQ(vector->get_Size(&size), kPlatformOk);
  EXPECT_EQ(size, 3u);
  PlatformString items[5];
  uint32_t actual = 9;
  // From index 1 of three elements only two are left, so five slots receive green and blue, actual
  // becomes 2, and the other three slots are set to null.
  EXPECT_EQ(vector->GetMany(1, 5, items, &actual), kPlatformOk);
  EXPECT_EQ(actual, 2u);
  EXPECT_EQ(Narrow(PlatformStringText(items[0], nullptr)), "green");
  EXPECT_EQ(Narrow(PlatformStringText(items[1], nullptr)), "blue");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(items[i], nullptr);
  // GetMany hands out strings the caller owns; leaving one undeleted would upset the live count at
  // the end.
  for (int i = 0; i < 2; ++i) WinRtDeleteString(items[i]);
  // A start of 4 lies beyond the size of 3 and is out of bounds.
  EXPECT_EQ(vector->GetMany(4, 1, items, &actual), kPlatformBounds);
  // Index 3 equals the size, so there is nothing to remove; the answer is the general failure
  // code, not kPlatformBounds.
  EXPECT_EQ(vector->RemoveAt(3), kPlatformFail);
  // Handles are compared, not texts.
  WinRtStringRef same;
  same.Create(u"red");
  // Both outputs start with values the call must overwrite: a miss gives index 0 and found false.
  uint32_t index = 5;
  bool found = true;
  EXPECT_EQ(vector->IndexOf(same.handle, &index, &found), kPlatformOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(index, 0u);
  // Iterating to the end: no current element, get_Current out of bounds.
  StringIterator* iterator = nullptr;
  ASSERT_EQ(vector->First(&iterator), kPlatformOk);
  bool has = false;
  // A new iterator stands on element 0, so this step moves it to element 1.
  ASSERT_EQ(iterator->MoveNext(&has), kPlatformOk);
  EXPECT_TRUE(has);
  // After one MoveNext, GetMany copies elements 1 and 2 and moves past them.
  PlatformString many[4];
  EXPECT_EQ(iterator->GetMany(4, many, &actual), kPlatformOk);
  EXPECT_EQ(actual, 2u);
  EXPECT_EQ(Narrow(PlatformStringText(many[0], nullptr)), "green");
  EXPECT_EQ(Narrow(PlatformStringText(many[1], nullptr)), "blue");
  for (uint32_t i = 0; i < actual; ++i) WinRtDeleteString(many[i]);
  EXPECT_EQ(iterator->get_HasCurrent(&has), kPlatformOk);
  EXPECT_FALSE(has);
  // Moving on at the end is no error: the call succeeds and reports false again.
  EXPECT_EQ(iterator->MoveNext(&has), kPlatformOk);
  EXPECT_FALSE(has);
  PlatformString current = nullptr;
  EXPECT_EQ(iterator->get_Current(&current), kPlatformBounds);
  // Replacing the three with two frees the old storage and grows again from nothing.
  PlatformString two[2] = {words[2].handle, words[0].handle};
  ASSERT_EQ(vector->ReplaceAll(2, two), kPlatformOk);
  EXPECT_EQ(vector->get_Size(&size), kPlatformOk);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(vector->GetMany(0, 2, items, &actual), kPlatformOk);
  ASSERT_EQ(actual, 2u);
  EXPECT_EQ(Narrow(PlatformStringText(items[0], nullptr)), "blue");
  EXPECT_EQ(Narrow(PlatformStringText(items[1], nullptr)), "red");
  for (int i = 0; i < 2; ++i) WinRtDeleteString(items[i]);
  // The vector's three faces and the marker share one identity; the iterator holds the vector.
  StringVectorView* view = nullptr;
  ASSERT_EQ(vector->GetView(&view), kPlatformOk);
  // GetView adds a reference to the same object, which has to be released before the count below
  // is read.
  EXPECT_TRUE(SameComObject(view, vector->Identity()));
  view->Release();
  // This gives up the reference from Create(). The remaining one is the iterator's, so vector must
  // not be used after the iterator is released.
  EXPECT_EQ(vector->Release(), 1u) << "the iterator still holds the vector";
  iterator->Release();
  // words and same are still in scope here, so equal counts also show that string references are
  // not counted as live strings.
  EXPECT_EQ(platform->LiveStrings(), before) << "every duplicate the vector made was deleted";
}

}  // namespace
