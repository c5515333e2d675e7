/*
 * Gives typed access to a boxed Java value and the texts that describe it in errors. Each As
 * specialization looks for its own alternative in the variant and otherwise ends in Mismatch,
 * which joins JavaKindName and Describe into a JavaError; As<JavaValue> takes any kind. No
 * conversion between kinds is tried, so a bool is not read as an int32.
 */
#include "engine/java/JavaValue.h"

#include <fmt/format.h>

#include "engine/java/JavaError.h"

namespace velmor::engine::java {

const char* JavaKindName(JavaKind kind) {
  switch (kind) {
    case JavaKind::None:
      return "none";
    case JavaKind::Int32:
      return "int32";
    case JavaKind::Bool:
      return "bool";
    case JavaKind::Text:
      return "text";
    case JavaKind::Object:
      return "object";
  }
  return "?";
}

namespace {

// Asking for an int32 from the text "x" reports: expected a Java int32 result, got text "x".
[[noreturn]] void Mismatch(const JavaValue& value, JavaKind wanted) {
  throw JavaError(fmt::format("expected a Java {} result, got {}", JavaKindName(wanted),
                              value.Describe()));
}

}  // namespace

template <>
std::int32_t JavaValue::As<std::int32_t>() const {
  if (const auto* v = std::get_if<std::int32_t>(&value_)) return *v;
  Mismatch(*this, JavaKind::Int32);
}

template <>
bool JavaValue::As<bool>() const {
  if (const auto* v = std::get_if<bool>(&value_)) return *v;
  Mismatch(*this, JavaKind::Bool);
}

template <>
std::string JavaValue::As<std::string>() const {
  if (const auto* v = std::get_if<std::string>(&value_)) return *v;
  if (IsNone()) return {};
  Mismatch(*this, JavaKind::Text);
}

template <>
JavaObject JavaValue::As<JavaObject>() const {
  // The copy takes a global reference of its own, so it outlives this value; ObjectHandle avoids
  // that cost.
  if (const auto* v = std::get_if<JavaObject>(&value_)) return *v;
  if (IsNone()) return {};
  Mismatch(*this, JavaKind::Object);
}

template <>
JavaValue JavaValue::As<JavaValue>() const {
  return *this;
}

std::string JavaValue::Describe() const {
  // Kind() is the variant's index cast to the enum, so the enumerators and the variant's
  // alternatives must stay in the same order for the std::get calls below to match.
  switch (Kind()) {
    case JavaKind::None:
      return "none";
    case JavaKind::Int32:
      return fmt::format("int32 {}", std::get<std::int32_t>(value_));
    case JavaKind::Bool:
      return fmt::format("bool {}", std::get<bool>(value_));
    case JavaKind::Text:
      return fmt::format("text \"{}\"", std::get<std::string>(value_));
    case JavaKind::Object:
      return "object";
  }
  return "?";
}

}  // namespace velmor::engine::java
