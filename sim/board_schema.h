// How a board file is read: every object of it against a table of the keys
// it may hold, each with the kind of value it takes and where the reader puts
// it. A key no table lists, a value of the wrong type and a value out of its
// range are refused with the key's path ("variables[2].name") and the value.
// The tables themselves are in sim/board_file_keys.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim::board_schema {

using Json = nlohmann::json;

// A mistake in a board file: where, the value found there, and what is wrong.
class BoardFileError : public std::runtime_error {
 public:
  BoardFileError(const std::string& Path, const std::string& Problem) : std::runtime_error(Path + ": " + Problem) {}
};
// Throws for the value at Path, which is shown as JSON text.
[[noreturn]] void Refuse(const std::string& Path, const Json& Value, const std::string& Problem);
[[noreturn]] void RefuseMissing(const std::string& Path);

// One row of the description of the keys: a key's path ("pci[].config") and
// the values it takes.
struct KeyDescription {
  std::string Path;
  std::string Values;
};

// An unsigned integer within [Min, Max]: a JSON integer, or a string of
// decimal digits or of "0x" and hex digits. Hexadecimal ranges read as the
// registers they describe, decimal ones as quantities.
struct Integer {
  uint64_t Min = 0;
  uint64_t Max = UINT64_MAX;
  bool DecimalRange = false;
  uint64_t Read(const Json& Value, const std::string& Path) const;
  std::string Describe() const;
};
// The widths of a value of a byte map: a hex string's digits give its width
// ("0x8086" is two bytes), any other number is one byte.
unsigned ByteWidth(const Json& Value);

struct Flag {
  bool Read(const Json& Value, const std::string& Path) const;
  std::string Describe() const { return "true or false"; }
};

struct Text {
  bool NonEmpty = false;
  std::string Read(const Json& Value, const std::string& Path) const;
  std::string Describe() const { return NonEmpty ? "text, not empty" : "text"; }
};

template <typename Enum>
struct Choice {
  std::vector<std::pair<const char*, Enum>> Names;
  Enum Read(const Json& Value, const std::string& Path) const {
    if (Value.is_string()) {
      for (const auto& [Name, E] : Names) {
        if (Value.get<std::string>() == Name) return E;
      }
    }
    Refuse(Path, Value, "not " + Describe());
  }
  std::string Describe() const {
    std::string Out;
    for (size_t i = 0; i < Names.size(); ++i) {
      Out += std::string(i == 0 ? "" : i + 1 == Names.size() ? " or " : ", ") + "\"" + Names[i].first + "\"";
    }
    return Out;
  }
};

// What a key of an object of type Target does with its value.
template <typename Target>
struct Key {
  std::string Name;
  bool Required = false;
  // The key's own row first (path ""), then the rows of the keys under it,
  // their paths relative to this key (".child", "[].child").
  std::vector<KeyDescription> Rows;
  std::function<void(const Json& Value, const std::string& Path, Target& Into)> Read;
};

template <typename Target>
using Hook = std::function<void(const Json& Object, const std::string& Path, Target& Into)>;

// The keys of one kind of object, read in this order whatever the file's
// order, so that a key can depend on one before it (gpio.pads on
// gpio.series). Begin runs before the keys are read, Finish after.
template <typename Target>
struct ObjectRules {
  ObjectRules(std::vector<Key<Target>> KeysInOrder, Hook<Target> BeginHook = nullptr, Hook<Target> FinishHook = nullptr)
      : Keys(std::move(KeysInOrder)), Begin(std::move(BeginHook)), Finish(std::move(FinishHook)) {}
  std::vector<Key<Target>> Keys;
  Hook<Target> Begin;
  Hook<Target> Finish;
};

inline std::string Child(const std::string& Path, const std::string& Name) {
  return Path.empty() ? Name : Path + "." + Name;
}
inline std::string Element(const std::string& Path, size_t Index) {
  return Path + "[" + std::to_string(Index) + "]";
}

template <typename Target>
void ReadObject(const ObjectRules<Target>& Rules, const Json& Object, const std::string& Path, Target& Into) {
  if (!Object.is_object()) Refuse(Path, Object, "not an object");
  for (const auto& [Name, Value] : Object.items()) {
    bool Known = false;
    for (const Key<Target>& K : Rules.Keys) Known |= K.Name == Name;
    if (!Known) {
      std::string Keys;
      for (const Key<Target>& K : Rules.Keys) Keys += (Keys.empty() ? "" : ", ") + K.Name;
      throw BoardFileError(Child(Path, Name), "unknown key (the keys here: " + Keys + ")");
    }
  }
  if (Rules.Begin) Rules.Begin(Object, Path, Into);
  for (const Key<Target>& K : Rules.Keys) {
    const auto It = Object.find(K.Name);
    if (It != Object.end()) {
      K.Read(*It, Child(Path, K.Name), Into);
    } else if (K.Required) {
      RefuseMissing(Child(Path, K.Name));
    }
  }
  if (Rules.Finish) Rules.Finish(Object, Path, Into);
}

// Every row of Rules.
template <typename Target>
std::vector<KeyDescription> Describe(const ObjectRules<Target>& Rules) {
  std::vector<KeyDescription> Rows;
  for (const Key<Target>& K : Rules.Keys) {
    for (const KeyDescription& Row : K.Rows) {
      const bool Own = Row.Path.empty();
      Rows.push_back({K.Name + Row.Path, Row.Values + (Own && K.Required ? ", required" : "")});
    }
  }
  return Rows;
}

// Appends the rows of the keys under a key: Join is "." for an object's
// keys, "[]." for those of a list's elements.
template <typename Inner>
void AppendRows(std::vector<KeyDescription>& Rows, const ObjectRules<Inner>& Rules, const std::string& Join) {
  for (const KeyDescription& Row : Describe(Rules)) Rows.push_back({Join + Row.Path, Row.Values});
}

// A key that stores what Kind reads in the member Part returns.
template <typename Target, typename Kind, typename Accessor>
Key<Target> FieldAt(const char* Name, Kind K, Accessor Part) {
  return {Name, false, {{"", K.Describe()}}, [K, Part](const Json& Value, const std::string& Path, Target& Into) {
            auto& Member = Part(Into);
            Member = static_cast<std::remove_reference_t<decltype(Member)>>(K.Read(Value, Path));
          }};
}
template <typename Target, typename Kind, typename Member>
Key<Target> Field(const char* Name, Kind K, Member Target::*M) {
  return FieldAt<Target>(Name, K, [M](Target& T) -> Member& { return T.*M; });
}

// A key whose value is an object read into what Part returns.
template <typename Target, typename Inner, typename Accessor>
Key<Target> Object(const char* Name, Accessor Part, ObjectRules<Inner> Rules) {
  Key<Target> K{Name, false, {}, nullptr};
  AppendRows(K.Rows, Rules, ".");
  K.Read = [Part, Rules](const Json& Value, const std::string& Path, Target& Into) {
    ReadObject(Rules, Value, Path, Part(Into));
  };
  return K;
}
// An object whose keys fill the same target (board.firmware.* in Board).
template <typename Target>
Key<Target> Object(const char* Name, ObjectRules<Target> Rules) {
  return Object<Target, Target>(Name, [](Target& T) -> Target& { return T; }, std::move(Rules));
}

// A key whose value is a list of objects, each read into a copy of First and
// appended to the vector List returns (emptied first).
template <typename Target, typename Elem, typename Accessor>
Key<Target> List(const char* Name, const char* Values, Accessor Items, ObjectRules<Elem> Rules, Elem First = {}) {
  Key<Target> K{Name, false, {{"", Values}}, nullptr};
  AppendRows(K.Rows, Rules, "[].");
  K.Read = [Items, Rules, First](const Json& Value, const std::string& Path, Target& Into) {
    if (!Value.is_array()) Refuse(Path, Value, "not a list");
    auto& Out = Items(Into);
    Out.clear();
    for (size_t i = 0; i < Value.size(); ++i) {
      Elem E = First;
      ReadObject(Rules, Value[i], Element(Path, i), E);
      Out.push_back(std::move(E));
    }
  };
  return K;
}

// A key whose value is an object from numbers to numbers: { "0x72": "0x00" }.
template <typename Target, typename Map>
Key<Target> NumberMap(const char* Name, const char* What, Integer Keys, Integer Values, Map Target::*M) {
  return {Name, false, {{"", "{ " + std::string(What) + " (" + Keys.Describe() + "): " + Values.Describe() + " }"}},
          [Keys, Values, M](const Json& Value, const std::string& Path, Target& Into) {
            if (!Value.is_object()) Refuse(Path, Value, "not an object");
            for (const auto& [Name, Item] : Value.items()) {
              const uint64_t N = Keys.Read(Json(Name), Child(Path, Name));
              (Into.*M)[static_cast<typename Map::key_type>(N)] =
                  static_cast<typename Map::mapped_type>(Values.Read(Item, Child(Path, Name)));
            }
          }};
}

// Bytes at offsets: { "<offset>": value }, each value written little-endian
// over ByteWidth bytes from its offset, all within Size bytes. Put(offset,
// byte) stores one.
void ReadBytes(const Json& Value, const std::string& Path, uint64_t Size,
               const std::function<void(uint64_t Offset, uint8_t Byte)>& Put);
std::string DescribeBytes(uint64_t Size);

template <typename Target, typename Map>
Key<Target> ByteMap(const char* Name, uint64_t Size, Map Target::*M) {
  return {Name, false, {{"", DescribeBytes(Size)}},
          [Size, M](const Json& Value, const std::string& Path, Target& Into) {
            ReadBytes(Value, Path, Size, [&](uint64_t Offset, uint8_t Byte) {
              (Into.*M)[static_cast<typename Map::key_type>(Offset)] = Byte;
            });
          }};
}

// A key read by a function of its own, with its rows given.
template <typename Target>
Key<Target> Custom(const char* Name, std::vector<KeyDescription> Rows,
                   std::function<void(const Json& Value, const std::string& Path, Target& Into)> Read) {
  return {Name, false, std::move(Rows), std::move(Read)};
}

template <typename Target>
Key<Target> Required(Key<Target> K) {
  K.Required = true;
  return K;
}

}  // namespace sim::board_schema
