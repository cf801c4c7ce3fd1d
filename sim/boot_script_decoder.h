// Reads an S3 boot script table back into its entries and checks that it is
// well formed: the 13-byte header, entries whose lengths agree with their
// opcode and width, and, once closed, the terminator where the control block
// says the table ends with the header's TotalLength to match. It parses by
// byte offsets, apart from the driver's own structures, so a layout slip in
// those shows up here.
//
//   EXPECT_THAT(sim::DecodeDxeBootScript(N).Entries,
//               ElementsAre(sim::MemWrite(EfiBootScriptWidthUint16, 0xE0010004, 0x0006)));
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

class Notebook;

struct BootScriptEntry {
  uint16_t OpCode = 0;  // 0002h memory write, 0003h memory read-write
  uint32_t Width = 0;   // all 32 bits as stored
  uint32_t Count = 0;   // memory write only
  uint64_t Address = 0;
  uint64_t Value = 0;  // memory write: the element; read-write: Data
  uint64_t Mask = 0;   // read-write: DataMask
};
bool operator==(const BootScriptEntry& A, const BootScriptEntry& B);
inline bool operator!=(const BootScriptEntry& A, const BootScriptEntry& B) { return !(A == B); }

// The entries the append operations are asked for, to compare with.
BootScriptEntry MemWrite(uint32_t Width, uint64_t Address, uint64_t Value);
BootScriptEntry MemReadWrite(uint32_t Width, uint64_t Address, uint64_t Data, uint64_t DataMask);

// "MemWrite Uint16 E0010004h = 6h", "MemReadWrite Uint32 A0000000h |= 8h &= FFFFFFF7h".
std::string Describe(const BootScriptEntry& Entry);
void PrintTo(const BootScriptEntry& Entry, std::ostream* Out);

// The 24-byte control block, field by field.
struct BootScriptControlFields {
  uint64_t ScriptBase = 0;
  uint32_t ScriptLength = 0;
  uint16_t ScriptPages = 0;
  uint8_t SmmCopy = 0;
  uint8_t EndOfBootSaved = 0;
  uint32_t EndOfBootLength = 0;
  uint8_t Locked = 0;
  uint8_t SavedCopyMarker = 0;
  uint8_t Reserved[2] = {};
};
BootScriptControlFields ReadBootScriptControl(uint64_t Address);

struct DecodedBootScript {
  std::vector<BootScriptEntry> Entries;
  uint32_t TotalLength = 0;  // the header's field
  bool Terminated = false;   // a terminator stands at ScriptLength
  std::string Error;         // empty when the table is well formed
};

// Table: the table's first byte; Allocated: the bytes allocated for it;
// ScriptLength: the bytes in use as the control block gives them.
DecodedBootScript DecodeBootScript(const uint8_t* Table, uint64_t Allocated, uint32_t ScriptLength);

// The DXE control block's address, read from PCD entry 30000h of the boot
// script token space; 0 when the entry is 0 or missing.
uint64_t DxeBootScriptControlAddress(Notebook& N);
// The table of the DXE control block; Error says so when there is none.
DecodedBootScript DecodeDxeBootScript(Notebook& N);
// The SMRAM copy's address, PCD token 63 of the database by token number;
// 0 while none is published.
uint64_t SmramBootScriptControlAddress(Notebook& N);
// The table of the control block at Control (0: none).
DecodedBootScript DecodeBootScriptOf(uint64_t Control);

}  // namespace sim
