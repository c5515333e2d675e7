#pragma once
// One property value of a custom analytics event. The kind decides how it is written:
//   32-bit integer, float, double  -> a bare number ("." decimal separator, no grouping)
//   text                           -> a JSON string, unchanged
//   any other value                -> a JSON string of its text form: a bool as "True" or
//                                     "False", other integers (64-bit, unsigned, short ...) as
//                                     their decimal text
//   absent (default-constructed)   -> the empty string ""

#include <cstdint>
#include <string>
#include <type_traits>

namespace velmor::host {

class AotAnalysisValue {
 public:
  enum class Kind { Absent, Int32, Float, Double, Text, Other };

  AotAnalysisValue() = default;
  AotAnalysisValue(std::int32_t value) : kind_(Kind::Int32), int32_(value) {}
  AotAnalysisValue(float value) : kind_(Kind::Float), float_(value) {}
  AotAnalysisValue(double value) : kind_(Kind::Double), double_(value) {}
  AotAnalysisValue(std::string value) : kind_(Kind::Text), text_(std::move(value)) {}
  AotAnalysisValue(const char* value) : kind_(Kind::Text), text_(value ? value : "") {}
  AotAnalysisValue(bool value) : kind_(Kind::Other), text_(value ? "True" : "False") {}
  // Every integer type other than int32 (and bool) is an "other" value written as text.
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                             !std::is_same_v<T, std::int32_t>,
                                         int> = 0>
  AotAnalysisValue(T value) : kind_(Kind::Other), text_(std::to_string(value)) {}

  // Any other value, given by its text form (written as a JSON string).
  static AotAnalysisValue Other(std::string textForm) {
    AotAnalysisValue value;
    value.kind_ = Kind::Other;
    value.text_ = std::move(textForm);
    return value;
  }

  Kind kind() const { return kind_; }
  std::int32_t int32() const { return int32_; }
  float floatValue() const { return float_; }
  double doubleValue() const { return double_; }
  // The text of a text or other value.
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::Absent;
  std::int32_t int32_ = 0;
  float float_ = 0;
  double double_ = 0;
  std::string text_;
};

}  // namespace velmor::host
