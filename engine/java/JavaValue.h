#pragma once
// A boxed argument or result of a Java call: none (void, or Java's null), int32, bool, text or
// a Java object.

#include <cstdint>
#include <string>
#include <variant>

#include "engine/java/JavaRef.h"

namespace velmor::engine::java {

enum class JavaKind { None, Int32, Bool, Text, Object };

class JavaValue {
 public:
  JavaValue() = default;
  JavaValue(std::int32_t value) : value_(value) {}
  JavaValue(bool value) : value_(value) {}
  JavaValue(std::string value) : value_(std::move(value)) {}
  JavaValue(const char* value) : value_(std::string(value)) {}
  // A null object is none.
  JavaValue(JavaObject value) {
    if (value) value_ = std::move(value);
  }

  JavaKind Kind() const { return static_cast<JavaKind>(value_.index()); }
  bool IsNone() const { return Kind() == JavaKind::None; }

  // The value as T; throws JavaError when it holds another kind. None converts to "" and to a
  // null object (a Java method returning null), but not to int32 or bool.
  template <typename T>
  T As() const;

  // The held object's reference without a copy (valid while this value lives); null for none
  // and for every other kind.
  jobject ObjectHandle() const {
    const auto* object = std::get_if<JavaObject>(&value_);
    return object ? object->Get() : nullptr;
  }

  // "none", "int32 7", "bool true", "text \"x\"", "object".
  std::string Describe() const;

 private:
  std::variant<std::monostate, std::int32_t, bool, std::string, JavaObject> value_;
};

const char* JavaKindName(JavaKind kind);

template <>
std::int32_t JavaValue::As<std::int32_t>() const;
template <>
bool JavaValue::As<bool>() const;
template <>
std::string JavaValue::As<std::string>() const;
template <>
JavaObject JavaValue::As<JavaObject>() const;
template <>
JavaValue JavaValue::As<JavaValue>() const;

}  // namespace velmor::engine::java
