// The content settings file: parsing refuses bad text with ContentFormatError only, and what
// it accepts writes back to text that parses to the same settings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/ContentSettings.h"
#include "fuzz/FuzzSupport.h"

using namespace velmor::engine::content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ContentSettings settings;
  try {
    settings = ContentSettings::Parse(text, "fuzz");
  } catch (const ContentFormatError&) {
    return 0;
  }
  const ContentSettings again = ContentSettings::Parse(settings.ToJson(), "written");
  velmor::fuzz::Check(again.catalogKey == settings.catalogKey &&
                          again.catalogId == settings.catalogId &&
                          again.catalogHash == settings.catalogHash &&
                          again.signatureId == settings.signatureId,
                      "written settings read back differently");
  // Ids are expanded before use; the result must stay a plain string operation.
  velmor::fuzz::Keep(ContentSettings::ExpandId(settings.catalogId, "http://h/update/", "/pkg")
                         .size());
  return 0;
}
