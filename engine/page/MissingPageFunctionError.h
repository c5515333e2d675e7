#pragma once
// A page function that this build does not have: there is no page, or the page lacks it.

#include <stdexcept>
#include <string>

namespace velmor::engine::page {

class MissingPageFunctionError : public std::runtime_error {
 public:
  explicit MissingPageFunctionError(const std::string& function)
      : std::runtime_error("missing page function " + function +
                           ": this build has no web page that provides it"),
        function_(function) {}

  const std::string& function() const { return function_; }

 private:
  std::string function_;
};

}  // namespace velmor::engine::page
