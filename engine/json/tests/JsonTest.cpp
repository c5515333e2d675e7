/*
 * Checks how JSON text turns into C++ records and back through Json::FromJson and Json::ToJson.
 * The small records in testrecords are registered by macro, at namespace scope or inside the
 * struct, and literals are decoded into them. Each decode yields a JsonResult that holds a value,
 * nothing or an error, and Value() throws unless there is a value. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/json/Json.h"

namespace testrecords {

struct Server {
  std::string serverKey;
  std::string login_url;
};
VELMOR_JSON_RECORD(Server, serverKey, login_url)

struct ServerList {
  std::vector<Server> servers;
  std::vector<Server> defaults;
};
VELMOR_JSON_RECORD(ServerList, servers, defaults)

struct Build {
  // The three defaults here differ from the zero value of their types (7, not 0), so a test can
  // tell a kept default from a cleared member.
  std::string AppVersion = "0.0.1";
  bool IsUpdate = true;
  int32_t ServerID = 7;
  std::string auditCode;
};
VELMOR_JSON_RECORD(Build, AppVersion, IsUpdate, ServerID, auditCode)

struct Reply {
  std::optional<std::string> hash;
  std::optional<std::vector<Server>> list;
  std::optional<Server> server;
  int32_t version = 0;
  VELMOR_JSON_RECORD_INSIDE(Reply, hash, list, server, version)
};

}  // namespace testrecords

using testrecords::Build;
using testrecords::Reply;
using testrecords::Server;
using testrecords::ServerList;
using velmor::engine::Json;
using velmor::engine::JsonValue;

TEST(JsonRecord, WritesCompactInDeclarationOrderAndReadsBack) {
  ServerList list;
  list.defaults.push_back({"k1", "http://a"});
  list.defaults.push_back({"k2", "http://b"});
  const std::string text = Json::ToJson(list);
  // The two literals join into one text without spaces. The empty list is written as [] and comes
  // first because the macro lists servers first.
  EXPECT_EQ(text, R"({"servers":[],"defaults":[{"serverKey":"k1","login_url":"http://a"},)"
                  R"({"serverKey":"k2","login_url":"http://b"}]})");
  auto back = Json::FromJson<ServerList>(text);
  ASSERT_TRUE(back.HasValue()) << back.Error();
  ASSERT_EQ(back.Value().defaults.size(), 2u);
  EXPECT_EQ(back.Value().defaults[1].login_url, "http://b");
}

TEST(JsonRecord, MissingMemberKeepsDefaultAndUnknownMembersAreIgnored) {
  auto r = Json::FromJson<Build>(R"({"ServerID": 3, "Extra": {"x": [1, 2]}, "auditCode": "h"})");
  ASSERT_TRUE(r.HasValue()) << r.Error();
  EXPECT_EQ(r.Value().AppVersion, "0.0.1");
  EXPECT_TRUE(r.Value().IsUpdate);
  EXPECT_EQ(r.Value().ServerID, 3);
  EXPECT_EQ(r.Value().auditCode, "h");
}

// A plain member cannot hold null, so null acts like an absent member: ServerID stays 7 instead of
// becoming 0 or an error.
TEST(JsonRecord, NullForAPlainMemberKeepsItsDefault) {
  auto r = Json::FromJson<Build>(R"({"AppVersion": null, "ServerID": null})");
  ASSERT_TRUE(r.HasValue()) << r.Error();
  EXPECT_EQ(r.Value().AppVersion, "0.0.1");
  EXPECT_EQ(r.Value().ServerID, 7);
}

TEST(JsonText, EmptyWhitespaceAndNullDecodeToNothing) {
  for (const char* text : {"", "   ", " \r\n\t ", "null", "  null\n"}) {
    auto r = Json::FromJson<Build>(text);
    EXPECT_TRUE(r.IsNothing()) << "text: [" << text << "] " << r.Error();
    EXPECT_FALSE(r.IsError());
    // Nothing is not an error, yet there is no value to hand out, so Value() throws as it does
    // after a failed decode.
    EXPECT_THROW(r.Value(), velmor::engine::JsonError);
  }
}

TEST(JsonText, MalformedTextIsAnErrorThatSaysWhere) {
  struct Case {
    const char* text;
    const char* where;
  };
  // Columns count from 1 and give the place where parsing stopped: the closing brace after tru is
  // the 17th character, and a lone { ends at column 2, one past the text. The last case pins only
  // the line.
  const Case cases[] = {
      {"{", "line 1, column 2"},
      {"{\"IsUpdate\": tru}", "line 1, column 17"},
      {"{\n  \"a\": 1,\n  \"b\": }", "line 3, column 8"},
      {"{} {}", "line 1, column 4"},
      {"nul", "line 1"},
  };
  for (const auto& c : cases) {
    auto r = Json::FromJson<Build>(c.text);
    ASSERT_TRUE(r.IsError()) << c.text;
    EXPECT_NE(r.Error().find("malformed JSON"), std::string::npos) << r.Error();
    EXPECT_NE(r.Error().find(c.where), std::string::npos) << r.Error();
  }
}

TEST(JsonText, DeepNestingIsAnErrorNotACrash) {
  // A parser that recurses once per level could run out of stack at this depth, so the limit has
  // to be reported as an error before that.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto r = Json::FromJson<JsonValue>(deep);
  ASSERT_TRUE(r.IsError());
  EXPECT_NE(r.Error().find("nesting deeper"), std::string::npos) << r.Error();
  // Brackets inside strings are text, not nesting.
  auto s = Json::FromJson<Server>("{\"serverKey\": \"" + std::string(1000, '[') + "\"}");
  ASSERT_TRUE(s.HasValue()) << s.Error();
  EXPECT_EQ(s.Value().serverKey.size(), 1000u);
}

TEST(JsonRecord, WrongTypeNamesTheMemberPathAndBothTypes) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Paths join names with dots and count list items from 0, so defaults[1] is the second server,
  // after a valid first one. A mismatch in the top value itself is reported at (root).
  const Case cases[] = {
      {R"({"defaults":[{"login_url":"x"},{"login_url":5}]})",
       "defaults[1].login_url: expected string, found integer"},
      {R"({"servers":{}})", "servers: expected array, found object"},
      {R"({"defaults":["x"]})", "defaults[0]: expected object, found string"},
      {R"([])", "(root): expected object, found array"},
  };
  for (const auto& c : cases) {
    auto r = Json::FromJson<ServerList>(c.text);
    ASSERT_TRUE(r.IsError()) << c.text;
    EXPECT_EQ(r.Error(), c.message);
  }
}

TEST(JsonRecord, IntegersAndBooleansAreStrict) {
  struct Case {
    const char* text;
    bool ok;
    int32_t serverId;
  };
  // The limits are those of int32_t. 3.0 passes because it is whole, 1e10 is whole but too large,
  // and 18446744073709551615 would become -1 if merely cast. The lowest value is spelled as a
  // subtraction because 2147483648 does not fit a 32-bit int before the minus applies.
  const Case cases[] = {
      {R"({"ServerID": 2147483647})", true, 2147483647},
      {R"({"ServerID": -2147483648})", true, -2147483647 - 1},
      {R"({"ServerID": 3.0})", true, 3},
      {R"({"ServerID": 2147483648})", false, 0},
      {R"({"ServerID": -2147483649})", false, 0},
      {R"({"ServerID": 18446744073709551615})", false, 0},
      {R"({"ServerID": 1e10})", false, 0},
      {R"({"ServerID": 3.5})", false, 0},
      {R"({"ServerID": "3"})", false, 0},
      {R"({"ServerID": true})", false, 0},
      {R"({"IsUpdate": 1})", false, 0},
      {R"({"IsUpdate": "true"})", false, 0},
  };
  for (const auto& c : cases) {
    auto r = Json::FromJson<Build>(c.text);
    ASSERT_EQ(r.HasValue(), c.ok) << c.text << " " << r.Error();
    if (c.ok) {
      EXPECT_EQ(r.Value().ServerID, c.serverId) << c.text;
    } else {
      EXPECT_TRUE(r.Error().rfind("ServerID: ", 0) == 0 || r.Error().rfind("IsUpdate: ", 0) == 0)
          << r.Error();
    }
  }
  auto fractional = Json::FromJson<Build>(R"({"ServerID": 3.5})");
  EXPECT_NE(fractional.Error().find("32-bit integer"), std::string::npos) << fractional.Error();
}

TEST(JsonRecord, OptionalMembersTellAbsentAndNullFromEmpty) {
  auto absent = Json::FromJson<Reply>("{}");
  ASSERT_TRUE(absent.HasValue());
  EXPECT_FALSE(absent.Value().hash.has_value());
  EXPECT_FALSE(absent.Value().list.has_value());
  EXPECT_FALSE(absent.Value().server.has_value());

  auto nulls = Json::FromJson<Reply>(R"({"hash": null, "list": null, "server": null})");
  ASSERT_TRUE(nulls.HasValue());
  EXPECT_FALSE(nulls.Value().hash.has_value());
  EXPECT_FALSE(nulls.Value().list.has_value());
  EXPECT_FALSE(nulls.Value().server.has_value());

  // Empty text, an empty list and an empty object are all present values, so each optional is set.
  auto empty = Json::FromJson<Reply>(R"({"hash": "", "list": [], "server": {}})");
  ASSERT_TRUE(empty.HasValue());
  ASSERT_TRUE(empty.Value().hash.has_value());
  EXPECT_EQ(*empty.Value().hash, "");
  ASSERT_TRUE(empty.Value().list.has_value());
  EXPECT_TRUE(empty.Value().list->empty());
  EXPECT_TRUE(empty.Value().server.has_value());

  auto bad = Json::FromJson<Reply>(R"({"list": [{"serverKey": 1}]})");
  ASSERT_TRUE(bad.IsError());
  EXPECT_EQ(bad.Error(), "list[0].serverKey: expected string, found integer");

  // An unset optional is written as null, not left out, so a default Reply still shows all four
  // members.
  EXPECT_EQ(Json::ToJson(Reply{}), R"({"hash":null,"list":null,"server":null,"version":0})");
}

TEST(JsonRecord, ListOfRecordsAtTheTop) {
  auto r = Json::FromJson<std::vector<Server>>(R"([{"serverKey":"a"},{"serverKey":"b"}])");
  ASSERT_TRUE(r.HasValue()) << r.Error();
  ASSERT_EQ(r.Value().size(), 2u);
  EXPECT_EQ(r.Value()[1].serverKey, "b");
}

TEST(JsonText, StringsRoundTripUnicodeAndNonUtf8DoesNotThrow) {
  Server s{"温馨提示 \"quoted\"\n", ""};
  auto back = Json::FromJson<Server>(Json::ToJson(s));
  ASSERT_TRUE(back.HasValue()) << back.Error();
  EXPECT_EQ(back.Value().serverKey, s.serverKey);

  // The literal is split after \xff because a hex escape takes every hex digit that follows, and b
  // is one. The byte 0xff cannot occur in valid UTF-8.
  Server bad{std::string("a\xff"
                         "b"),
             ""};
  std::string text;
  EXPECT_NO_THROW(text = Json::ToJson(bad));
  // Requires only that the written text decodes again; what replaces the bad byte is left open.
  EXPECT_TRUE(Json::FromJson<Server>(text).HasValue());
}
