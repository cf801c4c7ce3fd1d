// One generated table of the platform contract, as docs/platform-contract.md
// holds it between its markers, which tools/contract_regions.py compares
// with or writes over.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tools {

// Numbers as the contract writes them: hexadecimal, upper case, suffix h;
// Digits pads with zeros (0: no padding).
inline std::string Hex(unsigned long long Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%0*llXh", Digits, Value);
  return Text;
}

class ContractRegion {
 public:
  explicit ContractRegion(std::string Name) : Name(std::move(Name)) {}

  void Row(const std::vector<std::string>& Cells) {
    Body += "|";
    for (const std::string& Cell : Cells) Body += " " + Cell + " |";
    Body += "\n";
  }
  void Rule(size_t Columns) {
    Body += "|";
    for (size_t i = 0; i < Columns; ++i) Body += "---|";
    Body += "\n";
  }
  std::string Text() const {
    return "<!-- BEGIN GENERATED " + Name + " -->\n" + Body + "<!-- END GENERATED " + Name + " -->\n";
  }

 private:
  std::string Name;
  std::string Body;
};

}  // namespace tools
