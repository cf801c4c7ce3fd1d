// The stack an image's own code uses, worked out from its machine code: the
// frame of every function, followed along each path of its control flow, and
// the call graph between the functions. A function's deepest use is its own
// frame at the deepest point plus, at each direct call, the return address
// and the callee's deepest use. Indirect calls go to the firmware (services
// and protocol members), whose own stack is not counted: such a call counts
// its return address only.
//
// The roots are the entry point and every function whose address the image
// hands out (taken in code or stored in data): the firmware calls those, as
// event notify functions, on a stack of its own choosing.
//
// Anything that would make the figure unsound is an error: an instruction
// that moves RSP by an amount not known from the code, two paths meeting at
// one instruction with different depths, a return with the frame still
// allocated, or recursion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/image/disassembly.h"
#include "tests/image/link_map.h"
#include "tests/image/pe_image.h"

namespace pe {

struct StackUse {
  uint64_t Bytes = 0;             // below the caller's RSP, return address included
  std::vector<std::string> Path;  // the functions down to the deepest point
};

class StackUsage {
 public:
  StackUsage(const PeImage& Image, const LinkMap& Map, const std::vector<Instruction>& Code)
      : Base(Image.OptionalHeader().ImageBase) {
    for (const MapSymbol& Symbol : Map.AllSymbols()) {
      const IMAGE_SECTION_HEADER* Section = Image.SectionContaining(static_cast<uint32_t>(Symbol.Rva));
      if (Section == nullptr || (Section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
      std::string& Name = Functions[Base + Symbol.Rva].Name;
      Name += (Name.empty() ? "" : " = ") + Symbol.Name;  // folded by /opt:icf
    }
    for (size_t i = 0; i < Code.size(); ++i) At[Code[i].Address] = i;
    this->Code = &Code;
    for (auto It = Functions.begin(); It != Functions.end(); ++It) {
      const auto Next = std::next(It);
      It->second.End = Next == Functions.end() ? UINT64_MAX : Next->first;
      Walk(It->first, It->second);
    }
    Roots.insert(Base + Image.OptionalHeader().AddressOfEntryPoint);
    for (size_t i = 0; i + 1 < Code.size(); ++i) {
      const uint64_t Target = RipRelativeTarget(Code[i], Code[i + 1].Address);
      if (Code[i].Mnemonic == "leaq" && Functions.count(Target) != 0) Roots.insert(Target);
    }
    for (const BaseRelocation& Relocation : Image.BaseRelocations()) {
      if (Relocation.Type != IMAGE_REL_BASED_DIR64) continue;
      const auto Stored = Image.ReadAtRva<uint64_t>(Relocation.Rva);
      if (Functions.count(Stored) != 0) Roots.insert(Stored);
    }
  }

  // Virtual addresses at the preferred base.
  const std::set<uint64_t>& RootAddresses() const { return Roots; }
  std::string NameAt(uint64_t Address) const { return Function(Address).Name; }

  StackUse DeepestFrom(uint64_t Address) const {
    std::set<uint64_t> Active;
    StackUse Use = Deepest(Address, Active);
    Use.Bytes += 8;  // the return address the caller pushed
    return Use;
  }

 private:
  struct Call {
    uint64_t Depth;   // of the frame at the call, return address not included
    uint64_t Target;  // 0 for an indirect call
  };
  struct FunctionInfo {
    std::string Name;
    uint64_t End = 0;
    uint64_t MaxDepth = 0;
    std::vector<Call> Calls;
    std::vector<Call> TailCalls;
  };

  static uint64_t Number(const std::string& Text) {
    const bool IsHex = Text.rfind("0x", 0) == 0 || Text.rfind("$0x", 0) == 0;
    const std::string Digits = Text.substr(Text[0] == '$' ? 1 : 0);
    return std::stoull(Digits, nullptr, IsHex ? 16 : 10);
  }

  static std::string Hex(uint64_t Value) {
    char Text[24];
    std::snprintf(Text, sizeof(Text), "%llx", static_cast<unsigned long long>(Value));
    return Text;
  }

  // "0x140001035 <.text+0x35>": a direct branch target.
  static bool DirectTarget(const Instruction& Op, uint64_t* Target) {
    if (Op.Operands.rfind("0x", 0) != 0) return false;
    *Target = std::stoull(Op.Operands, nullptr, 16);
    return true;
  }

  // "8193(%rip), %rax": what a RIP-relative operand addresses, 0 otherwise.
  static uint64_t RipRelativeTarget(const Instruction& Op, uint64_t NextAddress) {
    const size_t Rip = Op.Operands.find("(%rip)");
    if (Rip == std::string::npos) return 0;
    const size_t Start = Op.Operands.rfind(' ', Rip) == std::string::npos ? 0 : Op.Operands.rfind(' ', Rip) + 1;
    const std::string Displacement = Op.Operands.substr(Start, Rip - Start);
    const int64_t Offset = Displacement.empty() ? 0 : std::stoll(Displacement, nullptr, 0);
    return NextAddress + static_cast<uint64_t>(Offset);
  }

  static bool WritesRsp(const Instruction& Op) {
    const std::string& Operands = Op.Operands;
    return Operands.size() >= 4 && Operands.compare(Operands.size() - 4, 4, "%rsp") == 0;
  }

  [[noreturn]] void Fail(const FunctionInfo& F, uint64_t Address, const std::string& Why) const {
    throw std::runtime_error(F.Name + " at " + Hex(Address) + ": " + Why);
  }

  // Follows every path from the function's start with the depth of its frame.
  void Walk(uint64_t Start, FunctionInfo& F) {
    std::map<uint64_t, uint64_t> DepthAt;
    std::vector<std::pair<uint64_t, uint64_t>> Pending = {{Start, 0}};
    auto Enqueue = [&](uint64_t Address, uint64_t Depth) {
      const auto Seen = DepthAt.find(Address);
      if (Seen == DepthAt.end()) {
        Pending.push_back({Address, Depth});
      } else if (Seen->second != Depth) {
        Fail(F, Address, "paths meet with depths " + std::to_string(Seen->second) + " and " + std::to_string(Depth));
      }
    };
    // Jump tables: the targets of an indirect jump within the function are
    // not in the code, so every instruction the walk did not reach is taken
    // as one of them, at the depth of the jump.
    std::set<uint64_t> TableDepths;
    for (;;) {
      while (!Pending.empty()) {
        auto [Address, Depth] = Pending.back();
        Pending.pop_back();
        for (;;) {
          if (DepthAt.count(Address) != 0) {
            Enqueue(Address, Depth);
            break;
          }
          const auto Index = At.find(Address);
          if (Index == At.end() || Address >= F.End) Fail(F, Address, "runs off its code");
          DepthAt[Address] = Depth;
          const Instruction& Op = (*Code)[Index->second];
          const std::string& M = Op.Mnemonic;
          F.MaxDepth = std::max(F.MaxDepth, Depth);
          uint64_t Target = 0;
          bool Ends = false;
          if (M == "pushq" || M == "pushfq") {
            Depth += 8;
          } else if (M == "popq" || M == "popfq") {
            if (Depth < 8) Fail(F, Address, "pops the return address");
            Depth -= 8;
          } else if ((M == "subq" || M == "addq") && WritesRsp(Op) && Op.Operands[0] == '$') {
            const uint64_t Amount = Number(Op.Operands.substr(0, Op.Operands.find(',')));
            if (M == "addq" && Amount > Depth) Fail(F, Address, "releases more than its frame");
            Depth = M == "subq" ? Depth + Amount : Depth - Amount;
          } else if (M == "callq") {
            F.Calls.push_back({Depth, DirectTarget(Op, &Target) ? Target : 0});
          } else if (M == "retq") {
            if (Depth != 0) Fail(F, Address, "returns with " + std::to_string(Depth) + " bytes still allocated");
            Ends = true;
          } else if (M == "int3" || M == "ud2" || M == "hlt") {
            Ends = true;
          } else if (M == "jmp" || M == "jmpq") {
            if (!DirectTarget(Op, &Target)) {
              // Through a register or memory: a tail call into the firmware
              // with the frame released, or a jump table inside the function.
              if (Depth != 0) TableDepths.insert(Depth);
            } else if (Target >= Start && Target < F.End) {
              Enqueue(Target, Depth);
            } else {
              if (Depth != 0) Fail(F, Address, "jumps out with its frame allocated");
              F.TailCalls.push_back({Depth, Target});
            }
            Ends = true;
          } else if (M[0] == 'j') {
            if (!DirectTarget(Op, &Target)) Fail(F, Address, "an indirect conditional jump");
            if (Target >= Start && Target < F.End) {
              Enqueue(Target, Depth);
            } else {
              // A conditional tail call.
              if (Depth != 0) Fail(F, Address, "branches out with its frame allocated");
              F.TailCalls.push_back({Depth, Target});
            }
          } else if (WritesRsp(Op)) {
            Fail(F, Address, "moves RSP by an amount the code does not show: " + Op.Text());
          }
          if (Ends) break;
          const auto Next = std::next(At.find(Address));
          if (Next == At.end()) Fail(F, Address, "runs off the end of the code");
          Address = Next->first;
        }
      }
      if (TableDepths.empty()) return;
      if (TableDepths.size() > 1) Fail(F, Start, "jump tables at different depths");
      for (auto It = At.lower_bound(Start); It != At.end() && It->first < F.End; ++It) {
        const std::string& M = (*Code)[It->second].Mnemonic;
        if (DepthAt.count(It->first) == 0 && M != "int3" && M.rfind("nop", 0) != 0) {
          Pending.push_back({It->first, *TableDepths.begin()});
          break;
        }
      }
      if (Pending.empty()) return;
    }
  }

  const FunctionInfo& Function(uint64_t Address) const {
    const auto It = Functions.find(Address);
    if (It == Functions.end()) throw std::runtime_error("no function starts at " + Hex(Address));
    return It->second;
  }

  StackUse Deepest(uint64_t Address, std::set<uint64_t>& Active) const {
    const FunctionInfo& F = Function(Address);
    if (!Active.insert(Address).second) throw std::runtime_error("recursion through " + F.Name);
    StackUse Best{F.MaxDepth, {F.Name}};
    auto Consider = [&](uint64_t Depth, uint64_t Target) {
      StackUse Below = Target == 0 ? StackUse{0, {"(firmware)"}} : Deepest(Target, Active);
      if (Depth + Below.Bytes > Best.Bytes) {
        Best.Bytes = Depth + Below.Bytes;
        Best.Path = {F.Name};
        Best.Path.insert(Best.Path.end(), Below.Path.begin(), Below.Path.end());
      }
    };
    for (const Call& C : F.Calls) Consider(C.Depth + 8, C.Target);
    for (const Call& C : F.TailCalls) Consider(C.Depth, C.Target);
    Active.erase(Address);
    return Best;
  }

  uint64_t Base;
  const std::vector<Instruction>* Code = nullptr;
  std::map<uint64_t, size_t> At;
  std::map<uint64_t, FunctionInfo> Functions;
  std::set<uint64_t> Roots;
};

}  // namespace pe
