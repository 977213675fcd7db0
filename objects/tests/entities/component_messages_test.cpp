#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "objects/tests/entities/entity_test_support.h"

namespace {

using Log = std::vector<std::string>;

Log& Received() {
  static Log log;
  return log;
}
// "<label> <message name>", or "<label> default <message name>" for the default handler.
void LogHandler(Object* receiver, int32_t id, const MessagePayload&) {
  Received().push_back(static_cast<LoggingComponent*>(receiver)->label + " " + GetMessageRegistry().GetMessageName(id));
}
void OverridingHandler(Object* receiver, int32_t id, const MessagePayload&) {
  Received().push_back(static_cast<LoggingComponent*>(receiver)->label + " own " +
                       GetMessageRegistry().GetMessageName(id));
}
void DefaultHandler(Object* receiver, int32_t id, const MessagePayload&) {
  Received().push_back(static_cast<LoggingComponent*>(receiver)->label + " default " +
                       GetMessageRegistry().GetMessageName(id));
}
bool AnswersNo(Object*, int32_t, const MessagePayload&) { return false; }

// A message of this subsystem without parameter and without default handling.
MessageDescriptor& PlainMessage() { return LayerOrTagChangedMessage; }

class ComponentMessagesTest : public EntitySystemTest {
 protected:
  void SetUp() override {
    EntitySystemTest::SetUp();
    Received().clear();
  }
  MessageRegistry& registry = GetMessageRegistry();
};

TEST_F(ComponentMessagesTest, IdsFollowNameOrderWhateverTheListOrder) {
  MessageDescriptor gamma{"Gamma", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor alpha{"Alpha", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor alphaAgain{"Alpha", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor beta{"Beta", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor betaLonger{"BetaX", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor fixed{"Unnumbered", 0, 77, nullptr, kMessageNotNumbered};
  const std::vector<std::vector<MessageDescriptor*>> orders = {
      {&gamma, &alpha, &fixed, &betaLonger, &beta, &alphaAgain},
      {&alphaAgain, &beta, &betaLonger, &alpha, &gamma, &fixed},
  };
  for (const auto& order : orders) {
    MessageDescriptorList list;
    for (MessageDescriptor* descriptor : order) list.Append(descriptor);
    ReportCapture capture;
    registry.AssignMessageIds(list);
    EXPECT_TRUE(capture.reports.empty());  // the repeated name agrees in everything
    EXPECT_EQ(alpha.messageId, 0);
    EXPECT_EQ(alphaAgain.messageId, 0);
    EXPECT_EQ(beta.messageId, 1);
    EXPECT_EQ(betaLonger.messageId, 2);  // a prefix sorts first
    EXPECT_EQ(gamma.messageId, 3);
    EXPECT_EQ(fixed.messageId, 77);
    EXPECT_EQ(registry.GetNumberedMessageCount(), 4u);
    EXPECT_STREQ(registry.GetMessageName(2), "BetaX");
    EXPECT_EQ(registry.FindMessageId("Gamma"), 3);
    EXPECT_EQ(registry.FindMessageId("Delta"), kMessageIdNone);
  }
}

TEST_F(ComponentMessagesTest, AMessageNumberedLastTakesTheNextFreeIdAndLeavesTheOthersAlone) {
  MessageDescriptor alpha{"Alpha", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor gamma{"Gamma", 0, kMessageIdNone, nullptr, 0};
  MessageDescriptor late{"Beta", 0, kMessageIdNone, nullptr, kMessageNumberedLast};
  MessageDescriptor lateAgain{"Beta", 0, kMessageIdNone, nullptr, kMessageNumberedLast};
  MessageDescriptor later{"Aardvark", 0, kMessageIdNone, nullptr, kMessageNumberedLast};
  MessageDescriptorList list;
  for (MessageDescriptor* descriptor : {&late, &gamma, &later, &alpha, &lateAgain}) list.Append(descriptor);
  ReportCapture capture;
  registry.AssignMessageIds(list);
  EXPECT_TRUE(capture.reports.empty());
  // Without the late ones Alpha and Gamma would be 0 and 1: so they stay.
  EXPECT_EQ(alpha.messageId, 0);
  EXPECT_EQ(gamma.messageId, 1);
  EXPECT_EQ(late.messageId, 2);
  EXPECT_EQ(lateAgain.messageId, 2);
  EXPECT_EQ(later.messageId, 3);
  for (const char* name : {"Aardvark", "Alpha", "Beta", "Gamma"}) {
    const int32_t id = registry.FindMessageId(name);
    ASSERT_NE(id, kMessageIdNone) << name;
    EXPECT_STREQ(registry.GetMessageName(id), name);
  }
}

TEST_F(ComponentMessagesTest, ARepeatedNameThatDisagreesIsReportedAndIgnored) {
  MessageDescriptor first{"Same", 1, kMessageIdNone, nullptr, 0};
  MessageDescriptor second{"Same", 2, kMessageIdNone, &Component::typeInfo, kMessageDefaultHandled};
  MessageDescriptorList list;
  list.Append(&first);
  list.Append(&second);
  ReportCapture capture;
  registry.AssignMessageIds(list);
  EXPECT_EQ(capture.reports.size(), 3u);  // parameter type, second word and flags
  EXPECT_EQ(second.messageId, first.messageId);
  EXPECT_EQ(registry.GetMessageParameterType(first.messageId), nullptr);  // the first one stays
  EXPECT_EQ(registry.GetMessageDescriptor(first.messageId).secondWord, 1u);
}

TEST_F(ComponentMessagesTest, TheBuiltinListNumbersAllItsMessages) {
  ASSERT_EQ(GetBuiltinMessageList()->GetCount(), static_cast<size_t>(kBuiltinMessageCount));
  EXPECT_EQ(&GetBuiltinMessage(24), &LayerOrTagChangedMessage);
  EXPECT_EQ(&GetBuiltinMessage(48), &kLevelLoadedMessage);
  std::set<int32_t> ids;
  for (int32_t position = 0; position < kBuiltinMessageCount; ++position) ids.insert(GetBuiltinMessage(position).messageId);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kBuiltinMessageCount));
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), kBuiltinMessageCount - 1);
  EXPECT_EQ(registry.GetMessageParameterType(TransformChangedMessage.messageId), GetBuiltinValueType(kValueTypeInt));
  EXPECT_EQ(sizeof(MessagePayload), 3 * sizeof(void*));  // both values pointer-sized
}

TEST_F(ComponentMessagesTest, SubclassesReceiveThroughTheirParentsHandlerUnlessTheyHaveTheirOwn) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, PlainMessage(), &LogHandler, nullptr);
  registry.RegisterHandler(&LoggingComponent::typeInfo, ParentChangedMessage, &LogHandler, nullptr);
  registry.RegisterHandler(&DerivedLoggingComponent::typeInfo, ParentChangedMessage, &OverridingHandler, nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity, "base");
  AddNew<PlainComponent>(entity);
  AddNew<DerivedLoggingComponent>(entity, "derived");
  EXPECT_TRUE(SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload));
  SendMessageToEntity(entity, ParentChangedMessage, kEmptyMessagePayload);
  SendMessageToEntity(entity, ChildrenChangedMessage, kEmptyMessagePayload);  // nobody handles it
  const std::string plain = PlainMessage().name;
  const std::string parentChanged = ParentChangedMessage.name;
  EXPECT_EQ(Received(), (Log{"base " + plain, "derived " + plain, "base " + parentChanged,
                             "derived own " + parentChanged}));
}

TEST_F(ComponentMessagesTest, DefaultHandlersReceiveOnlyMessagesThatAllowThem) {
  registry.SetDefaultHandler(&LoggingComponent::typeInfo, &DefaultHandler, nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<DerivedLoggingComponent>(entity, "derived");  // inherits the default handler
  SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload);
  const MessagePayload level{GetBuiltinValueType(kValueTypeInt), 3, 0};
  SendMessageToEntity(entity, kLevelLoadedMessage, level);
  EXPECT_EQ(Received(), Log{std::string("derived default ") + kLevelLoadedMessage.name});
}

TEST_F(ComponentMessagesTest, CanAnyComponentHandleAsksTheDefaultHandlersQuery) {
  registry.SetDefaultHandler(&LoggingComponent::typeInfo, &DefaultHandler, &AnswersNo);
  registry.RegisterHandler(&PlainComponent::typeInfo, TransformChangedMessage, &LogHandler, nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity, "script");
  EXPECT_TRUE(registry.IsHandled(kLevelLoadedMessage.messageId, LoggingComponent::typeInfo.firstTreeIndex));
  EXPECT_FALSE(entity->CanAnyComponentHandle(kLevelLoadedMessage));
  EXPECT_FALSE(entity->CanAnyComponentHandle(TransformChangedMessage));
  AddNew<PlainComponent>(entity);
  EXPECT_TRUE(entity->CanAnyComponentHandle(TransformChangedMessage));
}

TEST_F(ComponentMessagesTest, AHandlerExpectingAnotherParameterTypeNeverReceives) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, TransformChangedMessage, &LogHandler,
                           GetBuiltinValueType(kValueTypeFloat));
  registry.RegisterHandler(&PlainComponent::typeInfo, TransformChangedMessage, &LogHandler,
                           GetBuiltinValueType(kValueTypeInt));  // agrees
  {
    ReportCapture capture;
    BuildMessageMatrix();
    // The class and its subclass, which inherited the handler; the agreeing class is not reported.
    ASSERT_EQ(capture.reports.size(), 2u);
    for (const ReportCapture::Report& report : capture.reports) {
      EXPECT_NE(report.text.find(TransformChangedMessage.name), std::string::npos);
      EXPECT_NE(report.text.find("float"), std::string::npos);
      EXPECT_EQ(report.text.find("PlainComponent"), std::string::npos);
    }
  }
  EXPECT_FALSE(registry.IsHandled(TransformChangedMessage.messageId, LoggingComponent::typeInfo.firstTreeIndex));
  EXPECT_FALSE(registry.IsHandled(TransformChangedMessage.messageId, DerivedLoggingComponent::typeInfo.firstTreeIndex));
  EXPECT_TRUE(registry.IsHandled(TransformChangedMessage.messageId, PlainComponent::typeInfo.firstTreeIndex));
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity, "mismatched");
  SendMessageToEntity(entity, TransformChangedMessage, {GetBuiltinValueType(kValueTypeInt), 1, 0});
  EXPECT_TRUE(Received().empty());
}

TEST_F(ComponentMessagesTest, AComponentAddedByAHandlerReceivesTheSameSend) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, PlainMessage(),
                           [](Object* receiver, int32_t id, const MessagePayload& payload) {
                             LogHandler(receiver, id, payload);
                             LoggingComponent* self = static_cast<LoggingComponent*>(receiver);
                             if (self->label == "adder") {
                               self->label = "adder (done)";
                               LoggingComponent* added = static_cast<LoggingComponent*>(
                                   CreateObjectOfType(&LoggingComponent::typeInfo, 0, kTestObjectTag, 0));
                               added->label = "added";
                               self->GetOwner()->AddComponentInternal(added);
                             }
                           },
                           nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity, "adder");
  AddNew<LoggingComponent>(entity, "second");
  SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload);
  const std::string name = PlainMessage().name;
  EXPECT_EQ(Received(), (Log{"adder " + name, "second " + name, "added " + name}));
}

TEST_F(ComponentMessagesTest, AHandlerThatDestroysTheEntityEndsTheSend) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, PlainMessage(),
                           [](Object* receiver, int32_t id, const MessagePayload& payload) {
                             LogHandler(receiver, id, payload);
                             LoggingComponent* self = static_cast<LoggingComponent*>(receiver);
                             if (self->label == "destroyer") DestroyObjectNow(self->GetOwner());
                           },
                           nullptr);
  BuildMessageMatrix();
  // A registered Entity, and one that never was (id 0), which the table cannot vouch for.
  for (int32_t mode : {kCreateRegisterLocked, kCreateCallerRegisters}) {
    SCOPED_TRACE(mode);
    Received().clear();
    Entity* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, mode));
    ASSERT_NE(entity, nullptr);
    entity->ResetToDefaults();
    AddNew<LoggingComponent>(entity, "destroyer");
    AddNew<LoggingComponent>(entity, "after");
    EXPECT_FALSE(SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload));
    EXPECT_EQ(Received(), Log{"destroyer " + std::string(PlainMessage().name)});
  }
}

TEST_F(ComponentMessagesTest, SendsBeforeTheMatrixAndAfterClearDeliverNothing) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, PlainMessage(), &LogHandler, nullptr);
  Entity* entity = NewEntity();
  LoggingComponent* component = AddNew<LoggingComponent>(entity, "early");
  EXPECT_TRUE(SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload));
  SendMessageToObject(component, PlainMessage(), kEmptyMessagePayload);
  MessageDescriptor unnumbered{"NotInTheList", 0, kMessageIdNone, nullptr, 0};
  SendMessageToEntity(entity, unnumbered, kEmptyMessagePayload);
  EXPECT_TRUE(Received().empty());

  BuildMessageMatrix();
  SendMessageToObject(component, PlainMessage(), kEmptyMessagePayload);
  EXPECT_EQ(Received().size(), 1u);
  registry.Clear();
  SendMessageToEntity(entity, PlainMessage(), kEmptyMessagePayload);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(registry.GetMessageName(0), nullptr);
}

TEST_F(ComponentMessagesTest, AComponentSendsThroughItsOwner) {
  registry.RegisterHandler(&LoggingComponent::typeInfo, PlainMessage(), &LogHandler, nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity, "receiver");
  PlainComponent* sender = AddNew<PlainComponent>(entity);
  EXPECT_TRUE(sender->SendMessageToEntity(PlainMessage(), kEmptyMessagePayload));
  EXPECT_FALSE(AddNew<PlainComponent>(nullptr)->SendMessageToEntity(PlainMessage(), kEmptyMessagePayload));
  EXPECT_EQ(Received().size(), 1u);
}

}  // namespace
