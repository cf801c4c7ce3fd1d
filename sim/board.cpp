#include "sim/board.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/board_file_keys.h"
#include "sim/pci_header.h"

namespace sim {
namespace {

using nlohmann::json;

// The included file supplies the initialiser. DefaultBoard passes the array on as a C string, so
// its contents must end in a zero byte, as a string literal does.
const char kEmbeddedDefaultBoard[] =
#include "embedded_default_board.inc"
    ;

}  // namespace

bool ParseBoard(const std::string& Text, Board* Out, std::string* Error, const std::string& Source) {
  json Document;
  try {
    Document = json::parse(Text);
  } catch (const json::parse_error& E) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
    const std::string What = E.what();
    *Error = Source + ": not JSON: " + What.substr(What.find(' ') + 1);
    return false;
  }
  try {
    Board B;
    ReadBoardFile(Document, B);
    *Out = B;
    return true;
  } catch (const board_schema::BoardFileError& E) {
    *Error = Source + ": " + E.what();
    return false;
  }
}

bool LoadBoardFile(const std::string& Path, Board* Out, std::string* Error) {
  std::ifstream In(Path);
  if (!In) {
    *Error = "cannot open " + Path;
    return false;
  }
  std::stringstream Text;
  Text << In.rdbuf();
  return ParseBoard(Text.str(), Out, Error, Path);
}

Board DefaultBoard() {
  Board B;
  std::string Error;
  // The embedded text is fixed at build time and this function has no way to report an error, so a
  // failure ends the program.
  if (!ParseBoard(kEmbeddedDefaultBoard, &B, &Error)) std::abort();
  return B;
}

// Compares the name alone, so of two variables that differ only in GUID the first is returned. The
// pointer goes into B.Variables and is invalid once that vector reallocates.
BoardVariable* FindVariable(Board& B, const std::u16string& Name) {
  for (auto& V : B.Variables) {
    if (V.Name == Name) return &V;
  }
  return nullptr;
}

// Removing first keeps the location from being listed twice. The reference points into B.Pci, so
// use it before another function is added or removed.
BoardPciFunction& AddPciId(Board& B, PciLocation Location, uint32_t VendorDevice) {
  RemovePci(B, Location);
  BoardPciFunction F;
  F.Location = Location;
  // The vendor ID is the low half: 0x12348086 is stored as 86 80 34 12 from offset 0.
  for (unsigned i = 0; i < 4; ++i) F.Config[i] = (VendorDevice >> (8 * i)) & 0xFF;
  B.Pci.push_back(F);
  return B.Pci.back();
}

// The bus numbers are stored unchecked: the test that every function answers runs only while a
// file is parsed, not after edits made here.
BoardPciFunction& AddPciBridge(Board& B, PciLocation Location, uint32_t VendorDevice, uint8_t Secondary,
                               uint8_t Subordinate) {
  BoardPciFunction& F = AddPciId(B, Location, VendorDevice);
  F.Config[0x0A] = 0x04;  // PCI-to-PCI bridge
  F.Config[0x0B] = 0x06;
  F.Config[kPciHeaderTypeRegister] = kPciHeaderTypeBridge;
  F.Config[kPciPrimaryBusRegister] = Location.Bus;
  F.Config[kPciSecondaryBusRegister] = Secondary;
  F.Config[kPciSubordinateBusRegister] = Subordinate;
  return F;
}

void RemovePci(Board& B, PciLocation Location) {
  for (auto It = B.Pci.begin(); It != B.Pci.end(); ++It) {
    // PciLocation is compared through its less-than operator: two locations are equal when neither
    // is below the other.
    if (!(It->Location < Location) && !(Location < It->Location)) {
      B.Pci.erase(It);
      // Leaves at once because erase invalidates the iterator. A location that is not listed
      // changes nothing.
      return;
    }
  }
}

}  // namespace sim
