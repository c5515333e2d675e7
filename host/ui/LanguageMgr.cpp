/*
 * Holds the language type chosen when Init runs and passes it to the text table on each lookup.
 * OnInit reads the saved preference, falls back to the system language, and stores the outcome
 * through SetLanguageType.
 */
#include "host/ui/LanguageMgr.h"

#include "engine/app/Application.h"
#include "engine/prefs/Prefs.h"
#include "host/ui/Language_GameCodeCfg.h"

namespace velmor::host {

using engine::SystemLanguage;

const std::string& LanguageMgr::GetLanguageByCodeDefine(int32_t id) const {
  return Language_GameCodeCfg::GetLangageStr(m_curLanguageType, id);
}

int32_t LanguageMgr::LanguageTypeFor(SystemLanguage language) {
  switch (language) {
    case SystemLanguage::ChineseTraditional:
      return 2;
    case SystemLanguage::Japanese:
      return 4;
    case SystemLanguage::Korean:
      return 5;
    default:
      // Simplified and unspecified Chinese fall back to English too: only a saved choice
      // selects the simplified row.
      return DEFAULT_LANGUAGE_TYPE;
  }
}

void LanguageMgr::Init() { OnInit(); }

void LanguageMgr::OnInit() {
  int32_t type = GetSaveLanguageType();
  // A missing preference reads as 0, so it takes the same path as a saved zero or negative value.
  if (type <= 0) type = LanguageTypeFor(engine::Application::systemLanguage());
  SetLanguageType(type);
}

int32_t LanguageMgr::GetSaveLanguageType() const {
  return engine::Prefs::GetInt(LANGUAGE_TYPE_KEY, 0);
}

void LanguageMgr::SetLanguageType(int32_t type) {
  // Bounds the upper end only, so 9 becomes 3 while 8 is kept. OnInit has already replaced values
  // of 0 or less.
  m_curLanguageType = type > Language_GameCodeCfg::LANGUAGE_COUNT ? DEFAULT_LANGUAGE_TYPE : type;
}

}  // namespace velmor::host
