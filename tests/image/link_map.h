// The link map lld-link writes with /map: the section contributions by name
// and every symbol with its address, public and static alike.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Reads a linker map line by line, sorts each line by pattern into section contributions or
// symbols, and serves both from memory. FromFile gathers symbol addresses as absolute values first
// and turns them into RVAs once the whole file has been read, so the load address line may stand
// anywhere in it. RvaOf then searches those symbols by exact name. Lines that match none of the
// patterns, such as headings, are skipped.
struct MapSymbol {
  std::string Name;
  uint64_t Rva;
};

class LinkMap {
 public:
  static LinkMap FromFile(const std::string& Path) {
    std::ifstream File(Path);
    if (!File) throw std::runtime_error("cannot open " + Path);

    // " Preferred load address is 0000000140000000"
    static const std::regex LoadAddressLine(R"(^\s*Preferred load address is ([0-9a-fA-F]+)\s*$)");
    // " 0001:00000000 0000090eH .text                   CODE"
    static const std::regex ContributionLine(R"(^\s*[0-9a-fA-F]{4}:[0-9a-fA-F]{8}\s+[0-9a-fA-F]+H\s+(\S+)\s+\S+\s*$)");
    // " 0001:00000614       DriverImageEntry           0000000140001614     image_entry.cpp.obj"
    static const std::regex SymbolLine(R"(^\s*[0-9a-fA-F]{4}:[0-9a-fA-F]{8}\s+(\S+)\s+([0-9a-fA-F]{16})\s+\S+\s*$)");

    LinkMap Map;
    std::optional<uint64_t> LoadAddress;
    std::vector<std::pair<std::string, uint64_t>> SymbolAddresses;
    std::string Line;
    std::smatch Match;
    while (std::getline(File, Line)) {
      if (std::regex_match(Line, Match, LoadAddressLine)) {
        LoadAddress = std::stoull(Match[1], nullptr, 16);
      } else if (std::regex_match(Line, Match, SymbolLine)) {
        SymbolAddresses.emplace_back(Match[1], std::stoull(Match[2], nullptr, 16));
      } else if (std::regex_match(Line, Match, ContributionLine)) {
        Map.Contributions.push_back(Match[1]);
      }
    }
    if (!LoadAddress) throw std::runtime_error(Path + " names no preferred load address");
    // With a load address of 140000000h, a symbol listed at 140001614h is kept as RVA 1614h.
    for (const auto& [Name, Address] : SymbolAddresses) Map.Symbols.push_back({Name, Address - *LoadAddress});
    return Map;
  }

  // Names of the input sections the image was made of (".text", ".CRT$XCU").
  const std::vector<std::string>& SectionContributions() const { return Contributions; }
  const std::vector<MapSymbol>& AllSymbols() const { return Symbols; }

  // Scans to the end even after a hit, because static symbols of different object files can share
  // a name. Two matches throw instead of letting the first one win, and so does a name that is
  // absent.
  uint64_t RvaOf(const std::string& Name) const {
    std::optional<uint64_t> Found;
    for (const MapSymbol& Symbol : Symbols) {
      if (Symbol.Name != Name) continue;
      if (Found) throw std::runtime_error("symbol " + Name + " appears twice in the map");
      Found = Symbol.Rva;
    }
    if (!Found) throw std::runtime_error("symbol " + Name + " is not in the map");
    return *Found;
  }

 private:
  std::vector<std::string> Contributions;
  std::vector<MapSymbol> Symbols;
};

}  // namespace pe
