// The notebook's PCD database in the firmware's place. OVMF already has both
// PCD interfaces, the token-number one and EFI_PCD_PROTOCOL, over its own
// database, whose token numbers mean other things; LocateProtocol returns
// those first instances, so the stand-in reinstalls each interface on OVMF's
// handle with its own table. The notebook's entries never reach OVMF's
// database: the scenario's tokens of the default token space, and every token
// of a token space the scenario names. All other tokens, and the members not
// served here, go on to OVMF's interfaces unchanged, for the firmware's users.
// On a boot from flash OVMF's own modules call the same members with the same
// local token numbers (55 to 63) for entries of their own while the driver
// runs, so there only the driver's calls are served and traced; the caller is
// told by the address its call returns to.
#include "core/memory.h"
#include "s3/boot_script_format.h"
#include "e2e/firmware/uefi_interfaces.h"
#include "e2e/stand_in/stand_in.h"

namespace {

PCD_TOKEN_NUMBER_INTERFACE gFirmwareByNumber;  // OVMF's members, as found
PCD_TOKEN_NUMBER_INTERFACE gNotebookByNumber;
EFI_PCD_INTERFACE gFirmwareBySpace;
EFI_PCD_INTERFACE gNotebookBySpace;

// Where a token lives: in the notebook's database (Token then names it, or
// is null for a number the notebook's token space does not have) or in the
// firmware's.
struct TokenHome {
  bool Notebook;
  RIG_PCD_TOKEN* Token;
};

TokenHome FindToken(const EFI_GUID& Space, UINTN TokenNumber) {
  RIG_SCENARIO& Scenario = gStandIn.Scenario;
  TokenHome Home = {false, nullptr};
  for (UINT32 Index = 0; Index < Scenario.PcdTokenCount && Index < kRigMaxPcdTokens; ++Index) {
    RIG_PCD_TOKEN& Token = Scenario.PcdTokens[Index];
    if (Token.TokenSpace != Space) continue;
    // A token space other than the default one belongs to the notebook whole.
    if (Space != kDefaultTokenSpace) Home.Notebook = true;
    if (Token.TokenNumber == TokenNumber) return {true, &Token};
  }
  return Home;
}

// "PcdTokenNumberProtocol.Get32(39h" or "EFI_PCD_PROTOCOL.Get64(<space>, 30000h".
TextLine Call(const char* Member, const EFI_GUID* Space, UINTN TokenNumber) {
  TextLine Entry;
  if (Space == nullptr) {
    Entry.Text("PcdTokenNumberProtocol.").Text(Member).Text("(");
  } else {
    Entry.Text("EFI_PCD_PROTOCOL.").Text(Member).Text("(").Guid(*Space).Text(", ");
  }
  return Entry.Hex(TokenNumber);
}

const char* Source(const TokenHome& Home) {
  if (!Home.Notebook) return " from the firmware";
  return Home.Token == nullptr ? " not in the notebook's database" : "";
}

bool FromFirmwareModule(const VOID* Caller) { return gStandIn.FromFlash && !CalledByDriver(Caller); }

// The notebook's boot script control block entry, not set yet, where the
// platform's S3 resume replays the firmware's own table: it names the
// firmware's control block, as a notebook's PCD database would.
bool TakesFirmwareControlBlock(const TokenHome& Home) {
  return gStandIn.Scenario.ControlBlockFromFirmware != 0 && Home.Token != nullptr && Home.Token->Value == 0 &&
         Home.Token->TokenSpace == kBootScriptPcdTokenSpaceGuid &&
         Home.Token->TokenNumber == kBootScriptControlPcdToken;
}

template <typename T, typename Firmware>
T Get(const VOID* Caller, const char* Member, const EFI_GUID* Space, UINTN TokenNumber, Firmware ReadFirmware) {
  if (FromFirmwareModule(Caller)) return ReadFirmware();
  const TokenHome Home = FindToken(Space != nullptr ? *Space : kDefaultTokenSpace, TokenNumber);
  T Value = 0;
  const char* Origin = Source(Home);
  if (!Home.Notebook) {
    Value = ReadFirmware();
  } else if (TakesFirmwareControlBlock(Home)) {
    Home.Token->Value = FindFirmwareControlBlock();
    Value = static_cast<T>(Home.Token->Value);
    Origin = " (the firmware's control block)";
  } else if (Home.Token != nullptr) {
    Value = static_cast<T>(Home.Token->Value);
  }
  TextLine Entry = Call(Member, Space, TokenNumber);
  RecordCall(Entry.Text(") -> ").Hex(Value).Text(Origin));
  return Value;
}

// A notebook token is set only with the width it has in the database.
template <typename T, typename Firmware>
EFI_STATUS Set(const VOID* Caller, const char* Member, const EFI_GUID* Space, UINTN TokenNumber, T Value,
               Firmware WriteFirmware) {
  if (FromFirmwareModule(Caller)) return WriteFirmware();
  const TokenHome Home = FindToken(Space != nullptr ? *Space : kDefaultTokenSpace, TokenNumber);
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (!Home.Notebook) {
    Status = WriteFirmware();
  } else if (Home.Token != nullptr && Home.Token->Width != sizeof(T)) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Home.Token != nullptr) {
    Home.Token->Value = Value;
    Status = EFI_SUCCESS;
  }
  TextLine Entry = Call(Member, Space, TokenNumber);
  RecordCall(Entry.Text(", ").Hex(Value).Text(") -> ").Status(Status).Text(Source(Home)));
  return Status;
}

// The notebook's tokens are integers: a pointer write of one is refused.
template <typename Firmware>
EFI_STATUS SetPointer(const VOID* Caller, const EFI_GUID* Space, UINTN TokenNumber, Firmware WriteFirmware) {
  if (FromFirmwareModule(Caller)) return WriteFirmware();
  const TokenHome Home = FindToken(Space != nullptr ? *Space : kDefaultTokenSpace, TokenNumber);
  const EFI_STATUS Status = Home.Notebook ? EFI_INVALID_PARAMETER : WriteFirmware();
  TextLine Entry = Call("SetPtr", Space, TokenNumber);
  RecordCall(Entry.Text(") -> ").Status(Status).Text(Source(Home)));
  return Status;
}

// Members of the token-number interface.

#define ZORVIK_PCD_BY_NUMBER(Type, Name)                                                       \
  Type EFIAPI Name##ByNumber(UINTN TokenNumber) {                                              \
    return Get<Type>(__builtin_return_address(0), #Name, nullptr, TokenNumber,                 \
                     [&] { return gFirmwareByNumber.Known.Name(TokenNumber); });               \
  }
#define ZORVIK_PCD_SET_BY_NUMBER(Type, Name)                                                   \
  EFI_STATUS EFIAPI Name##ByNumber(UINTN TokenNumber, Type Value) {                            \
    return Set<Type>(__builtin_return_address(0), #Name, nullptr, TokenNumber, Value,          \
                     [&] { return gFirmwareByNumber.Known.Name(TokenNumber, Value); });        \
  }
ZORVIK_PCD_BY_NUMBER(UINT8, Get8)
ZORVIK_PCD_BY_NUMBER(UINT16, Get16)
ZORVIK_PCD_BY_NUMBER(UINT32, Get32)
ZORVIK_PCD_BY_NUMBER(UINT64, Get64)
ZORVIK_PCD_SET_BY_NUMBER(UINT8, Set8)
ZORVIK_PCD_SET_BY_NUMBER(UINT16, Set16)
ZORVIK_PCD_SET_BY_NUMBER(UINT32, Set32)
ZORVIK_PCD_SET_BY_NUMBER(UINT64, Set64)
#undef ZORVIK_PCD_BY_NUMBER
#undef ZORVIK_PCD_SET_BY_NUMBER

EFI_STATUS EFIAPI SetBoolByNumber(UINTN TokenNumber, BOOLEAN Value) {
  return Set<BOOLEAN>(__builtin_return_address(0), "SetBool", nullptr, TokenNumber, Value,
                      [&] { return gFirmwareByNumber.SetBool(TokenNumber, Value); });
}

EFI_STATUS EFIAPI SetPtrByNumber(UINTN TokenNumber, UINTN* SizeOfBuffer, VOID* Buffer) {
  return SetPointer(__builtin_return_address(0), nullptr, TokenNumber,
                    [&] { return gFirmwareByNumber.SetPtr(TokenNumber, SizeOfBuffer, Buffer); });
}

// Members of EFI_PCD_PROTOCOL.

#define ZORVIK_PCD_BY_SPACE(Type, Name)                                                        \
  Type EFIAPI Name##BySpace(const EFI_GUID* Space, UINTN TokenNumber) {                        \
    return Get<Type>(__builtin_return_address(0), #Name, Space, TokenNumber,                   \
                     [&] { return gFirmwareBySpace.Name(Space, TokenNumber); });               \
  }
#define ZORVIK_PCD_SET_BY_SPACE(Type, Name)                                                    \
  EFI_STATUS EFIAPI Name##BySpace(const EFI_GUID* Space, UINTN TokenNumber, Type Value) {      \
    return Set<Type>(__builtin_return_address(0), #Name, Space, TokenNumber, Value,            \
                     [&] { return gFirmwareBySpace.Name(Space, TokenNumber, Value); });        \
  }
ZORVIK_PCD_BY_SPACE(UINT8, Get8)
ZORVIK_PCD_BY_SPACE(UINT16, Get16)
ZORVIK_PCD_BY_SPACE(UINT32, Get32)
ZORVIK_PCD_BY_SPACE(UINT64, Get64)
ZORVIK_PCD_SET_BY_SPACE(UINT8, Set8)
ZORVIK_PCD_SET_BY_SPACE(UINT16, Set16)
ZORVIK_PCD_SET_BY_SPACE(UINT32, Set32)
ZORVIK_PCD_SET_BY_SPACE(UINT64, Set64)
ZORVIK_PCD_SET_BY_SPACE(BOOLEAN, SetBool)
#undef ZORVIK_PCD_BY_SPACE
#undef ZORVIK_PCD_SET_BY_SPACE

EFI_STATUS EFIAPI SetPtrBySpace(const EFI_GUID* Space, UINTN TokenNumber, UINTN* SizeOfBuffer, VOID* Buffer) {
  return SetPointer(__builtin_return_address(0), Space, TokenNumber,
                    [&] { return gFirmwareBySpace.SetPtr(Space, TokenNumber, SizeOfBuffer, Buffer); });
}

// The firmware's instance of Protocol, the one LocateProtocol hands out, and
// the handle that carries it.
EFI_STATUS FindFirmwareInstance(const EFI_GUID& Protocol, VOID** Interface, EFI_HANDLE* Handle) {
  EFI_BOOT_SERVICES* BootServices = gStandIn.BootServices;
  EFI_STATUS Status = BootServices->LocateProtocol(&Protocol, nullptr, Interface);
  if (Status.IsError()) return Status;

  UINTN HandleCount = 0;
  EFI_HANDLE* Handles = nullptr;
  Status = BootServices->LocateHandleBuffer(ByProtocol, &Protocol, nullptr, &HandleCount, &Handles);
  if (Status.IsError()) return Status;
  *Handle = nullptr;
  for (UINTN Index = 0; Index < HandleCount && *Handle == nullptr; ++Index) {
    VOID* Candidate = nullptr;
    if (!BootServices->HandleProtocol(Handles[Index], &Protocol, &Candidate).IsError() && Candidate == *Interface) {
      *Handle = Handles[Index];
    }
  }
  IgnoreStatus(BootServices->FreePool(Handles));
  return *Handle != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ReplaceTokenNumberInterface() {
  VOID* Firmware = nullptr;
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = FindFirmwareInstance(PCD_TOKEN_NUMBER_PROTOCOL::Guid, &Firmware, &Handle);
  if (Status.IsError()) return Status;
  CopyBytes(&gFirmwareByNumber, Firmware, sizeof(gFirmwareByNumber));
  CopyBytes(&gNotebookByNumber, Firmware, sizeof(gNotebookByNumber));
  gNotebookByNumber.Known.Get8 = Get8ByNumber;
  gNotebookByNumber.Known.Get16 = Get16ByNumber;
  gNotebookByNumber.Known.Get32 = Get32ByNumber;
  gNotebookByNumber.Known.Get64 = Get64ByNumber;
  gNotebookByNumber.Known.Set8 = Set8ByNumber;
  gNotebookByNumber.Known.Set16 = Set16ByNumber;
  gNotebookByNumber.Known.Set32 = Set32ByNumber;
  gNotebookByNumber.Known.Set64 = Set64ByNumber;
  gNotebookByNumber.SetPtr = SetPtrByNumber;
  gNotebookByNumber.SetBool = SetBoolByNumber;
  return gStandIn.BootServices->ReinstallProtocolInterface(Handle, &PCD_TOKEN_NUMBER_PROTOCOL::Guid, Firmware,
                                                           &gNotebookByNumber);
}

EFI_STATUS ReplaceTokenSpaceInterface() {
  VOID* Firmware = nullptr;
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = FindFirmwareInstance(EFI_PCD_PROTOCOL::Guid, &Firmware, &Handle);
  if (Status.IsError()) return Status;
  CopyBytes(&gFirmwareBySpace, Firmware, sizeof(gFirmwareBySpace));
  CopyBytes(&gNotebookBySpace, Firmware, sizeof(gNotebookBySpace));
  gNotebookBySpace.Get8 = Get8BySpace;
  gNotebookBySpace.Get16 = Get16BySpace;
  gNotebookBySpace.Get32 = Get32BySpace;
  gNotebookBySpace.Get64 = Get64BySpace;
  gNotebookBySpace.Set8 = Set8BySpace;
  gNotebookBySpace.Set16 = Set16BySpace;
  gNotebookBySpace.Set32 = Set32BySpace;
  gNotebookBySpace.Set64 = Set64BySpace;
  gNotebookBySpace.SetPtr = SetPtrBySpace;
  gNotebookBySpace.SetBool = SetBoolBySpace;
  return gStandIn.BootServices->ReinstallProtocolInterface(Handle, &EFI_PCD_PROTOCOL::Guid, Firmware,
                                                           &gNotebookBySpace);
}

}  // namespace

EFI_STATUS ReplacePcdProtocols() {
  const EFI_STATUS Status = ReplaceTokenNumberInterface();
  if (Status.IsError()) return Status;
  return ReplaceTokenSpaceInterface();
}
