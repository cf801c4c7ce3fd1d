// The notebook's platform components: EC access, panel platform hooks, power
// cycle and the PCD database by token number. Each member records itself in
// the trace as "<Component>.<Member>(args) -> result" and consults fault
// injection under that "<Component>.<Member>" name.
#include <string>

#include "sim/notebook.h"
#include "sim/service_tables.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

// A wrong This pointer is only reported as a violation; the call still goes on and gives its
// normal answer. The members below call this inside their Body, so a call answered by fault
// injection skips the check.
template <typename Protocol>
void CheckThis(Notebook& N, const char* Member, Protocol* This, Protocol* Expected) {
  if (This != Expected) N.GetViolations().Report(std::string(Member) + " called with a wrong This pointer");
}

// Runs Body unless a fault is injected; records "Name(Args) -> result".
// Args() says what the arguments were, only while the trace records.
template <typename T, typename ArgsFn, typename BodyFn>
T Serve(std::string_view Name, ArgsFn Args, BodyFn Body) {
  Notebook& N = CurrentNotebook();
  // The entry is begun before Body runs, and Entry is what CompleteWith later uses to add the
  // result to the right record.
  const size_t Entry = N.GetTrace().BeginWith([&] {
    const std::string Given = Args();
    // A member without arguments is traced by its bare name, with no empty parentheses.
    return Given.empty() ? std::string(Name) : std::string(Name) + "(" + Given + ")";
  });
  T Result = 0;
  if (auto Injected = N.GetFaults().Hit(Name)) {
    // The injected value is cut down to T. For a UINT8 member, an injected 0x1FF comes out as
    // 0xFF, and the trace shows the value after the cast.
    Result = static_cast<T>(*Injected);
  } else {
    Result = Body(N);
  }
  N.GetTrace().CompleteWith(Entry, [&] { return Hex(Result); });
  return Result;
}

// The counterpart of Serve for members that return a status: the result is traced by status name
// instead of as a hex number. An injected status replaces Body altogether, so whatever Body would
// have changed stays as it was.
template <typename ArgsFn, typename BodyFn>
EFI_STATUS ServeStatus(std::string_view Name, ArgsFn Args, BodyFn Body) {
  Notebook& N = CurrentNotebook();
  const size_t Entry = N.GetTrace().BeginCallWith(Name, Args);
  EFI_STATUS Status = EFI_SUCCESS;
  if (auto Injected = N.GetFaults().Hit(Name)) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = Body(N);
  }
  N.GetTrace().CompleteWith(Entry, [&] { return StatusName(Status); });
  return Status;
}

// EC access.

UINT8 EFIAPI EcRead(EC_ACCESS_PROTOCOL* This, UINT8 Register) {
  return Serve<UINT8>("EcAccessProtocol.Read", [&] { return Hex(Register); }, [&](Notebook& N) {
    CheckThis(N, "EcAccessProtocol.Read", This, N.EcProtocol());
    return N.EcRegister(Register);
  });
}

// The register changes only when Body runs; with an injected status it keeps its old value.
EFI_STATUS EFIAPI EcWrite(EC_ACCESS_PROTOCOL* This, UINT8 Register, UINT8 Value) {
  return ServeStatus("EcAccessProtocol.Write", [&] { return Hex(Register) + ", " + Hex(Value); }, [&](Notebook& N) {
    CheckThis(N, "EcAccessProtocol.Write", This, N.EcProtocol());
    N.EcRegisterRef(Register) = Value;
    return EFI_SUCCESS;
  });
}

// Panel platform.

std::string HookBlockArg(Notebook& N, const UINT8* Block) {
  // The range includes Base and excludes Base plus the size of the area. A Block 0x10 bytes past
  // Base is traced as "NVS+" and that offset, while one exactly at the end counts as outside.
  const auto* Base = reinterpret_cast<const UINT8*>(N.NvsArea());
  if (Block >= Base && Block < Base + sizeof(PLATFORM_NVS_AREA)) return "NVS+" + Hex(Block - Base);
  return "outside the NVS area";
}

// The return value comes from the board's PanelHookResult, whatever the arguments are. Neither
// Reserved nor PanelIndex is checked here; both go into the call record and the trace for later
// inspection.
BOOLEAN EFIAPI ApplyPanelHook(PANEL_PLATFORM_PROTOCOL* This, UINT32 Reserved, UINT32 PanelIndex, UINT8* Block) {
  Notebook& N = CurrentNotebook();
  const uint8_t* Nvs = N.NvsRegion().Data();
  // The vector is a copy of the whole NVS region as it stands at the moment of the call, so later
  // writes to the region do not alter the record. It is made before Serve, which means a call that
  // gets an injected result is recorded too.
  N.Display().RecordPanelHookCall({Reserved, PanelIndex, Block, std::vector<uint8_t>(Nvs, Nvs + N.NvsRegion().Size())});
  return Serve<BOOLEAN>(
      "PanelPlatformProtocol.ApplyPanelHook",
      [&] { return Hex(Reserved) + ", " + Hex(PanelIndex) + ", " + HookBlockArg(N, Block); },
      [&](Notebook& N) {
        CheckThis(N, "PanelPlatformProtocol.ApplyPanelHook", This, N.PanelPlatform());
        return N.GetBoard().PanelHookResult;
      });
}

BOOLEAN EFIAPI IsSwitchableGraphics(PANEL_PLATFORM_PROTOCOL* This) {
  return Serve<BOOLEAN>("PanelPlatformProtocol.IsSwitchableGraphics", [] { return std::string(); }, [&](Notebook& N) {
    CheckThis(N, "PanelPlatformProtocol.IsSwitchableGraphics", This, N.PanelPlatform());
    return N.GetBoard().SwitchableGraphics;
  });
}

BOOLEAN EFIAPI GetBootStatusFlag(PANEL_PLATFORM_PROTOCOL* This) {
  return Serve<BOOLEAN>("PanelPlatformProtocol.GetBootStatusFlag", [] { return std::string(); }, [&](Notebook& N) {
    CheckThis(N, "PanelPlatformProtocol.GetBootStatusFlag", This, N.PanelPlatform());
    return N.GetBoard().BootStatusFlag;
  });
}

// Any Switch and On value is accepted and no switch state is stored; apart from a wrong This
// report, the trace entry is what remains of the call.
EFI_STATUS EFIAPI SetSwitchState(PANEL_PLATFORM_PROTOCOL* This, UINT8 Switch, BOOLEAN On) {
  const auto Args = [&] { return Hex(Switch) + ", " + Hex(On); };
  return ServeStatus("PanelPlatformProtocol.SetSwitchState", Args, [&](Notebook& N) {
    CheckThis(N, "PanelPlatformProtocol.SetSwitchState", This, N.PanelPlatform());
    return EFI_SUCCESS;
  });
}

// Each Index gives a function of its own, which is how the report can tell which slot was called
// although no argument identifies it.
template <int Index>
EFI_STATUS EFIAPI UnexpectedPanelMember() {
  CurrentNotebook().GetViolations().Report("unexpected call of PanelPlatformProtocol member " + std::to_string(Index));
  return EFI_UNSUPPORTED;
}

// Power cycle.

UINT64 EFIAPI LookupCycleData(const EFI_GUID* Guid, UINTN* CycleData) {
  // Serve traces a single result, but this member has two, the returned cookie and *CycleData, so
  // it begins and completes its entry itself. It does not consult fault injection.
  Notebook& N = CurrentNotebook();
  const size_t Entry = N.GetTrace().BeginCallWith("PowerCycleProtocol.LookupCycleData", [&] {
    return Guid != nullptr ? GuidName(*Guid) : std::string("NULL");
  });
  // CycleData may be null; the board's value is then not handed out but still appears in the
  // trace.
  if (CycleData != nullptr) *CycleData = N.GetBoard().PowerCycleData;
  const UINT64 Cookie = N.GetBoard().PowerCycleCookie;
  N.GetTrace().Complete(Entry, Hex(Cookie) + ", X " + Hex(N.GetBoard().PowerCycleData));
  return Cookie;
}

// A wrong This is kept as ThisOk in the record and shown in the trace, not reported as a violation
// as CheckThis would do.
void RecordPowerCycleRequest(POWER_CYCLE_PROTOCOL* This, UINTN Request, UINTN CycleData, UINT64 Cookie) {
  Notebook& N = CurrentNotebook();
  const bool ThisOk = This == N.PowerCycle();
  N.GetTrace().Record("PowerCycleProtocol.RequestPowerCycle(" + std::string(ThisOk ? "This" : "wrong This") + ", " +
                      Hex(Request) + ", " + Hex(CycleData) + ", " + Hex(Cookie) + ")");
  N.RecordPowerCycle({ThisOk, Request, CycleData, Cookie});
}

// An injected status is returned with the platform still up.
EFI_STATUS EFIAPI RequestPowerCycle(POWER_CYCLE_PROTOCOL* This, UINTN Request, UINTN CycleData, UINT64 Cookie) {
  // Recording comes first because both the injected status and EndBoot leave this function early;
  // moved further down, the request would be missing from the record.
  RecordPowerCycleRequest(This, Request, CycleData, Cookie);
  Notebook& N = CurrentNotebook();
  if (auto Injected = N.GetFaults().Hit("PowerCycleProtocol.RequestPowerCycle")) return EFI_STATUS{*Injected};
  // With PowerCycleReturns set, the boot goes on and the caller sees EFI_SUCCESS.
  if (!N.GetBoard().PowerCycleReturns) N.EndBoot();
  return EFI_SUCCESS;
}

// PCD database by token number.

template <typename T>
T GetToken(const char* Member, UINTN Token) {
  return Serve<T>(CallName("PcdTokenNumberProtocol.", Member), [&] { return Hex(Token); }, [&](Notebook& N) {
    // An unknown token is reported, but the read still goes on to PcdToken. The result is narrowed
    // to T: a token holding 0x1234 reads as 0x34 through Get8.
    if (N.GetBoard().PcdTokens.count(Token) == 0) {
      N.GetViolations().Report("PCD token " + Hex(Token) + " not in the database");
    }
    return static_cast<T>(N.PcdToken(Token));
  });
}

template <typename T>
EFI_STATUS SetToken(const char* Member, UINTN Token, T Value) {
  Notebook& N = CurrentNotebook();
  // The status alone cannot tell an injected failure from a real one, since EFI_NOT_FOUND may come
  // from either. A changed injection count after ServeStatus shows that the fault, not Body,
  // answered.
  const unsigned Before = N.GetFaults().Injections();
  const auto Args = [&] { return Hex(Token) + ", " + Hex(Value); };
  const EFI_STATUS Status = ServeStatus(CallName("PcdTokenNumberProtocol.", Member), Args, [&](Notebook& N) {
    if (N.GetBoard().PcdTokens.count(Token) == 0) {
      N.GetViolations().Report("PCD token " + Hex(Token) + " not in the database");
      // Returning here keeps a write from adding an unknown token to the database.
      return EFI_NOT_FOUND;
    }
    N.UpdatePcdToken(Token, Value);
    return EFI_SUCCESS;
  });
  // Noted only for writes that fault injection answered; a write refused for an unknown token is
  // covered by the violation above.
  if (N.GetFaults().Injections() != Before) N.NotePcdTokenWriteRefused(Token);
  return Status;
}

UINT8 EFIAPI PcdGet8(UINTN Token) { return GetToken<UINT8>("Get8", Token); }
UINT16 EFIAPI PcdGet16(UINTN Token) { return GetToken<UINT16>("Get16", Token); }
UINT32 EFIAPI PcdGet32(UINTN Token) { return GetToken<UINT32>("Get32", Token); }
UINT64 EFIAPI PcdGet64(UINTN Token) { return GetToken<UINT64>("Get64", Token); }
// The setters let T follow from the type of Value, whereas the getters must name it, as Token is a
// UINTN for every width.
EFI_STATUS EFIAPI PcdSet8(UINTN Token, UINT8 Value) { return SetToken("Set8", Token, Value); }
EFI_STATUS EFIAPI PcdSet16(UINTN Token, UINT16 Value) { return SetToken("Set16", Token, Value); }
EFI_STATUS EFIAPI PcdSet32(UINTN Token, UINT32 Value) { return SetToken("Set32", Token, Value); }
EFI_STATUS EFIAPI PcdSet64(UINTN Token, UINT64 Value) { return SetToken("Set64", Token, Value); }

template <int Index>
EFI_STATUS EFIAPI UnexpectedPcdMember() {
  CurrentNotebook().GetViolations().Report("unexpected call of PcdTokenNumberProtocol member " + std::to_string(Index));
  return EFI_UNSUPPORTED;
}

// Gives the stub's address as void*, the type the unserved slots are assigned from.
template <int Index>
void* UnexpectedPcd() {
  return reinterpret_cast<void*>(&UnexpectedPcdMember<Index>);
}

// The fold expression writes one stub per index, so slot 3 gets UnexpectedPanelMember<3> and a
// call through it reports member 3.
template <int... Indices>
void FillUnexpectedPanelMembers(void** Slots, std::integer_sequence<int, Indices...>) {
  ((Slots[Indices] = reinterpret_cast<void*>(&UnexpectedPanelMember<Indices>)), ...);
}

}  // namespace

void FillEcAccess(EC_ACCESS_PROTOCOL* P) {
  P->Read = EcRead;
  P->Write = EcWrite;
}

void FillPanelPlatform(PANEL_PLATFORM_PROTOCOL* P) {
  // This treats the protocol as an array of pointers and writes slots 0 to 14, so the structure
  // must hold at least 15 of them. It has to run before the assignments below, or it would
  // overwrite the served members with stubs.
  FillUnexpectedPanelMembers(reinterpret_cast<void**>(P), std::make_integer_sequence<int, 15>());
  P->ApplyPanelHook = ApplyPanelHook;
  P->IsSwitchableGraphics = IsSwitchableGraphics;
  P->GetBootStatusFlag = GetBootStatusFlag;
  P->SetSwitchState = SetSwitchState;
}

void FillPowerCycle(POWER_CYCLE_PROTOCOL* P) {
  P->RequestPowerCycle = RequestPowerCycle;
  P->LookupCycleData = LookupCycleData;
}

void FillPcdTokenNumber(PCD_TOKEN_NUMBER_PROTOCOL* P) {
  // The stub numbers follow the order of the members: 0 for SetSku, then 5 after the four getters.
  P->SetSku = UnexpectedPcd<0>();
  P->Get8 = PcdGet8;
  P->Get16 = PcdGet16;
  P->Get32 = PcdGet32;
  P->Get64 = PcdGet64;
  P->GetPtr = UnexpectedPcd<5>();
  P->GetBool = UnexpectedPcd<6>();
  P->GetSize = UnexpectedPcd<7>();
  // All GetEx slots share number 8, so a report does not say which of them was called.
  for (auto& Slot : P->GetEx) Slot = UnexpectedPcd<8>();
  P->Set8 = PcdSet8;
  P->Set16 = PcdSet16;
  P->Set32 = PcdSet32;
  P->Set64 = PcdSet64;
}

}  // namespace sim
