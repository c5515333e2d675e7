/*
 * Turns a language tag into a SystemLanguage and a SystemLanguage into its name. The tag is split
 * into lower-case subtags and the first one picks the language; only Chinese looks at the later
 * subtags, because script and region decide between its written forms.
 */
#include "engine/app/SystemLanguage.h"

#include <string>
#include <vector>

namespace velmor::engine {

namespace {

// "zh-Hant_TW" gives "zh", "hant", "tw". The last piece is pushed after the loop, so even an empty
// tag yields one empty string and callers may read parts[0]. Only ASCII letters are lowered, which
// keeps the result independent of the locale.
std::vector<std::string> Subtags(std::string_view tag) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : tag) {
    if (c == '-' || c == '_') {
      parts.push_back(current);
      current.clear();
    } else {
      current += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  parts.push_back(current);
  return parts;
}

SystemLanguage Chinese(const std::vector<std::string>& parts) {
  // Index 0 is the language itself. Scripts get a full pass of their own so that a region standing
  // earlier in the tag cannot win.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // Script first: zh-Hans-HK is simplified Chinese in Hong Kong.
    if (p == "hans" || p == "chs") return SystemLanguage::ChineseSimplified;
    if (p == "hant" || p == "cht") return SystemLanguage::ChineseTraditional;
  }
  // Reached only without a script subtag: "zh-TW" becomes traditional here, while a bare "zh" has
  // nothing to loop over and falls through to plain Chinese.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "tw" || p == "hk" || p == "mo") return SystemLanguage::ChineseTraditional;
    if (p == "cn" || p == "sg" || p == "my") return SystemLanguage::ChineseSimplified;
  }
  return SystemLanguage::Chinese;
}

}  // namespace

SystemLanguage SystemLanguageFromTag(std::string_view tag) {
  const auto parts = Subtags(tag);
  const std::string& lang = parts[0];
  if (lang == "zh") return Chinese(parts);
  struct Entry {
    const char* code;
    SystemLanguage language;
  };
  static const Entry table[] = {
      {"en", SystemLanguage::English},    {"ja", SystemLanguage::Japanese},
      {"ko", SystemLanguage::Korean},     {"vi", SystemLanguage::Vietnamese},
      {"th", SystemLanguage::Thai},       {"id", SystemLanguage::Indonesian},
      {"in", SystemLanguage::Indonesian},  // the old code some devices still report
      {"ms", SystemLanguage::Malay},      {"fr", SystemLanguage::French},
      {"de", SystemLanguage::German},     {"es", SystemLanguage::Spanish},
      {"pt", SystemLanguage::Portuguese}, {"ru", SystemLanguage::Russian},
  };
  // The whole first subtag must match, so "en-US" gives English but "eng" gives Unknown.
  for (const auto& e : table)
    if (lang == e.code) return e.language;
  return SystemLanguage::Unknown;
}

const char* SystemLanguageName(SystemLanguage language) {
  switch (language) {
    case SystemLanguage::ChineseSimplified:
      return "ChineseSimplified";
    case SystemLanguage::ChineseTraditional:
      return "ChineseTraditional";
    case SystemLanguage::Chinese:
      return "Chinese";
    case SystemLanguage::English:
      return "English";
    case SystemLanguage::Japanese:
      return "Japanese";
    case SystemLanguage::Korean:
      return "Korean";
    case SystemLanguage::Vietnamese:
      return "Vietnamese";
    case SystemLanguage::Thai:
      return "Thai";
    case SystemLanguage::Indonesian:
      return "Indonesian";
    case SystemLanguage::Malay:
      return "Malay";
    case SystemLanguage::French:
      return "French";
    case SystemLanguage::German:
      return "German";
    case SystemLanguage::Spanish:
      return "Spanish";
    case SystemLanguage::Portuguese:
      return "Portuguese";
    case SystemLanguage::Russian:
      return "Russian";
    case SystemLanguage::Unknown:
      // Leaves the switch for the final return, which also covers values outside the enumerators.
      break;
  }
  return "Unknown";
}

}  // namespace velmor::engine
