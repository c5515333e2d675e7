#pragma once
// The browser build's page-function binding: every call goes to the page's own JavaScript
// function of that name (JB_* for the WeChat functions, Xg* for the Xg SDK), through the
// module's JavaScript library. A function the page lacks comes back as an error code, never
// as a JavaScript exception through the module's frames, and turns into the
// MissingPageFunctionError naming it; a page function that throws comes back the same way and
// turns into a std::runtime_error with its message.
//
// The page's way back in is velmor_page_deliver (exported): it hands a result to an entry
// point of a scene object found by name (PageEntryPoints), e.g. "XgSdkHandler".

#include <string_view>
#include <vector>

#include "engine/page/PageFunctions.h"

namespace velmor::engine::web {

class WebPageFunctions : public page::PageFunctions {
 public:
  page::PageValue Call(std::string_view name, const std::vector<page::PageValue>& args) override;
};

}  // namespace velmor::engine::web
