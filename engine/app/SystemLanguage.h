#pragma once
// The device's system language, from its BCP 47 tag ("zh-Hant-TW", "ja", "en-US").

#include <string_view>

namespace velmor::engine {

enum class SystemLanguage {
  ChineseSimplified,
  ChineseTraditional,
  Chinese,  // Chinese without script or region that says which
  English,
  Japanese,
  Korean,
  Vietnamese,
  Thai,
  Indonesian,
  Malay,
  French,
  German,
  Spanish,
  Portuguese,
  Russian,
  Unknown,
};

// Maps a language tag, case-insensitively, with '-' or '_' between subtags. Chinese: a script
// subtag decides (Hans/Hant), else the region (TW, HK, MO traditional; CN, SG, MY simplified),
// else plain Chinese. Empty or unrecognised tags give Unknown.
SystemLanguage SystemLanguageFromTag(std::string_view tag);
const char* SystemLanguageName(SystemLanguage language);

}  // namespace velmor::engine
