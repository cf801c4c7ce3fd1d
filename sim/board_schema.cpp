/*
 * Reads the basic values of a board file (integers, flags, text and byte maps) and words their
 * descriptions and refusals. A reader either returns a checked value or ends in Refuse, which
 * throws with the key path and a shortened copy of the value. ReadBytes uses Integer for offsets
 * and values alike and passes single bytes to a callback.
 */
#include "sim/board_schema.h"

#include "sim/number_text.h"
#include "sim/trace.h"

namespace sim::board_schema {
namespace {

// Long enough to recognise the value, short enough for one line.
constexpr size_t kShownValueLength = 40;

std::string Shown(const Json& Value) {
  const std::string Text = Value.dump();
  // Longer text keeps 37 characters and gains "...", 40 in all.
  return Text.size() <= kShownValueLength ? Text : Text.substr(0, kShownValueLength - 3) + "...";
}

bool IsHexText(const std::string& Text) {
  return Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
}

}  // namespace

void Refuse(const std::string& Path, const Json& Value, const std::string& Problem) {
  throw BoardFileError(Path, Shown(Value) + ": " + Problem);
}

void RefuseMissing(const std::string& Path) { throw BoardFileError(Path, "missing"); }

uint64_t Integer::Read(const Json& Value, const std::string& Path) const {
  uint64_t N = 0;
  if (Value.is_number_unsigned()) {
    N = Value.get<uint64_t>();
  } else if (Value.is_number_integer()) {
    // The unsigned case is handled above, so an integer that gets here is negative. Fractions fall
    // to the last branch.
    Refuse(Path, Value, "negative, not " + Describe());
  } else if (Value.is_string()) {
    const std::optional<uint64_t> Parsed = ParseNumberText(Value.get<std::string>());
    if (!Parsed) Refuse(Path, Value, "not a number (decimal digits, or 0x and hex digits, up to 64 bits)");
    N = *Parsed;
  } else {
    Refuse(Path, Value, "not " + Describe());
  }
  if (N < Min || N > Max) Refuse(Path, Value, "out of range, not " + Describe());
  return N;
}

std::string Integer::Describe() const {
  if (DecimalRange) return "integer " + std::to_string(Min) + "-" + std::to_string(Max);
  return "integer " + (Min == 0 ? std::string("0") : Hex(Min)) + "-" + Hex(Max);
}

unsigned ByteWidth(const Json& Value) {
  if (!Value.is_string() || !IsHexText(Value.get<std::string>())) return 1;
  // Rounds up and counts leading zeros: "0x123" and "0x0001" are both two bytes.
  return static_cast<unsigned>((Value.get<std::string>().size() - 2 + 1) / 2);
}

bool Flag::Read(const Json& Value, const std::string& Path) const {
  if (!Value.is_boolean()) Refuse(Path, Value, "not " + Describe());
  return Value.get<bool>();
}

std::string Text::Read(const Json& Value, const std::string& Path) const {
  if (!Value.is_string()) Refuse(Path, Value, "not text");
  if (NonEmpty && Value.get<std::string>().empty()) Refuse(Path, Value, "empty");
  return Value.get<std::string>();
}

void ReadBytes(const Json& Value, const std::string& Path, uint64_t Size,
               const std::function<void(uint64_t Offset, uint8_t Byte)>& Put) {
  if (!Value.is_object()) Refuse(Path, Value, "not an object");
  for (const auto& [Name, Item] : Value.items()) {
    const std::string ItemPath = Child(Path, Name);
    // Must precede the next line, where Size - 1 would wrap to the largest 64-bit number.
    if (Size == 0) Refuse(ItemPath, Item, "beyond the 0 bytes there are");
    const uint64_t Offset = Integer{0, Size - 1}.Read(Json(Name), ItemPath);
    const unsigned Width = ByteWidth(Item);
    if (Width > 8) Refuse(ItemPath, Item, "wider than 8 bytes");
    // Cannot overflow: Offset is below Size and Width is at most 8.
    if (Offset + Width > Size) {
      Refuse(ItemPath, Item, "its " + std::to_string(Width) + " bytes end beyond the " + std::to_string(Size) +
                                 " bytes there are");
    }
    // Width 8 is separate because shifting a 64-bit number by 64 is undefined. A plain 300 has
    // width 1 and is refused here.
    const uint64_t N = Integer{0, Width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * Width)) - 1}.Read(Item, ItemPath);
    // "0x1234" at offset 2 puts 0x34 at 2 and 0x12 at 3.
    for (unsigned i = 0; i < Width; ++i) Put(Offset + i, static_cast<uint8_t>(N >> (8 * i)));
  }
}

std::string DescribeBytes(uint64_t Size) {
  // Size must be at least 1.
  return "{ offset (" + Integer{0, Size - 1}.Describe() + "): value, little-endian over the width of its hex digits }";
}

}  // namespace sim::board_schema
