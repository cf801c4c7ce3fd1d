// A reader for DXE dependency expressions: the postfix program that the DXE
// dispatcher evaluates on a stack of booleans before it starts a driver.
// Parsing checks that every opcode is known, that each PUSH has its GUID,
// that the program ends with END and nowhere before, and that it leaves
// exactly one value on the stack. The scheduling opcodes BEFORE, AFTER and
// SOR are reported as errors: they order drivers instead of naming what a
// driver needs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace depex {

constexpr uint8_t EFI_DEP_BEFORE = 0x00;
constexpr uint8_t EFI_DEP_AFTER = 0x01;
constexpr uint8_t EFI_DEP_PUSH = 0x02;
constexpr uint8_t EFI_DEP_AND = 0x03;
constexpr uint8_t EFI_DEP_OR = 0x04;
constexpr uint8_t EFI_DEP_NOT = 0x05;
constexpr uint8_t EFI_DEP_TRUE = 0x06;
constexpr uint8_t EFI_DEP_FALSE = 0x07;
constexpr uint8_t EFI_DEP_END = 0x08;
constexpr uint8_t EFI_DEP_SOR = 0x09;

constexpr size_t kGuidSize = 16;

using GuidBytes = std::array<uint8_t, kGuidSize>;

struct Instruction {
  uint8_t OpCode;
  GuidBytes Guid{};  // PUSH only
};

class DependencyExpression {
 public:
  static DependencyExpression Read(const std::vector<uint8_t>& Bytes) {
    DependencyExpression Expression;
    size_t Depth = 0;
    size_t Offset = 0;
    for (;;) {
      if (Offset >= Bytes.size()) throw std::runtime_error("no END");
      Instruction Op{Bytes[Offset++]};
      switch (Op.OpCode) {
        case EFI_DEP_PUSH:
          if (Bytes.size() - Offset < kGuidSize) throw std::runtime_error("PUSH without its GUID");
          std::copy(Bytes.begin() + Offset, Bytes.begin() + Offset + kGuidSize, Op.Guid.begin());
          Offset += kGuidSize;
          ++Depth;
          break;
        case EFI_DEP_TRUE:
        case EFI_DEP_FALSE:
          ++Depth;
          break;
        case EFI_DEP_AND:
        case EFI_DEP_OR:
          if (Depth < 2) throw std::runtime_error("AND or OR with fewer than two operands");
          --Depth;
          break;
        case EFI_DEP_NOT:
          if (Depth < 1) throw std::runtime_error("NOT without an operand");
          break;
        case EFI_DEP_END:
          if (Offset != Bytes.size()) throw std::runtime_error("bytes after END");
          if (Depth != 1) throw std::runtime_error("END with " + std::to_string(Depth) + " values on the stack");
          Expression.Program.push_back(Op);
          return Expression;
        case EFI_DEP_BEFORE:
        case EFI_DEP_AFTER:
        case EFI_DEP_SOR:
          throw std::runtime_error("scheduling opcode " + std::to_string(Op.OpCode) + " in a condition on protocols");
        default:
          throw std::runtime_error("unknown opcode " + std::to_string(Op.OpCode));
      }
      Expression.Program.push_back(Op);
    }
  }

  // The dispatcher's verdict when exactly the protocols Installed accepts are
  // in the handle database.
  bool Evaluate(const std::function<bool(const GuidBytes&)>& Installed) const {
    std::vector<bool> Stack;
    auto Pop = [&Stack] {
      const bool Top = Stack.back();
      Stack.pop_back();
      return Top;
    };
    for (const Instruction& Op : Program) {
      switch (Op.OpCode) {
        case EFI_DEP_PUSH:
          Stack.push_back(Installed(Op.Guid));
          break;
        case EFI_DEP_TRUE:
          Stack.push_back(true);
          break;
        case EFI_DEP_FALSE:
          Stack.push_back(false);
          break;
        case EFI_DEP_AND: {
          const bool B = Pop(), A = Pop();
          Stack.push_back(A && B);
          break;
        }
        case EFI_DEP_OR: {
          const bool B = Pop(), A = Pop();
          Stack.push_back(A || B);
          break;
        }
        case EFI_DEP_NOT:
          Stack.push_back(!Pop());
          break;
        case EFI_DEP_END:
          return Pop();
      }
    }
    throw std::logic_error("a read expression always ends with END");
  }

 private:
  std::vector<Instruction> Program;
};

}  // namespace depex
