// The platform contract's PCD tokens are the ones the driver reaches by local
// token number, each by the members it lists and of the size its accessors
// take: the boots of every board file, and of the default board with "LBC"
// byte 4 cleared (the path that sets token 61), reach every one of them and
// no other.
#include <regex>
#include <set>
#include <string>

#include "sim/whole_boot.h"
#include "tests/module/boot_paths.h"
#include "tests/notebook_fixture.h"
#include "tools/platform_contract_tokens.h"

namespace {

class ContractPcdTokens : public test::NotebookTest {};

TEST_F(ContractPcdTokens, AreTheTokensTheDriverReachesByNumberWithTheirMembersAndSizes) {
  std::vector<module::BootPath> Paths = module::BoardFiles();
  sim::Board SetsToken61 = sim::DefaultBoard();
  test::SetVariableByte(SetsToken61, kLbcName, kLbcMode, 0);
  Paths.push_back({"LBC byte 4 is 0", SetsToken61});

  static const std::regex Call(R"(^PcdTokenNumberProtocol\.((Get|Set)(\d+))\(([0-9A-F]+)h)");
  std::set<std::string> Reached;
  for (const module::BootPath& Path : Paths) {
    SCOPED_TRACE(Path.Name);
    Create(Path.Board);
    sim::PlayWholeBoot(N());
    for (const std::string& Entry : Calls({"PcdTokenNumberProtocol."})) {
      std::smatch Match;
      ASSERT_TRUE(std::regex_search(Entry, Match, Call)) << Entry;
      Reached.insert(std::to_string(std::stoul(Match[4], nullptr, 16)) + " " + std::string(Match[1]));
    }
  }

  std::set<std::string> Listed;
  for (const tools::ContractPcdToken& Token : tools::kContractPcdTokens) {
    for (const char* Member : Token.Members) {
      if (Member == nullptr) continue;
      // The accessor's width is the entry's size.
      EXPECT_EQ(std::string(Member).substr(3), std::to_string(Token.Bits)) << Token.Token << " " << Member;
      Listed.insert(std::to_string(Token.Token) + " " + Member);
    }
  }
  EXPECT_EQ(Reached, Listed);
}

}  // namespace
