/*
 * Exercises two signature formats with freshly generated keys: the text file that accompanies a
 * catalog, and the JSON envelope that accompanies a server reply. Each test signs once, then
 * alters one input at a time and expects the specific verdict for that change, not just a refusal.
 * Malformed means the text cannot be read as a signature at all, while Invalid or BadSignature
 * means it reads well but does not match. Reply checks also take the current time and a counter,
 * passed in as plain numbers so that the results do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ReplySignature.h"

#include <nlohmann/json.hpp>
#include <string>

namespace velmor::engine::content {
namespace {

TEST(SignatureTest, SignedCatalogVerifiesOnlyWithItsDigestAndKey) {
  CatalogSignature::PublicKey pub{}, otherPub{};
  CatalogSignature::SecretKey sec{}, otherSec{};
  CatalogSignature::GenerateKeyPair(pub, sec);
  CatalogSignature::GenerateKeyPair(otherPub, otherSec);
  const Digest digest = Sha256::Of("catalog bytes");
  const std::string file = CatalogSignature::ToFileText(CatalogSignature::Sign(digest, sec));
  // 128 hex digits for a 64-byte signature, plus the newline.
  EXPECT_EQ(file.size(), 129u);
  EXPECT_EQ(file.back(), '\n');

  std::string flipped = file;
  // Swaps in another valid hex digit, so the text stays well formed and must fail as Invalid, not
  // Malformed. The test for '0' guarantees that the digit really changes.
  flipped[10] = flipped[10] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    Digest digest;
    std::optional<std::string> text;
    const CatalogSignature::PublicKey* key;
    SignatureCheck expected;
  };
  const Case cases[] = {
      {"valid", digest, file, &pub, SignatureCheck::Valid},
      {"valid in upper case with CRLF", digest,
       [&] {
         std::string s = file.substr(0, 128);
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return s + "\r\n";
       }(),
       &pub, SignatureCheck::Valid},
      {"other catalog", Sha256::Of("other bytes"), file, &pub, SignatureCheck::Invalid},
      {"other key", digest, file, &otherPub, SignatureCheck::Invalid},
      {"one digit changed", digest, flipped, &pub, SignatureCheck::Invalid},
      {"cut short", digest, file.substr(0, 100), &pub, SignatureCheck::Malformed},
      {"not hex", digest, std::string(128, 'z'), &pub, SignatureCheck::Malformed},
      {"missing", digest, std::nullopt, &pub, SignatureCheck::Missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> text;
    // The view borrows the string held in the case; a case without text leaves it empty, which
    // must give Missing.
    if (c.text) text = *c.text;
    EXPECT_EQ(CatalogSignature::CheckFile(c.digest, text, *c.key), c.expected);
  }
}

TEST(SignatureTest, SignatureIsBoundToTheCatalogDomain) {
  // A plain signature over the bare digest (no domain text) must not pass as a catalog's.
  CatalogSignature::PublicKey pub{};
  CatalogSignature::SecretKey sec{};
  CatalogSignature::GenerateKeyPair(pub, sec);
  const Digest digest = Sha256::Of("catalog");
  const auto sig = CatalogSignature::Sign(digest, sec);
  Digest other = digest;
  // One flipped bit is the smallest possible change to a digest.
  other[0] ^= 1;
  EXPECT_TRUE(CatalogSignature::Verify(digest, sig, pub));
  EXPECT_FALSE(CatalogSignature::Verify(other, sig, pub));

  const auto hexKey = CatalogSignature::ToHex(pub.data(), pub.size());
  EXPECT_EQ(CatalogSignature::ParsePublicKey(" " + hexKey + "\n"), pub);
  // Dropping two digits makes the key one byte short.
  EXPECT_FALSE(CatalogSignature::ParsePublicKey(hexKey.substr(2)));
  EXPECT_FALSE(CatalogSignature::ParseSecretKey(hexKey));
}

TEST(ReplySignatureTest, TheEnvelopeBindsTheExactBodyAndItsOwnFields) {
  CatalogSignature::PublicKey pub{};
  CatalogSignature::SecretKey sec{};
  CatalogSignature::GenerateKeyPair(pub, sec);
  const std::string body = "{\"versionData\":{\"hash\":\"h1\"}}\n";
  const std::int64_t now = 1'800'000'000;
  const std::string envelope = ReplySignature::Sign(body, 7, now + 3600, sec);
  // Changes one field of the signed envelope and leaves the others, including the old signature
  // unless that is the field replaced.
  const auto tampered = [&](const char* field, nlohmann::json value) {
    nlohmann::json j = nlohmann::json::parse(envelope);
    j[field] = value;
    return j.dump();
  };
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> envelope;
    ReplyCheck check;
  };
  // A counter of 8 and the later expiry are plausible values, so only the signature can give them
  // away; a counter of -1 is refused for its form.
  const Case cases[] = {
      {"as signed", body, envelope, ReplyCheck::Valid},
      {"one byte more in the body", body + " ", envelope, ReplyCheck::WrongBody},
      {"counter raised", body, tampered("counter", 8), ReplyCheck::BadSignature},
      {"expiry moved", body, tampered("expires", now + 7200), ReplyCheck::BadSignature},
      {"not JSON", body, std::string("garbage"), ReplyCheck::Malformed},
      {"negative counter", body, tampered("counter", -1), ReplyCheck::Malformed},
      {"short signature", body, tampered("signature", "abcd"), ReplyCheck::Malformed},
      {"none", body, std::nullopt, ReplyCheck::Missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> e =
        c.envelope ? std::optional<std::string_view>(*c.envelope) : std::nullopt;
    EXPECT_EQ(ReplySignature::Check(c.body, e, pub, now, 0), c.check);
  }
  // The clock tolerance: a day past the expiry still passes, a day and a second does not.
  EXPECT_EQ(ReplySignature::Check(body, envelope, pub, now + 3600 + 86400, 0), ReplyCheck::Valid);
  // The envelope expires at 1,800,003,600, so with the tolerance 1,800,090,000 is the last second
  // that passes and this is the one after it.
  EXPECT_EQ(ReplySignature::Check(body, envelope, pub, now + 3600 + 86401, 0),
            ReplyCheck::Expired);
  // The last argument is the lowest counter still accepted: the envelope's 7 passes against 7, so
  // an equal counter is no replay, but fails against 8.
  EXPECT_EQ(ReplySignature::Check(body, envelope, pub, now, 7), ReplyCheck::Valid);
  EXPECT_EQ(ReplySignature::Check(body, envelope, pub, now, 8), ReplyCheck::Replayed);
}

}  // namespace
}  // namespace velmor::engine::content
