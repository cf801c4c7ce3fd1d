/*
 * Turns a boot script table in memory into a list of entries and stops at the first malformed
 * thing, keeping the entries decoded before it. A control block address, found through a PCD entry
 * or token, goes to DecodeBootScriptOf, which takes base, pages and length from the block.
 * DecodeBootScript then checks the header, walks the entries through DecodeEntry and last compares
 * the terminator with TotalLength. MemWrite and MemReadWrite build entries in exactly the form the
 * decoder leaves, so the two can be compared with ==.
 */
#include "sim/boot_script_decoder.h"

#include "s3/boot_script_format.h"
#include "sim/notebook.h"
#include "sim/trace.h"

namespace sim {
namespace {

constexpr uint32_t kHeaderLength = 13;
constexpr uint16_t kHeaderOpCode = 0x00AA;
constexpr uint16_t kMemWriteOpCode = 0x0002;
constexpr uint16_t kMemReadWriteOpCode = 0x0003;
constexpr uint16_t kTerminatorOpCode = 0x00FF;
constexpr uint32_t kTerminatorLength = 3;

// Little-endian, one byte at a time, so At needs no alignment: a memory write's address sits at
// offset 11 of its entry. Bytes must not exceed 8, the size of the result.
uint64_t Read(const uint8_t* At, unsigned Bytes) {
  uint64_t Value = 0;
  for (unsigned i = 0; i < Bytes; ++i) Value |= uint64_t(At[i]) << (8 * i);
  return Value;
}

// Only the low two bits choose the size: widths 1 and 5 both give 2 bytes.
unsigned ElementSize(uint32_t Width) { return 1u << (Width & 3); }

std::string WidthName(uint32_t Width) {
  static const char* const kNames[] = {"Uint8", "Uint16", "Uint32", "Uint64"};
  std::string Name = kNames[Width & 3];
  // The stored width is shown when higher bits are set, as in "Uint16 (width 5h)", since
  // ElementSize ignores them.
  if ((Width & ~3u) != 0) Name += " (width " + Hex(Width) + ")";
  return Name;
}

// Decodes the entry at Offset, which ends at or before End; says why not.
std::string DecodeEntry(const uint8_t* Table, uint32_t Offset, uint32_t End, BootScriptEntry* Out) {
  // The caller has made sure that three bytes, opcode and length, lie before End.
  const uint8_t* At = Table + Offset;
  const uint16_t OpCode = static_cast<uint16_t>(Read(At, 2));
  const uint8_t Length = At[2];
  Out->OpCode = OpCode;
  unsigned Expected = 0;
  if (OpCode == kMemWriteOpCode) {
    // The fixed part is 2 + 1 + 4 + 4 + 8 = 19 bytes. Offset is below End, so the subtraction
    // cannot wrap.
    if (End - Offset < 19) return "memory write cut short";
    Out->Width = static_cast<uint32_t>(Read(At + 3, 4));
    Out->Count = static_cast<uint32_t>(Read(At + 7, 4));
    Out->Address = Read(At + 11, 8);
    if (Out->Count != 1) return "memory write of " + Hex(Out->Count) + " elements";
    Expected = 19 + ElementSize(Out->Width);
    // Reads the element only when it lies wholly inside the script; otherwise Value stays 0 and
    // the checks at the end give the reason.
    if (Length == Expected && Length <= End - Offset) Out->Value = Read(At + 19, ElementSize(Out->Width));
  } else if (OpCode == kMemReadWriteOpCode) {
    if (End - Offset < 15) return "memory read-write cut short";
    Out->Width = static_cast<uint32_t>(Read(At + 3, 4));
    Out->Address = Read(At + 7, 8);
    const unsigned Size = ElementSize(Out->Width);
    // Data and DataMask follow the 15 fixed bytes, each one element wide: Uint32 gives 15 + 2 * 4
    // = 23.
    Expected = 15 + 2 * Size;
    if (Length == Expected && Length <= End - Offset) {
      Out->Value = Read(At + 15, Size);
      Out->Mask = Read(At + 15 + Size, Size);
    }
  } else {
    return "unknown opcode " + Hex(OpCode);
  }
  // An accepted length is therefore never 0, which keeps the caller's walk moving forward.
  if (Length != Expected) return "length " + Hex(Length) + " where the width gives " + Hex(Expected);
  if (Length > End - Offset) return "entry runs past the length in use";
  return "";
}

}  // namespace

bool operator==(const BootScriptEntry& A, const BootScriptEntry& B) {
  return A.OpCode == B.OpCode && A.Width == B.Width && A.Count == B.Count && A.Address == B.Address &&
         A.Value == B.Value && A.Mask == B.Mask;
}

// Count 1 and Mask 0 are what DecodeEntry leaves for a memory write it accepts.
BootScriptEntry MemWrite(uint32_t Width, uint64_t Address, uint64_t Value) {
  return {kMemWriteOpCode, Width, 1, Address, Value, 0};
}

BootScriptEntry MemReadWrite(uint32_t Width, uint64_t Address, uint64_t Data, uint64_t DataMask) {
  return {kMemReadWriteOpCode, Width, 0, Address, Data, DataMask};
}

std::string Describe(const BootScriptEntry& E) {
  if (E.OpCode == kMemWriteOpCode) {
    return "MemWrite " + WidthName(E.Width) + " " + Hex(E.Address) + " = " + Hex(E.Value) +
           (E.Count != 1 ? " (count " + Hex(E.Count) + ")" : "");
  }
  if (E.OpCode == kMemReadWriteOpCode) {
    return "MemReadWrite " + WidthName(E.Width) + " " + Hex(E.Address) + " |= " + Hex(E.Value) + " &= " + Hex(E.Mask);
  }
  return "opcode " + Hex(E.OpCode);
}

void PrintTo(const BootScriptEntry& Entry, std::ostream* Out) { *Out << Describe(Entry); }

BootScriptControlFields ReadBootScriptControl(uint64_t Address) {
  // The address is used directly as a pointer to 24 readable bytes; DecodeBootScriptOf rules out 0
  // first.
  const auto* At = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Address));
  BootScriptControlFields F;
  F.ScriptBase = Read(At + 0, 8);
  F.ScriptLength = static_cast<uint32_t>(Read(At + 8, 4));
  F.ScriptPages = static_cast<uint16_t>(Read(At + 12, 2));
  F.SmmCopy = At[14];
  F.EndOfBootSaved = At[15];
  F.EndOfBootLength = static_cast<uint32_t>(Read(At + 16, 4));
  F.Locked = At[20];
  F.SavedCopyMarker = At[21];
  F.Reserved[0] = At[22];
  F.Reserved[1] = At[23];
  return F;
}

DecodedBootScript DecodeBootScript(const uint8_t* Table, uint64_t Allocated, uint32_t ScriptLength) {
  DecodedBootScript Out;
  // The length in use counts the header but not the terminator, so 13 is a script without entries.
  if (ScriptLength < kHeaderLength || ScriptLength > Allocated) {
    Out.Error = "length in use " + Hex(ScriptLength) + " outside the table's " + Hex(Allocated) + " bytes";
    return Out;
  }
  if (Read(Table, 2) != kHeaderOpCode || Table[2] != kHeaderLength) {
    Out.Error = "no table header";
    return Out;
  }
  Out.TotalLength = static_cast<uint32_t>(Read(Table + 5, 4));
  for (uint32_t Offset = kHeaderLength; Offset < ScriptLength;) {
    if (ScriptLength - Offset < 3) {
      Out.Error = "partial entry at " + Hex(Offset);
      return Out;
    }
    BootScriptEntry Entry;
    const std::string Fault = DecodeEntry(Table, Offset, ScriptLength, &Entry);
    if (!Fault.empty()) {
      Out.Error = "entry at " + Hex(Offset) + ": " + Fault;
      return Out;
    }
    Out.Entries.push_back(Entry);
    Offset += Table[Offset + 2];
  }
  if (Out.TotalLength == 0) return Out;  // open: no terminator yet
  // Added in 64 bits so that a length near FFFFFFFFh cannot wrap. One Uint16 write uses 13 + 21 =
  // 34 bytes, so a closed table has TotalLength 37.
  const uint64_t Closed = uint64_t{ScriptLength} + kTerminatorLength;
  if (Out.TotalLength != Closed || Closed > Allocated) {
    Out.Error = "TotalLength " + Hex(Out.TotalLength) + " for " + Hex(ScriptLength) + " bytes in use";
    return Out;
  }
  const uint8_t* End = Table + ScriptLength;
  if (Read(End, 2) != kTerminatorOpCode || End[2] != kTerminatorLength) {
    Out.Error = "no terminator at " + Hex(ScriptLength);
    return Out;
  }
  Out.Terminated = true;
  return Out;
}

uint64_t DxeBootScriptControlAddress(Notebook& N) {
  const PcdTokenSpaces::Entry* Entry =
      N.GetPcdTokenSpaces().Find(kBootScriptPcdTokenSpaceGuid, kBootScriptControlPcdToken);
  return Entry == nullptr ? 0 : Entry->Value;
}

DecodedBootScript DecodeDxeBootScript(Notebook& N) { return DecodeBootScriptOf(DxeBootScriptControlAddress(N)); }

uint64_t SmramBootScriptControlAddress(Notebook& N) { return N.PcdToken(63); }

DecodedBootScript DecodeBootScriptOf(uint64_t Control) {
  if (Control == 0) return {{}, 0, false, "no control block"};
  const BootScriptControlFields F = ReadBootScriptControl(Control);
  if (F.ScriptBase == 0) return {{}, 0, false, "no table"};
  return DecodeBootScript(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(F.ScriptBase)),
                          uint64_t{F.ScriptPages} * 4096, F.ScriptLength);
}

}  // namespace sim
