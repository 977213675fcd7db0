/*
 * Writes the JSON members of the analytics records and allocates the custom event records that
 * scripts fill. Each Transfer lets the TelemetryRecord base write first, then adds its own members
 * and leaves out certain empty or zero ones. The constructors taking text, and TimingRecord::Set,
 * turn null pointers into empty strings, so Transfer needs no null checks.
 */
#include "network/telemetry/analytics_records.h"

#include "foundation/reporting/report.h"
#include "serialization/json/json_writer.h"

// Indexed in step with TimingRecord::values, so the order here decides which number appears under
// which name.
const char* const kTimingValueMembers[4] = {"t0", "t1", "t2", "t3"};

namespace {

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

CustomEventRecord::CustomEventRecord(const char* name)
    : TelemetryRecord(kCustomEventTypeName, kCustomEventKind), eventName(TextOrEmpty(name)) {}

void CustomEventRecord::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  writer.WriteString(&eventName, kCustomEventNameMember);
  // No parameters, no member: an empty object would tell the service something that was not sent.
  if (parameters.Count() == 0) return;
  writer.WriteField(kCustomEventParametersMember, 0, [&] { parameters.WriteMembers(writer); });
}

TransactionRecord::TransactionRecord(const char* productId, double amount, const char* currency, const char* receipt,
                                     const char* signature, uint64_t transactionId, bool flag)
    : TelemetryRecord(kTransactionTypeName, kTransactionKind),
      productId(TextOrEmpty(productId)),
      amount(amount),
      currency(TextOrEmpty(currency)),
      transactionId(transactionId),
      flag(flag),
      receipt(TextOrEmpty(receipt)),
      signature(TextOrEmpty(signature)) {}

void TransactionRecord::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  writer.WriteString(&productId, kTransactionProductMember);
  writer.WriteDouble(&amount, kTransactionAmountMember);
  writer.WriteString(&currency, kTransactionCurrencyMember);
  writer.WriteUInt64(&transactionId, kTransactionIdMember);
  writer.WriteBool(&flag, kTransactionFlagMember);
  // The proof object exists only when it has content: a receipt without a signature gives an
  // object with the receipt alone, and the short form of SendTransaction gives none.
  if (receipt.Empty() && signature.Empty()) return;
  writer.WriteField(kTransactionProofMember, 0, [&] {
    if (!receipt.Empty()) writer.WriteString(&receipt, kTransactionReceiptMember);
    if (!signature.Empty()) writer.WriteString(&signature, kTransactionSignatureMember);
  });
}

// The session's setters each fill one field of a fresh record, so a record from SetUserId carries
// no gender or birth year. Leaving unset fields out keeps them from being sent as empty values.
void UserRecord::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  if (!userId.Empty()) writer.WriteString(&userId, kUserIdMember);
  if (!gender.Empty()) writer.WriteString(&gender, kUserGenderMember);
  if (birthYear != 0) writer.WriteUInt32(&birthYear, kUserBirthYearMember);
}

// For loading timings the session passes execution, completion, integration and total in that
// order, so they are written as t0 to t3.
void TimingRecord::Set(const char* operation, double first, double second, double third, double fourth) {
  text = TextOrEmpty(operation);
  values[0] = first;
  values[1] = second;
  values[2] = third;
  values[3] = fourth;
}

void TimingRecord::Transfer(JsonWriter& writer) const {
  TelemetryRecord::Transfer(writer);
  writer.WriteText(kTimingSourceText, kTimingSourceMember);
  writer.WriteString(&text, kTimingTextMember);
  for (int i = 0; i < 4; ++i) writer.WriteDouble(&values[i], kTimingValueMembers[i]);
}

// Records made here must go back through DestroyCustomEventRecord, which frees with the same
// memory tag. A record on the stack, such as the one in SendNamedEvent, must never be passed to
// it.
CustomEventRecord* CreateCustomEventRecord(const char* name) {
  CustomEventRecord* record = NewTagged<CustomEventRecord>(kMemoryTagWebServiceRecords, name);
  if (record == nullptr) ENGINE_REPORT(kReportMemoryError, "analytics: no memory for a custom event");
  return record;
}

void DestroyCustomEventRecord(CustomEventRecord* record) { DeleteTagged(record, kMemoryTagWebServiceRecords); }
