#pragma once
// The page-function binding of every build that runs without a web page. A function is
// missing (its call throws MissingPageFunctionError naming it) unless a local behaviour was
// defined for it with Define; such a behaviour runs in place of the page function.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page/PageFunctions.h"

namespace velmor::engine::page {

class LocalPageFunctions : public PageFunctions {
 public:
  using Behaviour = std::function<PageValue(const std::vector<PageValue>& args)>;

  PageValue Call(std::string_view name, const std::vector<PageValue>& args) override;

  // Gives `name` a local behaviour (replacing one defined before). An empty behaviour makes
  // the function missing again.
  void Define(std::string name, Behaviour behaviour);
  bool IsDefined(std::string_view name) const;

 private:
  std::map<std::string, Behaviour, std::less<>> behaviours_;
};

}  // namespace velmor::engine::page
