// The code of an image as llvm-objdump decodes it, one instruction a line in
// AT&T syntax: "140001648:  movq  %rdx, 6572(%rip)".
#pragma once

#include <cstdint>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

struct Instruction {
  uint64_t Address;  // virtual address at the preferred load address
  std::string Mnemonic;
  std::string Operands;

  std::string Text() const { return Mnemonic + (Operands.empty() ? "" : " " + Operands); }
};

// Runs the tool through the shell and parses what it prints. Stderr is folded into the same
// stream, so when the tool fails, its own message ends up in the exception text.
inline std::vector<Instruction> Disassemble(const std::string& ObjdumpTool, const std::string& ImagePath) {
  const std::string Command = "'" + ObjdumpTool + "' -d --no-show-raw-insn '" + ImagePath + "' 2>&1";
  FILE* Output = popen(Command.c_str(), "r");
  if (Output == nullptr) throw std::runtime_error("cannot run " + Command);
  std::string Text;
  char Buffer[4096];
  for (size_t Read; (Read = fread(Buffer, 1, sizeof(Buffer), Output)) > 0;) Text.append(Buffer, Read);
  if (pclose(Output) != 0) throw std::runtime_error(Command + " failed:\n" + Text);

  // The groups are address, mnemonic, operands and an optional trailing "#" note, which is
  // dropped. "140001648:  movq  %rdx, 6572(%rip)" gives 0x140001648, "movq" and "%rdx,
  // 6572(%rip)". Lines without a colon straight after leading hex digits, such as section
  // headings, do not match and are skipped.
  static const std::regex InstructionLine(R"(^\s*([0-9a-f]+):\s+(\S+)[ \t]*([^#]*?)\s*(#.*)?$)");
  std::vector<Instruction> Code;
  std::smatch Match;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Start, End - Start);
    if (std::regex_match(Line, Match, InstructionLine)) {
      Code.push_back({std::stoull(Match[1], nullptr, 16), Match[2], Match[3]});
    }
    Start = End + 1;
  }
  // A zero exit status with nothing decoded still counts as failure, so callers never receive an
  // empty list.
  if (Code.empty()) throw std::runtime_error(Command + " decoded no instructions:\n" + Text);
  return Code;
}

}  // namespace pe
