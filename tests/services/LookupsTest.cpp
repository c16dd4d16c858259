// The prefixes of "Lookups.txt" and the names the domain look-up dialog
// asks for.
#include "services/Lookups.h"

#include <gtest/gtest.h>

#include "core/SvcString.h"
#include "rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace sievra {
namespace {

std::vector<std::string> Items(const TStringList& L) { return L.Items(); }

class LookupsTest : public ::testing::Test {
protected:
  void SetUp() override { LoadDomainLists(JoinPath(test::SourceFolder(), "data")); }
};

TEST_F(LookupsTest, PrefixLinesAreTrimmedAndLowerCasedAndOddLinesSkipped) {
  const std::string text = " WWW. \r\n\r\nmail.\nsmtp.\r ns 1.\n<script>.\n" + std::string(64, 'a') + "\n" +
                           std::string(63, 'b') + std::string("\nx\0y.\nmx-1.", 11);
  EXPECT_EQ(Items(ParseLookupPrefixes(text)),
            (std::vector<std::string>{"www.", "mail.", "smtp.", std::string(63, 'b'), "mx-1."}));
  EXPECT_TRUE(ParseLookupPrefixes("").Empty());
}

TEST_F(LookupsTest, AMissingFileMeansNoPrefixesAndTheShippedOneHasSome) {
  test::TempFolder dir;
  EXPECT_TRUE(LoadLookupPrefixes(dir / "Lookups.txt").Empty());
  TStringList shipped = LoadLookupPrefixes(JoinPath(JoinPath(test::SourceFolder(), "data"), "Lookups.txt"));
  ASSERT_GE(shipped.Count(), 5u);
  EXPECT_GE(shipped.IndexOf("www."), 0);
  EXPECT_GE(shipped.IndexOf("mail."), 0);
}

TEST_F(LookupsTest, NamesForAHost) {
  const TStringList prefixes{"www.", "mail."};
  struct Case {
    const char* host;
    std::vector<std::string> names;
  } cases[] = {
      // A host name: itself, then each prefix on its registrable domain.
      {"Relay.Mail.Spam-Host.example.com", {"relay.mail.spam-host.example.com", "www.example.com", "mail.example.com"}},
      // The host itself is one of the prefixed names: listed once.
      {"www.example.com", {"www.example.com", "mail.example.com"}},
      // A dotted address or a host that is no valid domain stands alone.
      {"192.0.2.7", {"192.0.2.7"}},
      {"localhost", {"localhost"}},
      {"bad_name!", {"bad_name!"}},
      {"  ", {}},
      {"mail.\r\nexample.com", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Items(LookupNames(c.host, prefixes)), c.names) << c.host;
  EXPECT_EQ(Items(LookupNames("example.com", {})), (std::vector<std::string>{"example.com"}));
}

}  // namespace
}  // namespace sievra
