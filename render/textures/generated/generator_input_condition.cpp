/*
 * Decides whether an input of a generated material applies, by working out the expression text
 * stored with that input. CheckInputCondition passes the text to ParseCondition, which draws
 * tokens from ReadConditionToken and puts them in postfix order, and EvaluateCondition then runs
 * the resulting queue over a stack of values. A reading error empties the queue, and an empty
 * queue evaluates as true. Nothing is kept between calls, so a check sees the input values of that
 * moment.
 */
#include "render/textures/generated/generator_input_condition.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/texture.h"

// Indexed by ConditionOperator; a higher number binds tighter. The bracket codes 15 and 16 have no
// entry, so they must be ruled out before a lookup.
const int32_t kConditionPrecedence[15] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7};

namespace {

// Report quotes are cut to this length.
constexpr int kConditionQuoteLength = 64;
constexpr float kConditionZero = 0.0f;

ConditionToken MakeOperator(int32_t code) {
  ConditionToken token;
  token.kind = kConditionOperator;
  token.code = code;
  return token;
}

ConditionToken MakeBoolean(bool value) {
  ConditionToken token;
  token.kind = kConditionBoolean;
  token.value.boolean = value ? 1 : 0;
  return token;
}

ConditionToken MakeNumber(float value) {
  ConditionToken token;
  token.kind = kConditionNumber;
  token.value.number = value;
  return token;
}

// The cast matters because isalnum is undefined for a negative char, which bytes outside ASCII can
// give.
bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The length of an unsigned decimal number with optional fraction and exponent at text; 0 when none.
size_t NumberLength(const char* text) {
  size_t n = 0;
  // Counts digits on both sides of the point, so that "5." and ".5" are numbers and a lone "." is
  // not.
  size_t digits = 0;
  while (std::isdigit(static_cast<unsigned char>(text[n]))) ++n, ++digits;
  if (text[n] == '.') {
    size_t m = n + 1;
    while (std::isdigit(static_cast<unsigned char>(text[m]))) ++m, ++digits;
    if (digits == 0) return 0;
    n = m;
  }
  if (digits == 0) return 0;
  if (text[n] == 'e' || text[n] == 'E') {
    // The exponent is taken in only once a digit is seen: "2e+3" has length 4, but "2e" has length
    // 1 and its "e" is left for the next token.
    size_t m = n + 1;
    if (text[m] == '+' || text[m] == '-') ++m;
    if (std::isdigit(static_cast<unsigned char>(text[m]))) {
      while (std::isdigit(static_cast<unsigned char>(text[m]))) ++m;
      n = m;
    }
  }
  return n;
}

struct TwoCharacterOperator {
  char text[3];
  int32_t code;
};
constexpr TwoCharacterOperator kTwoCharacterOperators[] = {
    {"||", kConditionOr},           {"&&", kConditionAnd},       {"==", kConditionEqual},
    {"!=", kConditionNotEqual},     {">=", kConditionGreaterOrEqual}, {"<=", kConditionLessOrEqual},
};

// Reads an input name at text (after the $): its length in name, the characters used in used.
bool ReadInputName(const char* text, std::string& name, size_t& used) {
  if (text[0] == '{') {
    const char* end = std::strchr(text + 1, '}');
    if (end == nullptr) return false;
    // For "{a b}" the closing brace is at offset 4, so the name is the 3 characters between the
    // braces and used is 5. Braces allow characters that would end a plain name, such as spaces.
    name.assign(text + 1, static_cast<size_t>(end - text - 1));
    used = static_cast<size_t>(end - text) + 1;
    return true;
  }
  size_t n = 0;
  while (IsNameCharacter(text[n])) ++n;
  if (n == 0) return false;
  name.assign(text, n);
  used = n;
  return true;
}

}  // namespace

// The text must end in a null character, and consumed must stay within it. Since false means both
// the end and a failure, the caller has to look at error to tell them apart.
bool ReadConditionToken(ConditionToken& token, const char* text, const GeneratedMaterial& material, size_t& consumed,
                        bool& error) {
  while (std::isspace(static_cast<unsigned char>(text[consumed]))) ++consumed;
  const char* at = text + consumed;
  const char c = at[0];
  if (c == '\0') return false;
  if (c == '+' || c == '-') {
    token = MakeOperator(c == '+' ? kConditionAdd : kConditionSubtract);
    ++consumed;
    return true;
  }
  if (const size_t length = NumberLength(at); length > 0) {
    // The copy keeps strtof to the measured length. On the full text it would also accept forms
    // such as hexadecimal, reading "0x10" as 16 while consumed moved by 1.
    const std::string number(at, length);
    token = MakeNumber(std::strtof(number.c_str(), nullptr));
    consumed += length;
    return true;
  }
  // Pairs come before single characters; otherwise ">=" would be read as ">" and leave an
  // unreadable "=".
  for (const TwoCharacterOperator& op : kTwoCharacterOperators) {
    if (at[0] == op.text[0] && at[1] == op.text[1]) {
      token = MakeOperator(op.code);
      consumed += 2;
      return true;
    }
  }
  // Minus one marks no match, because 0 is already the code of kConditionOr.
  int32_t single = -1;
  switch (c) {
    case '>': single = kConditionGreater; break;
    case '<': single = kConditionLess; break;
    case '*': single = kConditionMultiply; break;
    case '/': single = kConditionDivide; break;
    case '(': case '[': single = kConditionOpen; break;
    case ')': case ']': single = kConditionClose; break;
    case '!': single = kConditionNot; break;
    default: break;
  }
  if (single >= 0) {
    token = MakeOperator(single);
    ++consumed;
    return true;
  }
  std::string name;
  size_t used = 0;
  if (c == '$' && ReadInputName(at + 1, name, used)) {
    if (name.size() > kConditionMaxNameLength) {
      ENGINE_REPORT(kReportError, "A condition of the generated material '%s' names an input longer than %d characters",
                    material.GetName(), static_cast<int>(kConditionMaxNameLength));
      error = true;
      return false;
    }
    size_t length = 1 + used;
    const GeneratorInput* input = material.FindInput(CoreString(name.c_str(), name.size()));
    int32_t component = kConditionComponentX;
    char letter = 'x';
    // The dot belongs to the input only when a letter follows. "$a.y" gives length 4: the dollar
    // sign, one name character and the two of the suffix.
    if (at[length] == '.' && std::isalpha(static_cast<unsigned char>(at[length + 1]))) {
      letter = at[length + 1];
      if (letter == 'y') component = kConditionComponentY;
      if (letter == 'z') component = kConditionComponentZ;
      if (letter == 'w') component = kConditionComponentW;
      length += 2;
    }
    // Must happen before the return for an unknown input, or ParseCondition would read the same
    // token forever.
    consumed += length;
    // An unknown input reads as true within the expression, so "!$missing" is false.
    if (input == nullptr) {
      token = MakeBoolean(true);
      return true;
    }
    // Component y is 18, and 18 - 17 + 1 = 2, so it needs an input with at least two components.
    if (component - kConditionComponentX + 1 > GetGeneratorValueComponents(input->valueType)) {
      ENGINE_REPORT(kReportError, "A condition of the generated material '%s' asks for component %c of input '%s'",
                    material.GetName(), letter, input->identifier.CStr());
      error = true;
      return false;
    }
    token.kind = kConditionInput;
    token.code = component;
    // The token borrows the input rather than copying its value, so the queue must not outlive the
    // input.
    token.value.input = input;
    return true;
  }
  if (std::strncmp(at, "true", 4) == 0) {
    token = MakeBoolean(true);
    consumed += 4;
    return true;
  }
  if (std::strncmp(at, "false", 5) == 0) {
    token = MakeBoolean(false);
    consumed += 5;
    return true;
  }
  ENGINE_REPORT(kReportError, "A condition of the generated material '%s' cannot be read at '%.*s'", material.GetName(),
                kConditionQuoteLength, at);
  error = true;
  return false;
}

// Sorts operators with a stack: values go straight to the output, while an operator waits until
// one that binds no tighter, a closing bracket or the end of the text releases it. "1 + 2 * 3"
// becomes 1 2 3 * +, since the multiplication does not release the waiting addition.
ConditionQueue ParseCondition(const char* text, const GeneratedMaterial& material) {
  ConditionQueue output;
  std::deque<ConditionToken> stack;
  // Starting as if after an opening bracket makes a sign at the very beginning unary.
  ConditionToken previous = MakeOperator(kConditionOpen);
  size_t consumed = 0;
  bool error = false;
  ConditionToken token;
  while (!error && ReadConditionToken(token, text, material, consumed, error)) {
    if (token.kind != kConditionOperator) {
      output.push_back(token);
      previous = token;
      continue;
    }
    // A sign after an operator or opening bracket is unary; after a value or closing bracket it is
    // binary. In "2 - -3" the first minus subtracts and the second negates, giving 5.
    if ((token.code == kConditionSubtract || token.code == kConditionAdd) && previous.kind == kConditionOperator &&
        previous.code != kConditionClose) {
      token.code = token.code == kConditionSubtract ? kConditionNegate : kConditionUnaryPlus;
    }
    previous = token;
    if (token.code == kConditionOpen) {
      stack.push_back(token);
    } else if (token.code == kConditionClose) {
      while (!stack.empty() && stack.back().code != kConditionOpen) {
        output.push_back(stack.back());
        stack.pop_back();
      }
      if (stack.empty()) {
        ENGINE_REPORT(kReportError, "A condition of the generated material '%s' closes a bracket it never opened",
                      material.GetName());
        output.clear();
        return output;
      }
      stack.pop_back();
    } else {
      // The bracket test must precede the table lookup. Releasing equal precedence too makes
      // binary operators group from the left: "8 - 3 - 2" becomes 8 3 - 2 -, which is 3.
      while (!stack.empty() && stack.back().code != kConditionOpen &&
             kConditionPrecedence[stack.back().code] >= kConditionPrecedence[token.code]) {
        output.push_back(stack.back());
        stack.pop_back();
      }
      stack.push_back(token);
    }
  }
  if (error) {
    // Drops what was read before the error; otherwise "false @" would still count as false.
    output.clear();
    return output;
  }
  // An opening bracket without its partner moves to the output as well, where EvaluateCondition
  // recognises it by its code.
  while (!stack.empty()) {
    output.push_back(stack.back());
    stack.pop_back();
  }
  return output;
}

bool ConditionTokenAsBool(const ConditionToken& token) {
  if (token.kind == kConditionBoolean) return token.value.boolean != 0;
  if (token.kind == kConditionNumber) return token.value.number != kConditionZero;
  ENGINE_REPORT(kReportWarning, "A condition uses an operator as a value");
  return true;
}

// Lets comparisons and arithmetic take booleans: a false boolean input equals 0 in "$flag == 0".
float ConditionTokenAsNumber(const ConditionToken& token) {
  if (token.kind == kConditionBoolean) return token.value.boolean != 0 ? kDefaultTexelComponent : 0.0f;
  if (token.kind == kConditionNumber) return token.value.number;
  ENGINE_REPORT(kReportWarning, "A condition uses an operator as a value");
  return kDefaultTexelComponent;
}

bool EvaluateCondition(const ConditionQueue& postfix) {
  if (postfix.empty()) return true;
  std::deque<ConditionToken> values;
  for (const ConditionToken& token : postfix) {
    if (token.kind == kConditionInput) {
      const GeneratorInput& input = *token.value.input;
      // A boolean input is judged by its first value whatever the component asked for; for others,
      // component z is index 19 - 17 = 2.
      values.push_back(input.control == kGenControlBoolean
                           ? MakeBoolean(input.value[0] != kConditionZero)
                           : MakeNumber(input.value[token.code - kConditionComponentX]));
      continue;
    }
    if (token.kind != kConditionOperator) {
      values.push_back(token);
      continue;
    }
    // Codes above kConditionNot are brackets. This test has to come before the unary one, whose
    // lower bound would let them in.
    if (token.code > kConditionNot) {
      ENGINE_REPORT(kReportError, "A condition opens a bracket it never closes");
      return true;
    }
    if (token.code >= kConditionNegate) {
      if (values.empty()) {
        ENGINE_REPORT(kReportError, "A condition lacks the operand of a unary operator");
        return true;
      }
      const ConditionToken operand = values.back();
      values.pop_back();
      if (token.code == kConditionNegate) values.push_back(MakeNumber(-ConditionTokenAsNumber(operand)));
      if (token.code == kConditionUnaryPlus) values.push_back(MakeNumber(ConditionTokenAsNumber(operand)));
      if (token.code == kConditionNot) values.push_back(MakeBoolean(!ConditionTokenAsBool(operand)));
      continue;
    }
    if (values.size() < 2) {
      ENGINE_REPORT(kReportError, "A condition lacks an operand of a binary operator");
      return true;
    }
    // The right operand was pushed last and so comes off first; swapping the two would turn "5 -
    // 3" into -2.
    const ConditionToken right = values.back();
    values.pop_back();
    const ConditionToken left = values.back();
    values.pop_back();
    switch (token.code) {
      case kConditionOr: values.push_back(MakeBoolean(ConditionTokenAsBool(left) || ConditionTokenAsBool(right))); break;
      case kConditionAnd: values.push_back(MakeBoolean(ConditionTokenAsBool(left) && ConditionTokenAsBool(right))); break;
      default: {
        const float a = ConditionTokenAsNumber(left), b = ConditionTokenAsNumber(right);
        switch (token.code) {
          case kConditionEqual: values.push_back(MakeBoolean(a == b)); break;
          case kConditionNotEqual: values.push_back(MakeBoolean(a != b)); break;
          case kConditionGreater: values.push_back(MakeBoolean(a > b)); break;
          case kConditionGreaterOrEqual: values.push_back(MakeBoolean(a >= b)); break;
          case kConditionLess: values.push_back(MakeBoolean(a < b)); break;
          case kConditionLessOrEqual: values.push_back(MakeBoolean(a <= b)); break;
          case kConditionAdd: values.push_back(MakeNumber(a + b)); break;
          case kConditionSubtract: values.push_back(MakeNumber(a - b)); break;
          case kConditionMultiply: values.push_back(MakeNumber(a * b)); break;
          // Division is the one code left here. With IEEE floats 1 / 0 is infinity and 0 / 0 is
          // NaN; both differ from zero and so count as true.
          default: values.push_back(MakeNumber(a / b)); break;
        }
      }
    }
  }
  // Values with no operator between them end up here: "1 2" leaves two.
  if (values.size() != 1) {
    ENGINE_REPORT(kReportError, "A condition leaves %d values where one is expected", static_cast<int>(values.size()));
    return true;
  }
  return ConditionTokenAsBool(values.back());
}

bool GeneratedMaterial::CheckInputCondition(const CoreString& name) const {
  const GeneratorInput* input = FindInput(name);
  if (input == nullptr) {
    ENGINE_REPORT(kReportWarning, "The generated material '%s' has no input '%s' to check the condition of", GetName(),
                  name.CStr());
    return true;
  }
  if (input->condition.Empty()) return true;
  return EvaluateCondition(ParseCondition(input->condition.CStr(), *this));
}
