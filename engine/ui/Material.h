#pragma once
// A material's named properties: floats, integers and vectors, kept apart by kind as shaders
// declare them. Getting a property that was never set gives 0 (or a zero vector).

#include <map>
#include <string>

#include "engine/ui/Vector4.h"

namespace velmor::engine {

class Material {
 public:
  Material() = default;
  explicit Material(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  void SetFloat(const std::string& property, float value) { floats_[property] = value; }
  void SetInt(const std::string& property, int value) { ints_[property] = value; }
  void SetVector(const std::string& property, const Vector4& value) { vectors_[property] = value; }
  float GetFloat(const std::string& property) const;
  int GetInt(const std::string& property) const;
  Vector4 GetVector(const std::string& property) const;
  // Set under any kind.
  bool HasProperty(const std::string& property) const;

  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, int>& ints() const { return ints_; }
  const std::map<std::string, Vector4>& vectors() const { return vectors_; }

 private:
  std::string name_;
  std::map<std::string, float> floats_;
  std::map<std::string, int> ints_;
  std::map<std::string, Vector4> vectors_;
};

}  // namespace velmor::engine
