#pragma once
// The page's way back in: the page delivers a result by naming a scene object, an entry point
// and at most one argument. A component takes such calls by deriving from PageReceiver.
//
//   class Handler : public Component, public PageReceiver {
//     bool ReceivePageCall(std::string_view entry, const PageValue& arg) override;
//   };
//   PageEntryPoints::Deliver("Handler", "OnResult", std::string("{}"));
//
// Main loop only (a browser build calls Deliver from the page's callbacks, which run there).

#include <string_view>

#include "engine/page/PageValue.h"

namespace velmor::engine::page {

class PageReceiver {
 public:
  virtual ~PageReceiver() = default;
  // Runs the entry point `entry`; false when this receiver has none of that name.
  virtual bool ReceivePageCall(std::string_view entry, const PageValue& arg) = 0;
};

class PageEntryPoints {
 public:
  // Finds the active scene object `objectName` and runs `entry` on the first of its components
  // that has it. False (and a warning) when there is no such object or entry point. Like every
  // entry point the engine runs, an exception from the entry point is logged once and goes no
  // further (the result is then true: the entry point ran).
  static bool Deliver(std::string_view objectName, std::string_view entry,
                      const PageValue& arg = {});
};

}  // namespace velmor::engine::page
