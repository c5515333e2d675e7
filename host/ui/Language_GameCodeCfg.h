#pragma once
// The launcher's built-in texts: ten texts (ids 0-9) in each of the eight launcher languages
// (types 1-8, in this order: simplified Chinese, traditional Chinese, English, Japanese, Korean,
// Malay, Thai, Indonesian). They exist before any downloadable content does, so they are
// compiled in. The one exception is the legal line (id 3 of the two Chinese rows): its four
// values are product data of the application package, read from the manifest's "productData"
// under the keys below when the table is first used.
//
// Text ids: 0 logging in, 1 health notice title, 2 health notice text (two lines, CR LF),
// 3 legal line, 4 loading notice, 5 poor network, 6 confirm, 7 tip title, 8 download progress
// format ({0} MB done, {1} MB total, {2} percent), 9 update finished.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor::host {

class Language_GameCodeCfg {
 public:
  static constexpr int32_t LANGUAGE_COUNT = 8;
  static constexpr int32_t TEXT_COUNT = 10;
  using TextArray = std::array<std::string, TEXT_COUNT>;

  // Product-data keys of the legal line's values.
  static constexpr const char* COPYRIGHT_HOLDER_KEY = "copyrightHolder";
  static constexpr const char* PUBLISHER_KEY = "publisher";
  static constexpr const char* APPROVAL_NUMBER_KEY = "approvalNumber";
  static constexpr const char* ISBN_KEY = "isbn";

  // One array per language in type order (index = type - 1). Built once, on first use, and
  // never changed afterwards; a value missing from the product data stays empty (logged).
  static const std::vector<TextArray>& LanguageLists();

  // Text `index` of the row `languageType` - 1. Throws std::out_of_range when the type is not
  // 1-8 or the index not 0-9: both are caller errors, there is no fallback.
  static const std::string& GetLangageStr(int32_t languageType, int32_t index);
};

}  // namespace velmor::host
