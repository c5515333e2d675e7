#pragma once
// Picks the launcher's language once per run and answers text lookups by id:
//   LanguageMgr::Instance().GetLanguageByCodeDefine(6)   // the confirm button's text
//
// The choice: the saved integer preference "languageTypeKey" when it is above 0 (a value above
// 8 means English), otherwise the system language (traditional Chinese 2, Japanese 4, Korean 5,
// anything else English 3; simplified Chinese included). The launcher never writes the
// preference and never changes the language afterwards. Main loop only.

#include <cstdint>
#include <string>

#include "engine/app/SystemLanguage.h"
#include "host/common/USingleton.h"

namespace velmor::host {

class LanguageMgr : public USingleton<LanguageMgr> {
 public:
  static constexpr const char* LANGUAGE_TYPE_KEY = "languageTypeKey";
  static constexpr int32_t DEFAULT_LANGUAGE_TYPE = 3;

  LanguageMgr() = default;

  // Text `id` (0-9) in the chosen language. Throws std::out_of_range for any other id.
  const std::string& GetLanguageByCodeDefine(int32_t id) const;
  // The chosen language type (1-8).
  int32_t CurLanguageType() const { return m_curLanguageType; }

  // The launcher language a system language gives when nothing is saved.
  static int32_t LanguageTypeFor(engine::SystemLanguage language);

 protected:
  void Init() override;

 private:
  void OnInit();
  int32_t GetSaveLanguageType() const;
  void SetLanguageType(int32_t type);

  int32_t m_curLanguageType = DEFAULT_LANGUAGE_TYPE;
};

}  // namespace velmor::host
