// Input conditions: a small expression over a generated material's inputs that says whether an
// input applies. Read into tokens, turned into postfix order and evaluated; every error is reported
// and the condition then counts as true.
//
// Syntax: inputs as $identifier or ${identifier or label}, optionally followed by .x .y .z or .w;
// numbers; true and false; || && == != >= <= > < + - * / ! and round or square brackets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

class GeneratedMaterial;
struct GeneratorInput;

enum ConditionTokenKind : int32_t {
  kConditionBoolean = 0,
  kConditionNumber = 1,
  kConditionInput = 2,
  kConditionOperator = 3,
};

enum ConditionOperator : int32_t {
  kConditionOr = 0,
  kConditionAnd = 1,
  kConditionEqual = 2,
  kConditionNotEqual = 3,
  kConditionGreater = 4,
  kConditionGreaterOrEqual = 5,
  kConditionLess = 6,
  kConditionLessOrEqual = 7,
  kConditionAdd = 8,
  kConditionSubtract = 9,
  kConditionMultiply = 10,
  kConditionDivide = 11,
  kConditionNegate = 12,
  kConditionUnaryPlus = 13,
  kConditionNot = 14,
  kConditionOpen = 15,
  kConditionClose = 16,
};

enum ConditionComponent : int32_t {
  kConditionComponentX = 17,
  kConditionComponentY = 18,
  kConditionComponentZ = 19,
  kConditionComponentW = 20,
};

// The longest input name a condition may hold.
constexpr size_t kConditionMaxNameLength = 127;

struct ConditionToken {
  int32_t kind = kConditionBoolean;
  int32_t code = 0;
  union {
    uint8_t boolean;
    float number;
    const GeneratorInput* input;
  } value{};
};

extern const int32_t kConditionPrecedence[15];

using ConditionQueue = std::deque<ConditionToken>;

// Reads one token at text + consumed; consumed advances past it. False at the end of the text or on
// an error (error then set and reported).
bool ReadConditionToken(ConditionToken& token, const char* text, const GeneratedMaterial& material, size_t& consumed,
                        bool& error);
// The tokens in postfix order; empty after any error.
ConditionQueue ParseCondition(const char* text, const GeneratedMaterial& material);
bool EvaluateCondition(const ConditionQueue& postfix);
bool ConditionTokenAsBool(const ConditionToken& token);
float ConditionTokenAsNumber(const ConditionToken& token);
