#pragma once
// Failures of the Java bridge, as C++ exceptions.
//
// JavaError: the bridge could not do what was asked (no Java VM, a null object called, a result
// of another kind than expected). JavaException: the Java side threw, or lacks the class or
// method asked for; it carries the Java class name of the throwable and its message, and the
// Java side's pending exception has been cleared. JavaUnavailableError: no Java VM could be
// started (no JDK installed, or a JAVA_HOME without one).

#include <stdexcept>
#include <string>

namespace velmor::engine::java {

class JavaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaUnavailableError : public JavaError {
 public:
  using JavaError::JavaError;
};

// A method called on a Java null object; the call was not made.
class JavaNullObjectError : public JavaError {
 public:
  using JavaError::JavaError;
};

class JavaException : public JavaError {
 public:
  // `what` says what was being done; `className` is the throwable's Java class
  // ("java.lang.IllegalStateException"), `message` its message ("" when it had none).
  JavaException(const std::string& what, std::string className, std::string message)
      : JavaError(what), className_(std::move(className)), message_(std::move(message)) {}

  const std::string& ClassName() const { return className_; }
  const std::string& Message() const { return message_; }

 private:
  std::string className_;
  std::string message_;
};

}  // namespace velmor::engine::java
