/*
 * Builds the launcher's compiled-in texts and hands them out by language type and text id. The
 * first call that needs the table runs BuildTable, which reads four product-data values, joins
 * them into a simplified and a traditional legal line and places these among the literals.
 * LanguageLists keeps the result for the rest of the run, and GetLangageStr checks both numbers
 * before it returns a reference into it. The product data has to be set up before that first call,
 * because values found missing then stay empty in the table.
 */
#include "host/ui/Language_GameCodeCfg.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/app/Application.h"
#include "engine/log/Log.h"

namespace velmor::host {

namespace {

using engine::Application;
using engine::JsonValue;
using engine::Log;

// A product-data value as text; missing values are logged once per table build.
std::string ProductValue(const JsonValue& productData, const char* key) {
  // A non-object, such as the empty value BuildTable passes before the application is set up,
  // skips the lookup and falls through to the warning.
  if (productData.is_object()) {
    auto it = productData.find(key);
    if (it != productData.end()) {
      if (it->is_string()) return it->get<std::string>();
      // dump() gives a number's plain digits, so 123 becomes "123". On a string it would add
      // quotes, which is why strings take the branch above.
      if (it->is_number()) return it->dump();
    }
  }
  // A missing key, null, a bool, an array and a nested object all end here. The empty result
  // leaves the label and its colon in the legal line with nothing behind them.
  Log::WarningF("launcher texts: product data has no text \"{}\" for the legal line", key);
  return {};
}

// Read once and shared by both Chinese lines, so a missing value is logged once and not once per
// script.
struct LegalValues {
  std::string copyrightHolder;
  std::string publisher;
  std::string approvalNumber;
  std::string isbn;
};

// Label and value joined by an ASCII colon; two spaces between the first three fields, ten
// before the ISBN, as the publication rules print it.
std::string LegalLine(const char* holderLabel, const char* publisherLabel,
                      const char* approvalLabel, const char* isbnLabel, const LegalValues& v) {
  // With the values A, B, C and D the simplified line reads "著作权人:A  出版单位:B  审批文号:C
  // 出版物号:D". The values are arguments and not part of the format, so braces inside them print
  // unchanged.
  return fmt::format("{}:{}  {}:{}  {}:{}          {}:{}", holderLabel, v.copyrightHolder,
                     publisherLabel, v.publisher, approvalLabel, v.approvalNumber, isbnLabel,
                     v.isbn);
}

std::vector<Language_GameCodeCfg::TextArray> BuildTable() {
  JsonValue productData = Application::IsSetUp() ? Application::productData() : JsonValue();
  // The initialisers fill LegalValues by position, so their order must match the order of its
  // members.
  LegalValues values{
      ProductValue(productData, Language_GameCodeCfg::COPYRIGHT_HOLDER_KEY),
      ProductValue(productData, Language_GameCodeCfg::PUBLISHER_KEY),
      ProductValue(productData, Language_GameCodeCfg::APPROVAL_NUMBER_KEY),
      ProductValue(productData, Language_GameCodeCfg::ISBN_KEY),
  };
  std::string legalSimplified = LegalLine("著作权人", "出版单位", "审批文号", "出版物号", values);
  std::string legalTraditional = LegalLine("著作權人", "出版單位", "審批文號", "出版物號", values);

  // A row's position is its type minus 1 and a string's position is its text id, so neither may be
  // reordered. A row with fewer than ten strings still compiles and ends in empty texts, while an
  // eleventh is a compile error. Placeholders such as {0} stay unfilled here.
  return {
      // 1: simplified Chinese
      {{
          "登录中\u00B7\u00B7\u00B7\u00B7",
          "健康游戏忠告",
          "抵制不良游戏\uFF0C拒绝盗版游戏。注意自我保护\uFF0C谨防受骗上当。\r\n"
          "适度游戏益脑\uFF0C沉迷游戏伤身。合理安排时间\uFF0C享受健康生活。",
          legalSimplified,
          "正在加载资源(无需流量)...",
          "当前网络环境不佳\uFF0C请检查网络后重试\uFF01",
          "确定",
          "温馨提示",
          "正在努力更新中({0}MB/{1}MB),请稍后...{2}%",
          "更新成功...",
      }},
      // 2: traditional Chinese
      {{
          "登錄中\u00B7\u00B7\u00B7\u00B7",
          "健康遊戲忠告",
          "抵制不良遊戲\uFF0C拒絕盜版遊戲。注意自我保護\uFF0C謹防受騙上當。\r\n"
          "適度遊戲益腦\uFF0C沉迷遊戲傷身。合理安排時間\uFF0C享受健康生活。",
          legalTraditional,
          "正在加載資源(無需流量)...",
          "當前網路環境不佳\uFF0C請檢查網路後重試\uFF01",
          "確定",
          "溫馨提示",
          "正在努力更新中({0}MB/{1}MB),請稍後...{2}%",
          "更新成功...",
      }},
      // 3: English
      {{
          "Loading\u00B7\u00B7\u00B7\u00B7",
          "",
          "",
          "",
          "Loading assets...",
          "Poor network connection. Please check your internet connection and try again.",
          "Confirm",
          "Gentle reminder",
          "Updating in progress({0}MB/{1}MB). Please wait...{2}%",
          "Update successful...",
      }},
      // 4: Japanese
      {{
          "読み込み中\u30FB\u30FB\u30FB",
          "",
          "",
          "",
          "アセットを読み込んでいます...",
          "ネットワーク接続が不良です。インターネット接続を確認して、もう一度お試しください。",
          "確認",
          "やさしいリマインダー",
          "更新中\uFF08{0}MB/{1}MB\uFF09。お待ちください... {2}%",
          "更新が成功しました...",
      }},
      // 5: Korean
      {{
          "로딩 중...",
          "",
          "",
          "",
          "자산을 로드 중...",
          "네트워크 연결이 불안정합니다. 인터넷 연결을 확인하고 다시 시도하십시오.",
          "확인",
          "부드러운 알림",
          "업데이트 중 ({0}MB/{1}MB). 잠시 기다려주십시오... {2}%",
          "업데이트가 성공했습니다...",
      }},
      // 6: Malay
      {{
          "Sedang dimuatkan...",
          "",
          "",
          "",
          "Memuatkan aset...",
          "Sambungan rangkaian tidak stabil. Sila periksa sambungan internet dan cuba lagi.",
          "Sahkan",
          "Peringatan Mudah",
          "Sedang dikemaskini ({0}MB/{1}MB). Sila tunggu... {2}%",
          "Kemas kini berjaya...",
      }},
      // 7: Thai
      {{
          "กำลังเข้าสู่ระบบ...",
          "",
          "",
          "",
          "กำลังโหลดข้อมูล...",
          "สภาพแวดล้อมเครือข่ายไม่ดี โปรดตรวจสอบเครือข่ายและลองใหม่อีกครั้ง.",
          "ตกลง",
          "คำแนะนำสำคัญ",
          "กำลังอัพเดต ({0}MB/{1}MB), โปรดรอสักครู่... {2}%",
          "อัพเดตสำเร็จ...",
      }},
      // 8: Indonesian
      {{
          "Masuk...",
          "",
          "",
          "",
          "Sedang Memuat Sumber Daya...",
          "Kondisi Jaringan Saat Ini Tidak Baik, Mohon Periksa Koneksi dan Coba Lagi.",
          "Oke",
          "Informasi Penting",
          "Sedang Berusaha Memperbarui ({0}MB/{1}MB), Mohon Tunggu... {2}%",
          "Pembaruan Berhasil...",
      }},
  };
}

}  // namespace

const std::vector<Language_GameCodeCfg::TextArray>& Language_GameCodeCfg::LanguageLists() {
  // A function-local static is initialised once even when several threads arrive together. If
  // BuildTable throws, the next call tries again.
  static const std::vector<TextArray> table = BuildTable();
  return table;
}

// The reference points into the static table, so it stays valid after the call and callers need no
// copy.
const std::string& Language_GameCodeCfg::GetLangageStr(int32_t languageType, int32_t index) {
  const std::vector<TextArray>& lists = LanguageLists();
  // Types start at 1, so 0 is refused like any negative number. The upper limit follows the number
  // of rows in the table.
  if (languageType < 1 || languageType > static_cast<int32_t>(lists.size())) {
    throw std::out_of_range(
        fmt::format("launcher text: language type {} is not 1 to {}", languageType, lists.size()));
  }
  if (index < 0 || index >= TEXT_COUNT) {
    throw std::out_of_range(
        fmt::format("launcher text: id {} is not 0 to {}", index, TEXT_COUNT - 1));
  }
  // Neither operator[] checks its index, and a negative number would turn into a huge size_t, so
  // both checks must come first. Type 3 with index 6 reads lists[2][6], "Confirm".
  return lists[static_cast<std::size_t>(languageType - 1)][static_cast<std::size_t>(index)];
}

}  // namespace velmor::host
