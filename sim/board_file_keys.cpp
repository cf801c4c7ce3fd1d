/*
 * Turns a board file's JSON document into a filled Board, stopping with an exception at the first
 * value that does not fit. Small functions build rule tables whose rows tie a key name to a kind
 * of value and to the member it fills, and BoardKeys nests them into one table. ReadBoardFile
 * reads through that table and BoardFileKeys lists its rows, so the accepted keys and the
 * described keys come from one source. A kind of value pairs Read, which returns a parsed value or
 * calls Refuse, with Describe, which words the refusals and the listing. Row order matters,
 * because some readers consult what an earlier key has put in the Board.
 */
#include "sim/board_file_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/platform_components.h"
#include "display/builtin_edid_table.h"
#include "sim/console.h"
#include "sim/device_path_text.h"
#include "sim/machine.h"
#include "sim/pch_gpio.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

using namespace board_schema;

// The widths of the registers and fields the keys fill.
constexpr Integer kByte{0, 0xFF};
constexpr Integer kWord{0, 0xFFFF};
constexpr Integer kDword{0, 0xFFFFFFFF};
constexpr Integer kQword{};

// CMOS RAM behind ports 70h/71h: bit 7 of the index is the NMI mask, so the
// index reaches 128 bytes.
constexpr Integer kCmosIndex{0, 0x7F};
// The TSC runs at the processor's nominal clock, which no x86 processor has
// below 1 MHz or above 10 GHz; at 0 Hz the calibration's wait, bounded in TSC
// ticks, would never end.
constexpr Integer kTscHz{1'000'000, 10'000'000'000, true};
// A serial port's rate: from teletype speeds to what fast UARTs reach.
constexpr Integer kBaud{50, 4'000'000, true};
// The ACPI PM timer counts 24 bits.
constexpr Integer kPmTimerCount{0, 0xFFFFFF};
// A setup variable's data, as a variable store in flash holds it.
constexpr Integer kVariableSize{0, 0x10000, true};
// PCD token numbers are 32 bits, as the platform's PCD declarations give them.
constexpr Integer kPcdTokenNumber{0, 0xFFFFFFFF};
// PCI Express configuration space: 4 KiB a function.
constexpr uint64_t kPciConfigSize = 0x1000;
// The largest offset is 0xFFF, so an offset read through this range fits the uint16_t that the
// read_only and writable lists hold.
constexpr Integer kPciConfigOffset{0, kPciConfigSize - 1};
// Bounds the bytes map of igd_opregion: 8 KiB, offsets 0 to 0x1FFF.
constexpr uint64_t kOpRegionSize = 0x2000;

// Reads object keys as well as values: token_spaces wraps each key name in a Json string and
// passes it here, so a bad GUID is refused in the same words in either place.
struct GuidText {
  EFI_GUID Read(const Json& Value, const std::string& Path) const {
    EFI_GUID Guid{};
    // The string test comes first because get<std::string>() on another JSON type throws the JSON
    // library's own exception, which would not name the key path. Refuse throws, so the return
    // below is reached only with a parsed GUID.
    if (!Value.is_string() || !ParseGuid(Value.get<std::string>(), &Guid)) Refuse(Path, Value, "not " + Describe());
    return Guid;
  }
  std::string Describe() const { return "GUID text (8-4-4-4-12 hex digits)"; }
};

// "B:D.F": bus 0-255, device 0-31, function 0-7.
struct PciLocationText {
  PciLocation Read(const Json& Value, const std::string& Path) const {
    unsigned Bus, Device, Function;
    char Tail;
    // The trailing %c catches leftovers: "0:2.0" converts three items and passes, "0:2.0x"
    // converts four and "0:2" only two, and both are refused. The numbers are decimal, so device
    // 31 is written 31; "0:1F.3" stops at the F. The three variables have no initial value and may
    // be read only after the count has proved to be 3, which the order of the || operands ensures.
    if (!Value.is_string() ||
        std::sscanf(Value.get<std::string>().c_str(), "%u:%u.%u%c", &Bus, &Device, &Function, &Tail) != 3 ||
        Bus > 255 || Device > 31 || Function > 7) {
      Refuse(Path, Value, "not " + Describe());
    }
    // The range checks above make these casts lossless.
    return {static_cast<uint8_t>(Bus), static_cast<uint8_t>(Device), static_cast<uint8_t>(Function)};
  }
  std::string Describe() const { return "\"bus:device.function\" (bus 0-255, device 0-31, function 0-7)"; }
};

// "00 FF 1A" or "00FF1A".
struct HexBytes {
  // Gathers the digits first and pairs them afterwards, so white space may stand anywhere, even
  // inside a pair: "0 0F F" gives the bytes 00 FF. Text without digits gives an empty vector, not
  // a refusal.
  std::vector<uint8_t> Read(const Json& Value, const std::string& Path) const {
    if (!Value.is_string()) Refuse(Path, Value, "not " + Describe());
    std::string Digits;
    for (char c : Value.get<std::string>()) {
      // The cast matters: where char is signed, a byte above 0x7F would reach isspace and isxdigit
      // as a negative number, for which their behaviour is undefined.
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) Refuse(Path, Value, "not " + Describe());
      Digits += c;
    }
    if (Digits.size() % 2 != 0) Refuse(Path, Value, "an odd number of hex digits");
    std::vector<uint8_t> Out;
    for (size_t i = 0; i < Digits.size(); i += 2) {
      // "00FF1A" is cut at 0, 2 and 4 into 00, FF and 1A. Every character has passed isxdigit and
      // the count is even, so stoul cannot fail and its result fits a byte.
      Out.push_back(static_cast<uint8_t>(std::stoul(Digits.substr(i, 2), nullptr, 16)));
    }
    return Out;
  }
  std::string Describe() const { return "hex bytes (\"00 FF 1A\")"; }
};

// Shared by the protocol key of igd_opregion and by platform_config_protocol, so both take the
// same three words.
Choice<Presence> kPresence() {
  return {{{"start", Presence::AtStart}, {"later", Presence::Later}, {"absent", Presence::Absent}}};
}

// --- The PCI functions ---

// A list of configuration offsets, none of which may also be in the list Clash
// (read before it).
Key<BoardPciFunction> ConfigOffsets(const char* Name, std::vector<uint16_t> BoardPciFunction::*List,
                                    const char* ClashName, std::vector<uint16_t> BoardPciFunction::*Clash) {
  // The member pointers let one reader serve both lists: List is the member it fills, Clash the
  // one it compares with.
  return Custom<BoardPciFunction>(
      Name, {{"", "list of offsets (" + kPciConfigOffset.Describe() + ")"}},
      [List, ClashName, Clash](const Json& Value, const std::string& Path, BoardPciFunction& F) {
        if (!Value.is_array()) Refuse(Path, Value, "not a list");
        for (size_t i = 0; i < Value.size(); ++i) {
          const auto Offset = static_cast<uint16_t>(kPciConfigOffset.Read(Value[i], Element(Path, i)));
          const std::vector<uint16_t>& Other = F.*Clash;
          // Whichever of the two keys is read first finds the other list still empty and passes;
          // the second one meets the clash. With read_only [4] and writable ["0x04"], the entry in
          // writable is refused, since the comparison is between numbers and not spellings. A
          // repeat within one list is not refused.
          if (std::find(Other.begin(), Other.end(), Offset) != Other.end()) {
            Refuse(Element(Path, i), Value[i], std::string("also in ") + ClashName);
          }
          (F.*List).push_back(Offset);
        }
      });
}

// Kept apart from PciFunctionKeys because pci_io needs these rules twice, once to read its object
// form and once to list the nested keys.
ObjectRules<BoardPciFunction> PciIoAttributes() {
  return {{Field("supported", kQword, &BoardPciFunction::PciIoSupported),
           Field("current", kQword, &BoardPciFunction::PciIoCurrent)}};
}

ObjectRules<BoardPciFunction> PciFunctionKeys() {
  const ObjectRules<BoardPciFunction> Attributes = PciIoAttributes();
  Key<BoardPciFunction> PciIo = Custom<BoardPciFunction>(
      "pci_io", {{"", "true, false for no EFI_PCI_IO_PROTOCOL, or its attributes"}},
      [Attributes](const Json& Value, const std::string& Path, BoardPciFunction& F) {
        // The two forms fill different members: a boolean sets HasPciIo and leaves the attributes
        // alone, while an object fills the attributes and leaves HasPciIo as it stood.
        if (Value.is_boolean()) {
          F.HasPciIo = Value.get<bool>();
        } else {
          ReadObject(Attributes, Value, Path, F);
        }
      });
  // Custom was given only the row for pci_io itself. Without this the reader would still take
  // supported and current, but BoardFileKeys would not list them.
  AppendRows(PciIo.Rows, Attributes, ".");
  // CheckEveryPciFunctionAnswers quotes each entry's location from the document by index, so it
  // depends on this key being required.
  return {{Required(Field("location", PciLocationText{}, &BoardPciFunction::Location)),
           ByteMap("config", kPciConfigSize, &BoardPciFunction::Config),
           ConfigOffsets("read_only", &BoardPciFunction::ReadOnly, "writable", &BoardPciFunction::Writable),
           ConfigOffsets("writable", &BoardPciFunction::Writable, "read_only", &BoardPciFunction::ReadOnly), PciIo,
           ByteMap("bar0_registers", BoardPciFunction::kBar0WindowSize, &BoardPciFunction::Bar0Registers)}};
}

// A board file lists hardware that can exist: every function it lists
// answers, so one behind a bridge needs a bridge that decodes its bus.
void CheckEveryPciFunctionAnswers(const Json& Document, const std::string&, Board& B) {
  // The three recorders exist only because Machine's constructor asks for them. They are declared
  // before M so that they outlive it.
  Trace UnusedTrace;
  Violations UnusedViolations;
  Faults NoFaults;
  // A throwaway machine that gets nothing but the board's PCI functions. Asking it which functions
  // answer avoids keeping a second copy of the bus decoding rule here.
  Machine M(UnusedTrace, UnusedViolations, NoFaults);
  // All functions are added before the first one is looked up, because a bridge may stand later in
  // the list than the functions behind it.
  for (const BoardPciFunction& F : B.Pci) {
    PciFunction& Function = M.AddPciFunction(F.Location);
    // A bridge keeps the bus numbers it decodes in its own configuration bytes, so the lookups
    // below need these in place.
    for (const auto& [Offset, Value] : F.Config) Function.Config[Offset] = Value;
  }
  for (size_t i = 0; i < B.Pci.size(); ++i) {
    if (M.AnsweringPciFunction(B.Pci[i].Location) == nullptr) {
      // Index i is used for both B.Pci and the document's pci list, which relies on the two
      // running in parallel, entry for entry.
      const std::string Path = Element("pci", i) + ".location";
      Refuse(Path, Document["pci"][i]["location"], "on a bus no bridge of the board decodes");
    }
  }
}

// --- The chipset's GPIO pads ---

ObjectRules<Board> GpioKeys() {
  // series has to come before pads, whose reader builds the pad layout from GpioSeries. pads also
  // comes after board_id, so a pad it names overwrites whatever GpioPads already holds for that
  // pad.
  return {{Field("series", Integer{1, 2, true}, &Board::GpioSeries),
           Custom<Board>("board_id", {{"", Integer{0, 0xF}.Describe()}},
                         [](const Json& Value, const std::string& Path, Board& B) {
                           SetBoardIdStraps(B, static_cast<uint8_t>(Integer{0, 0xF}.Read(Value, Path)));
                         }),
           Custom<Board>("pads", {{"", "{ pad (GpioPad, one of the series): dword 0 (" + kDword.Describe() + ") }"}},
                         [](const Json& Value, const std::string& Path, Board& B) {
                           if (!Value.is_object()) Refuse(Path, Value, "not an object");
                           // Built from the series as it stands now: the file's value if it gave
                           // one, otherwise the one the Board came with.
                           const PchGpio Layout(B.GpioSeries);
                           for (const auto& [Name, Item] : Value.items()) {
                             // JSON object keys are strings, so the name is wrapped in a Json
                             // value to go through the ordinary integer reader. "0x10" and "16"
                             // therefore name the same pad, and if both are present the one
                             // visited last stays.
                             const auto Pad = static_cast<uint32_t>(kDword.Read(Json(Name), Child(Path, Name)));
                             if (!Layout.HasPad(Pad)) {
                               Refuse(Child(Path, Name), Json(Name), "no such pad in GPIO series " +
                                                                         std::to_string(B.GpioSeries));
                             }
                             B.GpioPads[Pad] = static_cast<uint32_t>(kDword.Read(Item, Child(Path, Name)));
                           }
                         })}};
}

// --- PCD ---

// The dynamic tokens of the platform's database the driver uses have their
// types; any other token a board lists holds 64 bits.
Integer PcdTokenValue(uint64_t Token) {
  // The kind returned sets the range the caller reads with: 0x1FF is refused for token 61 but
  // accepted for token 60, which falls through to 64 bits.
  if (Token >= kPcdToken55 && Token <= kPcdToken58) return kDword;
  if (Token == kPcdToken61) return kByte;
  return kQword;
}

ObjectRules<Board> PcdKeys() {
  // The two keys fill separate stores: tokens goes into a map by token number, while token_spaces
  // becomes a flat list whose entries each carry their GUID.
  return {{Custom<Board>("tokens",
                         {{"", "{ token number (" + kPcdTokenNumber.Describe() +
                                   "): value (tokens 55-58 UINT32, 61 UINT8, any other UINT64) }"}},
                         [](const Json& Value, const std::string& Path, Board& B) {
                           if (!Value.is_object()) Refuse(Path, Value, "not an object");
                           for (const auto& [Name, Item] : Value.items()) {
                             const uint64_t Token = kPcdTokenNumber.Read(Json(Name), Child(Path, Name));
                             // The token number has to be read first, since it decides how wide
                             // the value may be.
                             B.PcdTokens[Token] = PcdTokenValue(Token).Read(Item, Child(Path, Name));
                           }
                         }),
           Custom<Board>("token_spaces",
                         {{"", "{ token space GUID: { token number (" + kPcdTokenNumber.Describe() +
                                   "): value (" + kQword.Describe() + ") } }"}},
                         [](const Json& Value, const std::string& Path, Board& B) {
                           if (!Value.is_object()) Refuse(Path, Value, "not an object");
                           for (const auto& [Space, Tokens] : Value.items()) {
                             // One Entry serves a whole token space: the GUID is set once, while
                             // token and value are overwritten for each item before a copy is
                             // appended.
                             BoardPcdEntry Entry;
                             Entry.TokenSpace = GuidText{}.Read(Json(Space), Child(Path, Space));
                             if (!Tokens.is_object()) Refuse(Child(Path, Space), Tokens, "not an object");
                             for (const auto& [Name, Item] : Tokens.items()) {
                               const std::string ItemPath = Child(Child(Path, Space), Name);
                               Entry.Token = kPcdTokenNumber.Read(Json(Name), ItemPath);
                               Entry.Value = kQword.Read(Item, ItemPath);
                               // A space with tokens 1 and 2 gives two entries with the same GUID;
                               // an empty space gives none. Nothing is merged here, so one token
                               // spelled both "1" and "0x1" gives two entries.
                               B.PcdTokenSpaces.push_back(Entry);
                             }
                           }
                         })}};
}

// --- The console ---

ObjectRules<ConsoleKey> ScanAndCharKeys() {
  // Both are required, so a key given as an object never takes half of its code from a default.
  return {{Required(Field("scan", kWord, &ConsoleKey::ScanCode)),
           Required(Field("char", kWord, &ConsoleKey::UnicodeChar))}};
}

Key<Board> ConsoleKeys() {
  const ObjectRules<ConsoleKey> Rules = ScanAndCharKeys();
  Key<Board> K = Custom<Board>(
      "keys",
      {{"", "list of keys: \"Esc\", \"Enter\", \"Space\", \"Tab\", \"Backspace\", \"Up\", \"Down\", \"Left\", "
            "\"Right\", a single printable character, or a scan code and character"}},
      [Rules](const Json& Value, const std::string& Path, Board& B) {
        if (!Value.is_array()) Refuse(Path, Value, "not a list");
        // The list replaces the keys the Board came with instead of adding to them, so an empty
        // list means a board with no keys waiting.
        B.Keys.clear();
        for (size_t i = 0; i < Value.size(); ++i) {
          ConsoleKey Key;
          if (Value[i].is_object()) {
            ReadObject(Rules, Value[i], Element(Path, i), Key);
          } else {
            // A value that is neither an object nor a string becomes nullopt here, and so shares
            // the refusal of an unknown name.
            const auto Named = Value[i].is_string() ? KeyFromName(Value[i].get<std::string>()) : std::nullopt;
            if (!Named) Refuse(Element(Path, i), Value[i], "not a key name, a character or a scan code and character");
            Key = *Named;
          }
          B.Keys.push_back(Key);
        }
      });
  AppendRows(K.Rows, Rules, "[].");
  return K;
}

// --- Setup variables ---

ObjectRules<BoardVariable> VariableKeys() {
  // size has to stand before bytes, because the reader of bytes takes its bound from the data as
  // size left it. The list in BoardKeys starts each variable with attributes 0x7, no data and no
  // write protection, which is what an entry with only a name and a GUID keeps.
  return {{Required(Custom<BoardVariable>("name", {{"", Text{true}.Describe()}},
                                          [](const Json& Value, const std::string& Path, BoardVariable& V) {
                                            // UEFI variable names are CHAR16 strings, so the UTF-8
                                            // text from the file is converted before it is stored.
                                            V.Name = Utf8ToUtf16(Text{true}.Read(Value, Path));
                                          })),
           Required(Field("guid", GuidText{}, &BoardVariable::Guid)),
           Field("attributes", kDword, &BoardVariable::Attributes),
           Field("write_protected", Flag{}, &BoardVariable::WriteProtected),
           Custom<BoardVariable>("size", {{"", "bytes of data, " + kVariableSize.Describe()}},
                                 [](const Json& Value, const std::string& Path, BoardVariable& V) {
                                   // Zero-fills the data, so bytes need name only what differs
                                   // from 0. The upper bound of 0x10000 also limits what a file
                                   // can make this allocate.
                                   V.Data.assign(kVariableSize.Read(Value, Path), 0);
                                 }),
           Custom<BoardVariable>("device_path", {{"", "device path text, instances separated by commas"}},
                                 [](const Json& Value, const std::string& Path, BoardVariable& V) {
                                   // The conversion yields an empty optional for text it cannot
                                   // read, and that has to be tested before the dereference below.
                                   const auto Bytes = MultiInstanceDevicePathFromText(Text{}.Read(Value, Path));
                                   if (!Bytes) Refuse(Path, Value, "not device path text");
                                   V.Data = *Bytes;
                                 }),
           Custom<BoardVariable>("bytes", {{"", "{ offset (below size): value, little-endian over the width of its "
                                                "hex digits }"}},
                                 [](const Json& Value, const std::string& Path, BoardVariable& V) {
                                   // With size 4 and { "2": "0x1234" } the data becomes 00 00 34
                                   // 12. Without size the data is still empty and any offset is
                                   // refused. ReadBytes checks a value's whole span before it
                                   // hands over the first byte, so the index stays inside V.Data.
                                   ReadBytes(Value, Path, V.Data.size(),
                                             [&](uint64_t Offset, uint8_t Byte) { V.Data[Offset] = Byte; });
                                 })},
          // A variable's data is a device path or bytes of a size, not both.
          [](const Json& Object, const std::string& Path, BoardVariable&) {
            // Looks at the keys present in the document and not at V.Data, because both ways of
            // filling the data end in the same vector and could not be told apart there.
            if (Object.contains("device_path") && (Object.contains("size") || Object.contains("bytes"))) {
              Refuse(Child(Path, "device_path"), Object["device_path"], "given with size or bytes");
            }
          }};
}

// --- The graphics side ---

// Built-in entry Entry with Changes, the checksum made right unless KeepChecksum.
struct BuiltInEdid {
  size_t Entry = 0;
  // Byte offset in the block to its new value.
  std::map<size_t, uint8_t> Changes;
  // The checksum byte makes an EDID block sum to 0 modulo 256, so raising some other byte by 1
  // calls for a checksum lower by 1. When this is true the block keeps the sum its bytes happen to
  // have.
  bool KeepChecksum = false;
};

ObjectRules<BuiltInEdid> BuiltInEdidKeys() {
  return {{Required(Field("builtin", Integer{0, kBuiltInEdidCount - 1, true}, &BuiltInEdid::Entry)),
           ByteMap("bytes", kEdidBlockSize, &BuiltInEdid::Changes),
           Field("keep_checksum", Flag{}, &BuiltInEdid::KeepChecksum)}};
}

// Takes either form of an EDID: a string is raw hex, whose length and checksum are not checked
// here, and any other value goes through the built-in entry's keys. Null has no meaning here, so a
// key that allows it must deal with it before the call.
std::vector<uint8_t> ReadEdid(const Json& Value, const std::string& Path) {
  if (Value.is_string()) return HexBytes{}.Read(Value, Path);
  // Built on the first call and reused afterwards; the rules hold nothing that depends on the
  // value being read.
  static const ObjectRules<BuiltInEdid> kKeys = BuiltInEdidKeys();
  BuiltInEdid E;
  ReadObject(kKeys, Value, Path, E);
  return BuiltInEdidWith(E.Entry, E.Changes, E.KeepChecksum);
}

// Serves both keys that take an EDID. Null is the wording added for a key that also accepts null,
// because ReadEdid itself does not.
std::vector<KeyDescription> EdidRows(const char* Null) {
  std::vector<KeyDescription> Rows = {{"", std::string("hex bytes, or a built-in entry with changed bytes") + Null}};
  AppendRows(Rows, BuiltInEdidKeys(), ".");
  return Rows;
}

using NodeBytes = std::vector<uint8_t>;

// Builds the key for one type of device path node: K parses the value and MakeNode turns the
// result into bytes. MakeNode also gets the raw value and its path, so it can refuse a value that
// parsed well but makes no sense for the node.
template <typename Kind, typename Make>
Key<NodeBytes> Node(const char* Name, Kind K, Make MakeNode) {
  return Custom<NodeBytes>(Name, {{"", K.Describe()}},
                           [K, MakeNode](const Json& Value, const std::string& Path, NodeBytes& Out) {
                             const NodeBytes Bytes = MakeNode(K.Read(Value, Path), Value, Path);
                             // Appends and does not assign: the nodes of a list are all read into
                             // the same buffer, one after another.
                             Out.insert(Out.end(), Bytes.begin(), Bytes.end());
                           });
}

// "D.F": device 0-31, function 0-7.
struct PciNodeText {
  // No bus here, because a PCI device path node holds only a device and a function. "2.0" converts
  // two items and passes; "2.0x" converts three, and "0:2.0" stops at the colon after one, so both
  // are refused.
  std::pair<uint8_t, uint8_t> Read(const Json& Value, const std::string& Path) const {
    unsigned Device, Function;
    char Tail;
    if (!Value.is_string() ||
        std::sscanf(Value.get<std::string>().c_str(), "%u.%u%c", &Device, &Function, &Tail) != 2 || Device > 31 ||
        Function > 7) {
      Refuse(Path, Value, "not " + Describe());
    }
    return {static_cast<uint8_t>(Device), static_cast<uint8_t>(Function)};
  }
  std::string Describe() const { return "\"device.function\" (device 0-31, function 0-7)"; }
};

struct AdrList {
  std::vector<uint32_t> Read(const Json& Value, const std::string& Path) const {
    if (!Value.is_array()) Refuse(Path, Value, "not a list");
    std::vector<uint32_t> Adrs;
    // An empty list passes and gives no values; each element is checked as 32 bits under its own
    // path.
    for (size_t i = 0; i < Value.size(); ++i) Adrs.push_back(kDword.Read(Value[i], Element(Path, i)));
    return Adrs;
  }
  std::string Describe() const { return "list of _ADR values (" + kDword.Describe() + ")"; }
};

// One node a key: { "pci": "2.0" }.
ObjectRules<NodeBytes> DevicePathNodeKeys() {
  // raw needs no conversion, since HexBytes already returns bytes. They go into the path as
  // written, header included, and without a check that they form a whole node.
  const auto AsRead = [](const auto& Made, const Json&, const std::string&) { return Made; };
  return {{Node("pci_root", kDword,
                [](uint64_t Uid, const Json&, const std::string&) { return PciRootNode(static_cast<uint32_t>(Uid)); }),
           Node("pci", PciNodeText{},
                [](std::pair<uint8_t, uint8_t> At, const Json&, const std::string&) {
                  return PciNode(At.first, At.second);
                }),
           Node("adr", AdrList{},
                [](const std::vector<uint32_t>& Adrs, const Json&, const std::string&) { return AcpiAdrNode(Adrs); }),
           Node("end_instance", Flag{},
                [](bool On, const Json& Value, const std::string& Path) {
                  // Without this, { "end_instance": false } would still add the node, as the maker
                  // returns it whatever the value is.
                  if (!On) Refuse(Path, Value, "not true");
                  return EndInstanceNode();
                }),
           Node("raw", HexBytes{}, AsRead)},
          [](const Json& Object, const std::string& Path, NodeBytes&) {
            // Two keys in one object would leave the order of their nodes to the rule table and
            // not to the file. The size of an array counts its elements, so the is_object test
            // keeps a value of the wrong type from being reported as a wrong number of keys.
            if (Object.is_object() && Object.size() != 1) Refuse(Path, Object, "not one key: a node is one key");
          }};
}

ObjectRules<BoardEdidInstance> EdidInstanceKeys() {
  const ObjectRules<NodeBytes> Nodes = DevicePathNodeKeys();
  Key<BoardEdidInstance> Path = Custom<BoardEdidInstance>(
      "device_path", {{"", "device path text, a list of nodes, or null for a handle without a device path"}},
      [Nodes](const Json& Value, const std::string& Path, BoardEdidInstance& I) {
        // Leaves DevicePath without a value, which differs from a path of no bytes: an empty node
        // list still sets it.
        if (Value.is_null()) return;
        if (Value.is_string()) {
          I.DevicePath = MultiInstanceDevicePathFromText(Value.get<std::string>());
          // Text that fails to convert leaves DevicePath unset, just as null does, so it must be
          // refused here or it would pass for a handle without a device path.
          if (!I.DevicePath) Refuse(Path, Value, "not device path text");
          return;
        }
        if (!Value.is_array()) Refuse(Path, Value, "not device path text or a list of nodes");
        NodeBytes Bytes;
        // Every element adds to the same Bytes, so the path has its nodes in the order of the
        // list.
        for (size_t i = 0; i < Value.size(); ++i) ReadObject(Nodes, Value[i], Element(Path, i), Bytes);
        I.DevicePath = Bytes;
      });
  AppendRows(Path.Rows, Nodes, "[].");
  return {{Path,
           Custom<BoardEdidInstance>("end_node", {{"", "true or false: the node list's end node"}},
                                     [](const Json& Value, const std::string& Path, BoardEdidInstance&) {
                                       // Only the type is checked here. The value is taken from
                                       // the document again once the whole object has been read,
                                       // because it acts on the path that device_path fills.
                                       Flag{}.Read(Value, Path);
                                     }),
           Required(Custom<BoardEdidInstance>("edid", EdidRows(", or null for a NULL pointer"),
                                              [](const Json& Value, const std::string& Path, BoardEdidInstance& I) {
                                                // The key is required although null is allowed, so a
                                                // missing EDID has to be written out. Null leaves
                                                // Edid untouched.
                                                if (!Value.is_null()) I.Edid = ReadEdid(Value, Path);
                                              })),
           Field("size_of_edid", kDword, &BoardEdidInstance::SizeOfEdid),
           Field("at_start", Flag{}, &BoardEdidInstance::AtStart)},
          nullptr,
          // A list of nodes is followed by an end node unless "end_node" is false.
          [](const Json& Object, const std::string&, BoardEdidInstance& I) {
            // An absent end_node counts as true. Paths given as text are left as the converter
            // made them. The dereference below relies on the list form having set DevicePath, so
            // this step has to run after the keys are read.
            if (Object.contains("device_path") && Object["device_path"].is_array() && Object.value("end_node", true)) {
              const NodeBytes End = EndEntireNode();
              I.DevicePath->insert(I.DevicePath->end(), End.begin(), End.end());
            }
          }};
}

ObjectRules<BoardIgdOpRegion> IgdOpRegionKeys() {
  return {{Field("protocol", kPresence(), &BoardIgdOpRegion::Protocol),
           Field("null_pointer", Flag{}, &BoardIgdOpRegion::NullPointer),
           ByteMap("bytes", kOpRegionSize, &BoardIgdOpRegion::Bytes)}};
}

ObjectRules<VideoBiosDisplays> DisplaySelectKeys() {
  return {{Field("device_count", kByte, &VideoBiosDisplays::DeviceCount),
           // A device's index is below the count, which CL holds.
           NumberMap("device_states", "device", Integer{0, 0xFE}, kByte, &VideoBiosDisplays::DeviceState),
           Field("selectable_mask", kDword, &VideoBiosDisplays::SelectableMask)}};
}

// The accessor for display_select spells out its reference return type: a lambda without one would
// return a copy, and the nested keys would fill that copy instead of the board.
ObjectRules<BoardLegacyBios> LegacyBiosKeys() {
  return {{Field("present", Flag{}, &BoardLegacyBios::Present), Field("ddc_status", kWord, &BoardLegacyBios::DdcStatus),
           Field("ddc_writes_on_failure", Flag{}, &BoardLegacyBios::DdcWritesOnFailure),
           Custom<BoardLegacyBios>("ddc_edid", EdidRows(""),
                                   [](const Json& Value, const std::string& Path, BoardLegacyBios& L) {
                                     L.DdcEdid = ReadEdid(Value, Path);
                                   }),
           Object<BoardLegacyBios, VideoBiosDisplays>(
               "display_select", [](BoardLegacyBios& L) -> VideoBiosDisplays& { return L.Displays; },
               DisplaySelectKeys())},
          // A board that describes a CSM has one.
          [](const Json&, const std::string&, BoardLegacyBios& L) { L.Present = true; }};
}

Key<Board> LaterEvents() {
  return Custom<Board>(
      "later", {{"", "list of \"edid_instance N\" (N an index of edid_instances), \"igd_opregion\" and "
                  "\"platform_config_protocol\""}},
      [](const Json& Value, const std::string& Path, Board& B) {
        if (!Value.is_array()) Refuse(Path, Value, "not a list");
        // The list replaces any events the Board came with, and their order in the file is the
        // order stored.
        B.Display.Later.clear();
        for (size_t i = 0; i < Value.size(); ++i) {
          const std::string Text = Value[i].is_string() ? Value[i].get<std::string>() : "";
          size_t Index;
          char Tail;
          if (Text == "igd_opregion") {
            // The 0 only fills the index place; an edid_instance event is the one that takes its
            // index from the text.
            B.Display.Later.push_back({LaterEvent::kIgdOpRegion, 0});
          } else if (Text == "platform_config_protocol") {
            B.Display.Later.push_back({LaterEvent::kPlatformConfigProtocol, 0});
          } else if (std::sscanf(Text.c_str(), "edid_instance %zu%c", &Index, &Tail) == 1 &&
                     Index < B.Display.EdidInstances.size()) {
            // With two instances listed, "edid_instance 1" is accepted, "edid_instance 2" is out
            // of range, and "edid_instance 1x" fails because %c converts the x and makes the count
            // 2. Since the bound is the size of EdidInstances, the edid_instances key has to be
            // read before this one.
            B.Display.Later.push_back({LaterEvent::kEdidInstance, Index});
          } else {
            Refuse(Element(Path, i), Value[i], "not igd_opregion, platform_config_protocol or an edid_instance listed");
          }
        }
      });
}

// --- The board ---

ObjectRules<Board> BoardKeys() {
  // Nesting in the file need not match nesting in Board: groups such as firmware, cpu and smm use
  // rules for Board itself and fill its direct members, while igd_opregion and legacy_bios go
  // through an accessor to a struct inside it. Keep later below edid_instances when adding rows.
  // The check of the PCI functions is attached to the whole table, as it needs the complete pci
  // list and the document to quote from.
  return {{Field("name", Text{}, &Board::Name), Field("description", Text{}, &Board::Description),
           Object("firmware",
                  ObjectRules<Board>{{Field("system_table_revision", kDword, &Board::SystemTableRevision),
                                      Field("hob_list", Flag{}, &Board::HobListPresent),
                                      Field("boot_mode", kDword, &Board::BootMode),
                                      Field("tsc_table", kQword, &Board::TscTableAlreadyInstalled),
                                      Field("notify_order",
                                            Choice<NotifyOrder>{{{"signal", NotifyOrder::Signal},
                                                                 {"reverse", NotifyOrder::Reverse}}},
                                            &Board::NotifyFunctionOrder)}}),
           Object("cpu", ObjectRules<Board>{{Field("tsc_hz", kTscHz, &Board::TscHz),
                                             Field("pm_timer_start", kPmTimerCount, &Board::PmTimerStart),
                                             Field("pm_timer_stuck", kDword, &Board::PmTimerStuck),
                                             Field("interrupts_enabled", Flag{}, &Board::InterruptsEnabled)}}),
           Field("debug_uart",
                 Choice<DebugUartState>{{{"working", DebugUartState::Working},
                                         {"absent", DebugUartState::Absent},
                                         {"never_ready", DebugUartState::NeverReady}}},
                 &Board::DebugUart),
           Field("debug_uart_baud", kBaud, &Board::DebugUartBaud),
           List<Board, BoardPciFunction>("pci", "list of PCI functions", [](Board& B) -> auto& { return B.Pci; },
                                         PciFunctionKeys()),
           NumberMap("cmos", "CMOS index", kCmosIndex, kByte, &Board::Cmos),
           Object("gpio", GpioKeys()),
           Object("components",
                  ObjectRules<Board>{{Field("nvs_area", Flag{}, &Board::NvsAreaPresent),
                                      Field("ec", Flag{}, &Board::EcPresent),
                                      Field("panel_platform", Flag{}, &Board::PanelPlatformPresent),
                                      Field("pcd_token_number", Flag{}, &Board::PcdTokenNumberPresent),
                                      Field("device_path_from_text", Flag{}, &Board::DevicePathFromTextPresent),
                                      Field("pcd_protocol", Flag{}, &Board::PcdProtocolPresent)}}),
           ByteMap("nvs", sizeof(PLATFORM_NVS_AREA), &Board::NvsBytes),
           Object("ec", ObjectRules<Board>{{NumberMap("registers", "EC register", kByte, kByte, &Board::EcRegisters)}}),
           Object("panel_platform",
                  ObjectRules<Board>{{Field("switchable_graphics", kByte, &Board::SwitchableGraphics),
                                      Field("boot_status_flag", kByte, &Board::BootStatusFlag),
                                      Field("panel_hook_result", kByte, &Board::PanelHookResult)}}),
           Object("power_cycle", ObjectRules<Board>{{Field("present", Flag{}, &Board::PowerCyclePresent),
                                                     Field("returns", Flag{}, &Board::PowerCycleReturns),
                                                     Field("cycle_data", kQword, &Board::PowerCycleData),
                                                     Field("cookie", kQword, &Board::PowerCycleCookie)}}),
           Object("pcd", PcdKeys()),
           Object("boot_script", ObjectRules<Board>{{Field("control_block_by_another_module", Flag{},
                                                           &Board::BootScriptControlByAnotherModule)}}),
           Object("smm",
                  ObjectRules<Board>{{Field("communication", Flag{}, &Board::SmmCommunicationPresent),
                                      Field("lock_box_keeper", Flag{}, &Board::LockBoxKeeperPresent),
                                      Field("dxe_smm_ready_to_lock",
                                            Choice<Board::ReadyToLock>{
                                                {{"never", Board::ReadyToLock::Never},
                                                 {"at_start", Board::ReadyToLock::AtStart},
                                                 {"before_ready_to_boot", Board::ReadyToLock::BeforeReadyToBoot}}},
                                            &Board::DxeSmmReadyToLock),
                                      Field("base2", Flag{}, &Board::SmmBase2Present),
                                      Field("in_smram", Flag{}, &Board::InSmram)}}),
           Object("console", ObjectRules<Board>{{ConsoleKeys()}}),
           List<Board, BoardVariable>("variables", "list of setup variables",
                                      [](Board& B) -> auto& { return B.Variables; }, VariableKeys(),
                                      BoardVariable{{}, {}, 0x7, {}, false}),
           List<Board, BoardEdidInstance>("edid_instances", "list of EDID Discovered instances",
                                          [](Board& B) -> auto& { return B.Display.EdidInstances; },
                                          EdidInstanceKeys()),
           Object<Board, BoardIgdOpRegion>(
               "igd_opregion", [](Board& B) -> BoardIgdOpRegion& { return B.Display.IgdOpRegion; }, IgdOpRegionKeys()),
           FieldAt<Board>("platform_config_protocol", kPresence(),
                          [](Board& B) -> Presence& { return B.Display.PlatformConfigProtocol; }),
           Object<Board, BoardLegacyBios>(
               "legacy_bios", [](Board& B) -> BoardLegacyBios& { return B.LegacyBios; }, LegacyBiosKeys()),
           LaterEvents()},
          nullptr, CheckEveryPciFunctionAnswers};
}

}  // namespace

void ReadBoardFile(const Json& Document, Board& B) {
  // Built once, on the first call, and shared by later ones, so the rules must not keep anything
  // from a particular document or Board.
  static const ObjectRules<Board> kKeys = BoardKeys();
  // The outermost value has no key path, so "top level" stands in for one in the message. Problems
  // are reported by exception, and B may by then hold the keys read before the mistake, so a
  // caller should drop it after a throw.
  if (!Document.is_object()) Refuse("top level", Document, "not an object");
  ReadObject(kKeys, Document, "", B);
}

// Needs no document: the rows come from the rules alone.
std::vector<KeyDescription> BoardFileKeys() { return Describe(BoardKeys()); }

}  // namespace sim
