#pragma once
// The page functions the mini-game wrappers call. On builds without a page (the local binding)
// this first gives the functions that have a local behaviour that behaviour: the WeChat page
// functions do nothing and return "", and the Xg ones listed in XgSdkHandler answer at once.
// Every other function stays missing.

#include <string_view>
#include <vector>

#include "engine/page/PageFunctions.h"

namespace velmor::host {

class MiniGamePage {
 public:
  static engine::page::PageValue Call(std::string_view name,
                                      const std::vector<engine::page::PageValue>& args = {});
  // The binding in use, with the local behaviours defined when it is the local one.
  static engine::page::PageFunctions& Functions();
};

}  // namespace velmor::host
