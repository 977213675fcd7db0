// The interfaces of the platform's speech recogniser, its continuous session, constraints, results,
// asynchronous operations with their completion handlers, storage files and string collections, as
// the speech features call them. Each has its interface id; the program's own objects implement the
// handler and collection interfaces, the platform (or a test's fake platform) the rest.
#pragma once

#include <cstdint>

#include "platform/speech/platform_object.h"

// The status of a finished asynchronous operation.
constexpr int32_t kAsyncStarted = 0;
// Zero here means still running, unlike PlatformResult, where zero is success. A status must
// therefore be compared with this constant and not passed to PlatformSucceeded, which would accept
// all four values.
constexpr int32_t kAsyncCompleted = 1;
constexpr int32_t kAsyncCanceled = 2;
constexpr int32_t kAsyncError = 3;

// Event-registration tokens.
struct PlatformEventToken {
  // Filled in by an add_ method and handed back to the matching remove_ method. Whoever registers
  // a handler has to keep it for as long as the handler may need removing.
  int64_t value;
};

// Two levels of failure meet here: the returned PlatformResult says whether the query itself
// worked, the out parameter says how the operation fared. The operation classes below do not
// derive from this interface, so it has to be asked for by its id and not reached by a cast.
class AsyncInfo : public PlatformInspectable {
 public:
  // Static, so the id takes no place in the object or its function table and can be read from the
  // type alone. The virtual functions are different: caller and implementer find them by position,
  // so reordering them or inserting one would send calls to the wrong function.
  static constexpr InterfaceId kId = {0x2ECFB6A0, 0xA99E, 0xCE9E, {0xF7, 0x67, 0x75, 0x60, 0x7B, 0xF3, 0x59, 0xB4}};
  virtual PlatformResult get_Status(int32_t* status) = 0;
  virtual PlatformResult get_ErrorCode(PlatformResult* code) = 0;
};

// Declared ahead because the handler's Invoke takes the action while the action's put_Completed
// takes the handler. The file and compile operations below need the same step.
class AsyncAction;
class AsyncActionCompletedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0x65A29AC7, 0xF2F9, 0xB605, {0x53, 0xE5, 0x4B, 0x55, 0xD3, 0xB1, 0x66, 0xF0}};
  // The status is one of the kAsync values. It should be checked before GetResults is relied on,
  // since the handler is told of cancellation and errors through this same call.
  virtual PlatformResult Invoke(AsyncAction* action, int32_t status) = 0;
};
class AsyncAction : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xBAA8C3BE, 0xCC7B, 0x3ADD, {0x66, 0xAA, 0x7F, 0xD6, 0xA5, 0xCC, 0x95, 0xE2}};
  // The action is handed out by a call that has already started the work, so completion may come
  // very close to this call. Whatever the handler uses must be ready before it is attached.
  virtual PlatformResult put_Completed(AsyncActionCompletedHandler* handler) = 0;
  // An action yields no value, so the returned code is its whole outcome. The other operations add
  // an out parameter for what they produced.
  virtual PlatformResult GetResults() = 0;
};

// Storage files: opaque to the speech features.
class StorageFile : public PlatformInspectable {
 public:
  // No functions of its own: the type exists so that the file from
  // StorageFileOperation::GetResults can be passed on to GrammarFileConstraintFactory::Create with
  // its type checked.
  static constexpr InterfaceId kId = {0x101367E0, 0xD522, 0x2A48, {0x97, 0xD8, 0x5F, 0x8F, 0x8B, 0x0A, 0x6E, 0xBD}};
};
class StorageFileOperation;
class StorageFileCompletedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0xF2AC8CB1, 0xD57E, 0x3C1F, {0x61, 0xBA, 0x1B, 0xE4, 0x44, 0x7B, 0xCA, 0xD0}};
  virtual PlatformResult Invoke(StorageFileOperation* operation, int32_t status) = 0;
};
class StorageFileOperation : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x9BE3FB59, 0x0B5D, 0xF330, {0x44, 0x29, 0xA0, 0x88, 0x99, 0xC3, 0x4D, 0xA8}};
  virtual PlatformResult put_Completed(StorageFileCompletedHandler* handler) = 0;
  virtual PlatformResult GetResults(StorageFile** file) = 0;
};
class StorageFileStatics : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xCD609C99, 0xA14F, 0x5069, {0x09, 0xA6, 0xB0, 0x20, 0xC5, 0x58, 0x38, 0x41}};
  // Success means that the lookup was started. The file comes later, from GetResults on the
  // operation, once its handler has reported kAsyncCompleted.
  virtual PlatformResult GetFileFromPathAsync(PlatformString path, StorageFileOperation** operation) = 0;
};

// Collections of platform strings: the vector, its read-only view, the iterable and its iterator.
class StringIterator : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x4DD25C96, 0x561B, 0x6388, {0x40, 0x8C, 0xA5, 0x63, 0xEE, 0xAC, 0xB0, 0xB8}};
  virtual PlatformResult get_Current(PlatformString* current) = 0;
  virtual PlatformResult get_HasCurrent(bool* hasCurrent) = 0;
  // Steps forward and reports whether an item is there after the step. A walk checks
  // get_HasCurrent once before its first get_Current, which covers the empty collection; with two
  // strings MoveNext then answers true and after that false.
  virtual PlatformResult MoveNext(bool* hasCurrent) = 0;
  virtual PlatformResult GetMany(uint32_t capacity, PlatformString* items, uint32_t* actual) = 0;
};
// The form in which ListConstraintFactory::Create takes its phrases. Each call of First hands out
// an iterator, which holds the position, so the collection itself need not keep one.
class StringIterable : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x4E04F5D3, 0xC648, 0x22FD, {0xE4, 0xE5, 0x30, 0x50, 0xB5, 0xFF, 0xFB, 0x03}};
  virtual PlatformResult First(StringIterator** iterator) = 0;
};
// Shares names with StringVectorFace but not its layout: IndexOf is the third function declared
// here and the fourth there, because GetView comes before it. A pointer to one must never be
// reinterpreted as the other.
class StringVectorView : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xB59A2AF0, 0x6069, 0xFC65, {0x32, 0xE9, 0x6B, 0xDB, 0xC9, 0x97, 0x36, 0xB8}};
  virtual PlatformResult GetAt(uint32_t index, PlatformString* item) = 0;
  virtual PlatformResult get_Size(uint32_t* size) = 0;
  // The separate flag is needed because 0 is a valid index: a match at the front and no match at
  // all could not be told apart by index alone.
  virtual PlatformResult IndexOf(PlatformString value, uint32_t* index, bool* found) = 0;
  // Capacity is the room in items, and actual says how many were filled. With 5 strings, start 3
  // and capacity 4, actual is 2, and the other two slots must not be read as results.
  virtual PlatformResult GetMany(uint32_t start, uint32_t capacity, PlatformString* items, uint32_t* actual) = 0;
};
class StringVectorFace : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x1833182D, 0xC177, 0x599C, {0x45, 0x86, 0xFB, 0x15, 0x54, 0xDF, 0x1E, 0xBF}};
  virtual PlatformResult GetAt(uint32_t index, PlatformString* item) = 0;
  virtual PlatformResult get_Size(uint32_t* size) = 0;
  virtual PlatformResult GetView(StringVectorView** view) = 0;
  virtual PlatformResult IndexOf(PlatformString value, uint32_t* index, bool* found) = 0;
  virtual PlatformResult SetAt(uint32_t index, PlatformString item) = 0;
  virtual PlatformResult InsertAt(uint32_t index, PlatformString item) = 0;
  virtual PlatformResult RemoveAt(uint32_t index) = 0;
  virtual PlatformResult Append(PlatformString item) = 0;
  virtual PlatformResult RemoveAtEnd() = 0;
  virtual PlatformResult Clear() = 0;
  virtual PlatformResult GetMany(uint32_t start, uint32_t capacity, PlatformString* items, uint32_t* actual) = 0;
  // Here items is input, although it has the same type as the output array of GetMany. The new
  // strings take the place of the whole contents, as Clear followed by count calls of Append
  // would.
  virtual PlatformResult ReplaceAll(uint32_t count, PlatformString* items) = 0;
};

// A semantic interpretation: a map view from property names to views of their values.
class StringValuesPair : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x51BD5AF2, 0x4BD6, 0x8B16, {0x91, 0x39, 0xA2, 0x29, 0xCB, 0xD0, 0x4F, 0xDE}};
  virtual PlatformResult get_Key(PlatformString* key) = 0;
  // A key leads to a view and not to a single string, so one property can carry several values; a
  // reader should go by the view's size.
  virtual PlatformResult get_Value(StringVectorView** values) = 0;
};
class StringValuesPairIterator : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xFB426F42, 0x8208, 0x3F23, {0xF1, 0xD7, 0x1A, 0x4C, 0xDE, 0x77, 0xDF, 0x48}};
  virtual PlatformResult get_Current(StringValuesPair** current) = 0;
  virtual PlatformResult get_HasCurrent(bool* hasCurrent) = 0;
  virtual PlatformResult MoveNext(bool* hasCurrent) = 0;
};
class StringValuesPairIterable : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xFBC6FD3C, 0xF13D, 0x65C4, {0x75, 0xDB, 0xEA, 0x56, 0x41, 0xC1, 0xFD, 0x63}};
  virtual PlatformResult First(StringValuesPairIterator** iterator) = 0;
};
// Offers no lookup by key. The entries are walked as pairs through StringValuesPairIterable, which
// this class does not derive from and which therefore has to be requested by its own id.
class StringValuesMapView : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x36DB824A, 0x1E53, 0x0E2A, {0xEA, 0x4E, 0xDF, 0x7E, 0xFF, 0xED, 0xA0, 0x91}};
  virtual PlatformResult get_Size(uint32_t* size) = 0;
};
class SemanticInterpretation : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x2D75E1E4, 0xC807, 0xA47B, {0x2C, 0x05, 0x39, 0x43, 0xD0, 0x6C, 0x2E, 0x4B}};
  virtual PlatformResult get_Properties(StringValuesMapView** properties) = 0;
};

// Constraints and their factories.
class SpeechConstraint : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x4A461F14, 0x89E0, 0x8802, {0x4B, 0x78, 0xAD, 0xA7, 0x52, 0x1C, 0x98, 0x1E}};
  virtual PlatformResult put_IsEnabled(bool enabled) = 0;
};
class ListConstraintFactory : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xE01BBDF1, 0xEF48, 0x0384, {0x3C, 0x39, 0xDF, 0x76, 0x67, 0xD7, 0x05, 0x7D}};
  // The factories return the constraint as a general PlatformInspectable. ConstraintVector::Append
  // takes a SpeechConstraint, so that interface has to be requested from the new object first.
  virtual PlatformResult Create(StringIterable* commands, PlatformInspectable** constraint) = 0;
};
class GrammarFileConstraintFactory : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xDA0A65AC, 0x01A3, 0xB9B1, {0x4C, 0x4F, 0x3E, 0x7F, 0x4A, 0x35, 0x63, 0x11}};
  // Takes an opened StorageFile and not a path, so a grammar constraint can be made only after the
  // file operation has completed.
  virtual PlatformResult Create(StorageFile* file, PlatformInspectable** constraint) = 0;
};
class TopicConstraintFactory : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x9D93CF6C, 0x7F23, 0x27D6, {0x24, 0xF3, 0xCB, 0x18, 0x09, 0x9B, 0x4E, 0xD4}};
  virtual PlatformResult Create(int32_t scenario, PlatformString topicHint, PlatformInspectable** constraint) = 0;
};
// Append adds to what is already there, so replacing a set of constraints starts with Clear. The
// changed set then has to go through SpeechRecognizer::CompileConstraintsAsync before recognition
// uses it.
class ConstraintVector : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xEECEFCFC, 0x4FD2, 0xF203, {0xD7, 0x9D, 0xDF, 0x36, 0xF7, 0x55, 0x99, 0xAA}};
  virtual PlatformResult Clear() = 0;
  virtual PlatformResult Append(SpeechConstraint* constraint) = 0;
};

// Compilation of the recogniser's constraints.
class CompilationResult : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x8ED8C1DA, 0x74D2, 0x83A3, {0xF7, 0xCE, 0xA2, 0x7A, 0xA5, 0xB0, 0xFD, 0xD6}};
  // The last of three checks on a compilation: the call must return success, the operation must
  // end as kAsyncCompleted, and this status must then report that the constraints themselves were
  // accepted.
  virtual PlatformResult get_Status(int32_t* status) = 0;
};
class CompileOperation;
class CompileCompletedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0x947B992D, 0x8338, 0x2E77, {0x83, 0x28, 0x1D, 0x3B, 0x0D, 0x05, 0xB1, 0xE3}};
  virtual PlatformResult Invoke(CompileOperation* operation, int32_t status) = 0;
};
class CompileOperation : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x784EDB25, 0xCA23, 0xC3D2, {0xB2, 0x7D, 0xE1, 0xBE, 0x24, 0xD2, 0x9E, 0xBE}};
  virtual PlatformResult put_Completed(CompileCompletedHandler* handler) = 0;
  virtual PlatformResult GetResults(CompilationResult** result) = 0;
};

// Recognition results.
class RecognitionResult;
class RecognitionResultView : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x2038BC57, 0x1649, 0x7BA3, {0x0A, 0x2E, 0x77, 0x52, 0xC7, 0x28, 0x54, 0xDC}};
  virtual PlatformResult GetAt(uint32_t index, RecognitionResult** result) = 0;
  virtual PlatformResult get_Size(uint32_t* size) = 0;
};
// Confidence runs backwards, a smaller number being the better one. Accepting medium or better
// means testing for confidence <= 1, and a test with >= would let the rejected results through.
class RecognitionResult : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x213E31A9, 0x43BD, 0x8760, {0x74, 0x50, 0x47, 0xEB, 0xDC, 0x4D, 0xC8, 0x93}};
  // 0 high, 1 medium, 2 low, 3 rejected.
  virtual PlatformResult get_Confidence(int32_t* confidence) = 0;
  virtual PlatformResult get_Text(PlatformString* text) = 0;
  virtual PlatformResult get_SemanticInterpretation(SemanticInterpretation** interpretation) = 0;
  virtual PlatformResult get_Constraint(SpeechConstraint** constraint) = 0;
  // The argument is an upper limit, so the number of entries has to be read from the view's
  // get_Size before GetAt is used.
  virtual PlatformResult GetAlternates(uint32_t maxAlternates, RecognitionResultView** alternates) = 0;
};
// Timing sits in an interface apart from RecognitionResult and is requested by id. The end of the
// phrase is not given directly: it is the start time plus the duration.
class RecognitionResultTimes : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x87ED0440, 0x88C1, 0xEE49, {0x68, 0xC8, 0xDB, 0xD8, 0x99, 0xF2, 0xAC, 0x71}};
  virtual PlatformResult get_PhraseStartTime(int64_t* start) = 0;
  virtual PlatformResult get_PhraseDuration(int64_t* duration) = 0;
};
// Carries text but no confidence, constraint or alternates, as it is a provisional reading; the
// values to act on come with ResultGeneratedArgs.
class RecognitionHypothesis : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xA1817057, 0x51B2, 0x6ED1, {0xE0, 0xBD, 0xC3, 0x89, 0x9E, 0xB1, 0xFD, 0xB6}};
  virtual PlatformResult get_Text(PlatformString* text) = 0;
};

// Event arguments and the typed handlers of the session's and the recogniser's events.
class ResultGeneratedArgs : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xD745FA98, 0x45F6, 0x8FA3, {0xD5, 0x55, 0xBF, 0x70, 0xC7, 0xA4, 0x70, 0x12}};
  virtual PlatformResult get_Result(RecognitionResult** result) = 0;
};
class SessionCompletedArgs : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x06E51145, 0x3D20, 0xAEF9, {0x78, 0x7C, 0x5D, 0xBB, 0x6D, 0x1E, 0x3C, 0x09}};
  virtual PlatformResult get_Status(int32_t* status) = 0;
};
class HypothesisGeneratedArgs : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x282EBA4D, 0x9749, 0x1D41, {0x83, 0x50, 0xE2, 0x5F, 0x64, 0x34, 0x43, 0xE6}};
  virtual PlatformResult get_Hypothesis(RecognitionHypothesis** hypothesis) = 0;
};
class ContinuousSession;
class SpeechRecognizer;
class SessionCompletedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0x4BFB9541, 0xF3E6, 0xE427, {0xD9, 0xE5, 0xAB, 0xC1, 0x35, 0x6A, 0xB5, 0xB6}};
  virtual PlatformResult Invoke(ContinuousSession* sender, SessionCompletedArgs* arguments) = 0;
};
class ResultGeneratedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0x4ABD1F70, 0xA554, 0xEF69, {0x8B, 0x47, 0xAC, 0x5A, 0x8C, 0x1B, 0x6C, 0x96}};
  virtual PlatformResult Invoke(ContinuousSession* sender, ResultGeneratedArgs* arguments) = 0;
};
// The sender is the recogniser, not the session as in the two handlers above. It arrives as
// SpeechRecognizer although the event is registered through SpeechRecognizer2.
class HypothesisGeneratedHandler : public PlatformUnknown {
 public:
  static constexpr InterfaceId kId = {0xB9DB6BDC, 0x0B76, 0xD0EF, {0xF5, 0x12, 0x95, 0x53, 0xB3, 0x6F, 0xA6, 0xA5}};
  virtual PlatformResult Invoke(SpeechRecognizer* sender, HypothesisGeneratedArgs* arguments) = 0;
};

class ContinuousSession : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0x30B1A42D, 0xB054, 0xBC3F, {0xDA, 0xC6, 0xB2, 0xC4, 0x74, 0x7E, 0x48, 0x02}};
  virtual PlatformResult get_AutoStopSilenceTimeout(int64_t* duration) = 0;
  virtual PlatformResult put_AutoStopSilenceTimeout(int64_t duration) = 0;
  // Completion of this action concerns the start alone. Phrases arrive through add_ResultGenerated
  // and the end of the session through add_Completed, so both handlers belong in place before the
  // call.
  virtual PlatformResult StartAsync(AsyncAction** action) = 0;
  virtual PlatformResult StopAsync(AsyncAction** action) = 0;
  virtual PlatformResult PauseAsync(AsyncAction** action) = 0;
  // Unlike starting, stopping and pausing, this hands out no action to wait for; the returned code
  // is the whole answer.
  virtual PlatformResult Resume() = 0;
  virtual PlatformResult add_Completed(SessionCompletedHandler* handler, PlatformEventToken* token) = 0;
  virtual PlatformResult remove_Completed(PlatformEventToken token) = 0;
  virtual PlatformResult add_ResultGenerated(ResultGeneratedHandler* handler, PlatformEventToken* token) = 0;
  // The token must be the one from add_ResultGenerated. All events share one token type, so the
  // compiler does not notice when the tokens of two events are swapped.
  virtual PlatformResult remove_ResultGenerated(PlatformEventToken token) = 0;
};
class RecognizerTimeouts : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xB901D1B4, 0x6895, 0x8195, {0x64, 0xC4, 0x33, 0xEF, 0x3D, 0x2C, 0x53, 0x9A}};
  virtual PlatformResult get_InitialSilenceTimeout(int64_t* duration) = 0;
  virtual PlatformResult put_InitialSilenceTimeout(int64_t duration) = 0;
};
// The recogniser's first interface: constraints, timeouts, compilation.
class SpeechRecognizer : public PlatformInspectable {
 public:
  static constexpr InterfaceId kId = {0xC32A7F3A, 0x2EFE, 0x17FE, {0xBA, 0x63, 0x33, 0xDF, 0x05, 0xBF, 0x4D, 0x33}};
  virtual PlatformResult get_Constraints(ConstraintVector** constraints) = 0;
  virtual PlatformResult get_Timeouts(RecognizerTimeouts** timeouts) = 0;
  // Compilation has to finish successfully before the continuous session is started, so StartAsync
  // belongs after the compile handler has reported.
  virtual PlatformResult CompileConstraintsAsync(CompileOperation** operation) = 0;
};
// Its second: the continuous session and the hypothesis event.
class SpeechRecognizer2 : public PlatformInspectable {
 public:
  // Not derived from SpeechRecognizer: both are faces of one recogniser object, and this one is
  // obtained by requesting its id.
  static constexpr InterfaceId kId = {0x1D0D88D4, 0xB0BE, 0x4B52, {0xE0, 0x5E, 0x16, 0xA8, 0xEA, 0x94, 0xAA, 0xDF}};
  virtual PlatformResult get_ContinuousRecognitionSession(ContinuousSession** session) = 0;
  virtual PlatformResult add_HypothesisGenerated(HypothesisGeneratedHandler* handler, PlatformEventToken* token) = 0;
  virtual PlatformResult remove_HypothesisGenerated(PlatformEventToken token) = 0;
};
