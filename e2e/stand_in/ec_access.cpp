// The embedded controller as a register file of 256 bytes, loaded from the
// scenario.
#include "core/platform_components.h"
#include "e2e/stand_in/stand_in.h"

namespace {

EC_ACCESS_PROTOCOL gEcAccess;

const char* ThisName(EC_ACCESS_PROTOCOL* This) { return This == &gEcAccess ? "This" : "wrong This"; }

// A UINT8 index reaches 0 to 255, exactly the register file, so no range check is needed. The
// value is whatever the scenario loaded or EcWrite last stored.
UINT8 EFIAPI EcRead(EC_ACCESS_PROTOCOL* This, UINT8 Register) {
  const UINT8 Value = gStandIn.EcRegisters[Register];
  TextLine Entry;
  RecordCall(
      Entry.Text("EcAccessProtocol.Read(").Text(ThisName(This)).Text(", ").Hex(Register).Text(") -> ").Hex(Value));
  return Value;
}

// The store has no effect beyond this one register; a later EcRead of it returns Value.
EFI_STATUS EFIAPI EcWrite(EC_ACCESS_PROTOCOL* This, UINT8 Register, UINT8 Value) {
  gStandIn.EcRegisters[Register] = Value;
  TextLine Entry;
  RecordCall(Entry.Text("EcAccessProtocol.Write(")
                 .Text(ThisName(This))
                 .Text(", ")
                 .Hex(Register)
                 .Text(", ")
                 .Hex(Value)
                 .Text(") -> ")
                 .Status(EFI_SUCCESS));
  return EFI_SUCCESS;
}

}  // namespace

// The members are set before the install, since that can notify a driver which calls them at once.
// The protocol database keeps the pointer, so the interface is static.
EFI_STATUS InstallEcAccess(EFI_HANDLE* Handle) {
  gEcAccess.Read = EcRead;
  gEcAccess.Write = EcWrite;
  return gStandIn.BootServices->InstallProtocolInterface(Handle, &EC_ACCESS_PROTOCOL::Guid, EFI_NATIVE_INTERFACE,
                                                         &gEcAccess);
}
