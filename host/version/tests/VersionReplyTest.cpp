// Decoding the version reply: scalar members of the version records take the other JSON
// scalar type, within strict limits, and every refusal names the member's path.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/json/Json.h"
#include "host/version/CheckInfo.h"
#include "host/version/UrlVersionData.h"

namespace velmor::host {
namespace {

using engine::Json;

// What a member decodes to: a text, an integer, or the error of the whole reply.
using Decoded = std::variant<std::string, std::int32_t>;

struct ScalarCase {
  const char* reply;
  // Reads the member under test from the decoded reply.
  Decoded (*member)(const UrlVersionData&);
  std::optional<Decoded> value;  // nothing: the reply is refused with `error`
  const char* error = "";
};

Decoded IsForce(const UrlVersionData& d) { return d.apkData->is_force; }
Decoded ListIsForce(const UrlVersionData& d) { return (*d.apkDataList)[1].is_force; }
Decoded Size(const UrlVersionData& d) { return d.apkData->size.value_or("<none>"); }
Decoded Version(const UrlVersionData& d) { return d.apkData->version.value_or("<none>"); }
Decoded DataVersion(const UrlVersionData& d) { return d.versionData->version; }
Decoded Hash(const UrlVersionData& d) { return d.versionData->hash.value_or("<none>"); }
Decoded PackageHash(const UrlVersionData& d) {
  return (*d.packageDataList)[0].hash.value_or("<none>");
}

TEST(VersionReplyTest, ScalarMembersTakeTheOtherScalarTypeWithinStrictLimits) {
  const ScalarCase cases[] = {
      // A text for an integer member: an optional "-" and decimal digits, within 32 bits.
      {R"({"apkData":{"is_force":"1"}})", IsForce, 1},
      {R"({"apkData":{"is_force":"-7"}})", IsForce, -7},
      {R"({"apkData":{"is_force":"007"}})", IsForce, 7},
      {R"({"apkData":{"is_force":"2147483647"}})", IsForce, 2147483647},
      {R"({"apkData":{"is_force":"-2147483648"}})", IsForce, std::int32_t{-2147483647 - 1}},
      {R"({"versionData":{"version":"12"}})", DataVersion, 12},
      {R"({"apkDataList":[{},{"is_force":"1"}]})", ListIsForce, 1},
      // An integer for a text member: its decimal text.
      {R"({"apkData":{"size":35}})", Size, std::string("35")},
      {R"({"apkData":{"size":-3}})", Size, std::string("-3")},
      {R"({"apkData":{"version":10}})", Version, std::string("10")},
      {R"({"versionData":{"hash":18446744073709551615}})", Hash,
       std::string("18446744073709551615")},
      {R"({"packageDataList":[{"hash":42}]})", PackageHash, std::string("42")},
      // Each type as it is, and null as absent.
      {R"({"apkData":{"is_force":1,"size":"35"}})", IsForce, 1},
      {R"({"apkData":{"size":null}})", Size, std::string("<none>")},
      // Texts that are not plain decimal integers stay errors, with the member's path.
      {R"({"apkData":{"is_force":"+1"}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "+1")"},
      {R"({"apkData":{"is_force":" 1"}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string " 1")"},
      {R"({"apkData":{"is_force":"1 "}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "1 ")"},
      {R"({"apkData":{"is_force":"1.0"}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "1.0")"},
      {R"({"apkData":{"is_force":"1e3"}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "1e3")"},
      {R"({"apkData":{"is_force":""}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "")"},
      {R"({"apkData":{"is_force":"-"}})", IsForce, std::nullopt,
       R"(apkData.is_force: expected 32-bit integer, found string "-")"},
      {R"({"apkData":{"is_force":"2147483648"}})", IsForce, std::nullopt,
       R"(apkData.is_force: string "2147483648" is out of range for 32-bit integer)"},
      {R"({"apkData":{"is_force":"-2147483649"}})", IsForce, std::nullopt,
       R"(apkData.is_force: string "-2147483649" is out of range for 32-bit integer)"},
      {R"({"apkData":{"is_force":"99999999999999999999999"}})", IsForce, std::nullopt,
       R"(apkData.is_force: string "99999999999999999999999" is out of range for 32-bit integer)"},
      {R"({"apkDataList":[{},{"is_force":"x"}]})", ListIsForce, std::nullopt,
       R"(apkDataList[1].is_force: expected 32-bit integer, found string "x")"},
      // Fractions, booleans, arrays and objects stay strict both ways.
      {R"({"apkData":{"is_force":1.5}})", IsForce, std::nullopt,
       "apkData.is_force: expected 32-bit integer, found fractional number 1.5"},
      {R"({"apkData":{"is_force":true}})", IsForce, std::nullopt,
       "apkData.is_force: expected 32-bit integer, found boolean"},
      {R"({"apkData":{"is_force":[1]}})", IsForce, std::nullopt,
       "apkData.is_force: expected 32-bit integer, found array"},
      {R"({"apkData":{"size":35.5}})", Size, std::nullopt,
       "apkData.size: expected string, found number"},
      {R"({"apkData":{"size":35.0}})", Size, std::nullopt,
       "apkData.size: expected string, found number"},
      {R"({"apkData":{"size":false}})", Size, std::nullopt,
       "apkData.size: expected string, found boolean"},
      {R"({"versionData":{"hash":{"a":1}}})", Hash, std::nullopt,
       "versionData.hash: expected string, found object"},
      {R"({"packageDataList":[{"hash":["h"]}]})", PackageHash, std::nullopt,
       "packageDataList[0].hash: expected string, found array"},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.reply);
    engine::JsonResult<UrlVersionData> decoded = Json::FromJson<UrlVersionData>(c.reply);
    if (!c.value) {
      ASSERT_TRUE(decoded.IsError());
      EXPECT_EQ(decoded.Error(), c.error);
      continue;
    }
    ASSERT_TRUE(decoded.HasValue()) << decoded.Error();
    EXPECT_EQ(c.member(decoded.Value()), *c.value);
  }
}

// The other reply shapes of the service take both types as well.
TEST(VersionReplyTest, CheckInfoTakesBothScalarTypes) {
  engine::JsonResult<CheckInfo> decoded =
      Json::FromJson<CheckInfo>(R"({"code":"200","msg":"ok","url":"u","data":5})");
  ASSERT_TRUE(decoded.HasValue()) << decoded.Error();
  EXPECT_EQ(decoded.Value().code, 200);
  EXPECT_EQ(decoded.Value().data, std::optional<std::string>("5"));
}

}  // namespace
}  // namespace velmor::host
