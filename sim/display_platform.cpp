/*
 * Holds the graphics state of a running simulation, built once from the Board, and reports what
 * was written where it should not be. The constructor copies EDIDs, paths and OpRegion bytes into
 * memory of its own and records their initial state. Check later compares against that record, so
 * it can run at any point after construction.
 */
#include "sim/display_platform.h"

#include <string>

#include "sim/board.h"

namespace sim {
namespace {

// The OpRegion fields the driver owns, by their offsets in Intel's IGD
// OpRegion layout: TIDX, CLID and CDCK in mailbox 1, BCLP and the twenty
// BCLM entries in mailbox 3, and the whole of mailbox 5.
void AllowDriverOpRegionFields(GuardedRegion& OpRegion) {
  OpRegion.AllowWrites(0x1A4, 4);   // TIDX
  OpRegion.AllowWrites(0x1AC, 4);   // CLID
  OpRegion.AllowWrites(0x1B0, 4);   // CDCK
  OpRegion.AllowWrites(0x310, 4);   // BCLP
  // Twenty entries of two bytes each, so the writable range ends just before 0x344.
  OpRegion.AllowWrites(0x31C, 40);  // BCLM
  // Mailbox 5 reaches to the end of the region: 0x1C00 + 0x400 = 0x2000.
  OpRegion.AllowWrites(0x1C00, 0x400);
}

}  // namespace

DisplayPlatform::DisplayPlatform(const Board& B)
    : opregion_("IGD OpRegion", kOpRegionSize, 0x4F505247), bios_(B.LegacyBios) {
  for (const BoardEdidInstance& Board : B.Display.EdidInstances) {
    // Each instance is allocated separately so that its Interface keeps its address while the
    // vector grows; NoteInterfaceHandedOut identifies instances by that address.
    auto I = std::make_unique<EdidInstance>();
    if (Board.DevicePath) I->DevicePath = std::make_unique<ForeignBytes>(*Board.DevicePath);
    if (Board.Edid) I->Edid = std::make_unique<ForeignBytes>(*Board.Edid);
    I->Interface.Edid = I->Edid != nullptr ? I->Edid->Data() : nullptr;
    // A size given by the board wins even with a NULL Edid; without one, a missing EDID gives 0.
    I->Interface.SizeOfEdid =
        Board.SizeOfEdid ? *Board.SizeOfEdid : static_cast<uint32_t>(Board.Edid ? Board.Edid->size() : 0);
    I->Published = I->Interface;
    instances_.push_back(std::move(I));
  }
  for (const auto& [Offset, Value] : B.Display.IgdOpRegion.Bytes) {
    if (Offset < kOpRegionSize) opregion_.Data()[Offset] = Value;
  }
  AllowDriverOpRegionFields(opregion_);
  // Taken after the board's bytes are in place, so that they belong to the initial state.
  opregion_.Snapshot();
  opregion_protocol_.OpRegion = B.Display.IgdOpRegion.NullPointer ? nullptr : OpRegion();
}

// Other protocols and unknown interface pointers leave the last taken instance as it was.
void DisplayPlatform::NoteInterfaceHandedOut(const EFI_GUID& Protocol, const void* Interface) {
  if (Protocol != EFI_EDID_DISCOVERED_PROTOCOL::Guid) return;
  for (size_t Index = 0; Index < instances_.size(); ++Index) {
    if (&instances_[Index]->Interface == Interface) taken_ = Index;
  }
}

void DisplayPlatform::Check(Violations& Out) const {
  opregion_.Check(Out);
  for (size_t Index = 0; Index < instances_.size(); ++Index) {
    const EdidInstance& I = *instances_[Index];
    if (I.Edid != nullptr && !I.Edid->Unchanged()) {
      Out.Report("EDID of EDID Discovered instance " + std::to_string(Index) + " written");
    }
    // Compares only the size and the pointer; changes to the bytes behind the pointer are caught
    // by the Unchanged() test above.
    if (I.Interface.SizeOfEdid != I.Published.SizeOfEdid || I.Interface.Edid != I.Published.Edid) {
      Out.Report("EDID Discovered interface of instance " + std::to_string(Index) + " written");
    }
    if (I.DevicePath != nullptr && !I.DevicePath->Unchanged()) {
      Out.Report("device path of EDID Discovered instance " + std::to_string(Index) + " written");
    }
  }
}

}  // namespace sim
