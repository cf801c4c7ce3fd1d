/*
 * Publishes a PCI I/O protocol for each board function marked as having one and serves the
 * configuration accesses and attribute queries made through it. Install builds the devices and
 * their member tables once. The members get no context but the This pointer, so they all go
 * through Serve, which finds the device, records the call, applies an injected status or runs the
 * member's body, and completes the trace entry. A device holds only its location, name, handle and
 * attributes; configuration bytes live in the machine's PCI function, looked up by location on
 * each access.
 */
#include "sim/pci_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/notebook.h"
#include "sim/uefi_text.h"

namespace sim {
namespace {

constexpr uint32_t kConventionalConfigSize = 256;

// The table is indexed by the enum value, so its order must follow the enum. The bound test keeps
// a value past the end from reading beyond it.
const char* WidthName(EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  static const char* const kNames[] = {
      "EfiPciIoWidthUint8",      "EfiPciIoWidthUint16",     "EfiPciIoWidthUint32",     "EfiPciIoWidthUint64",
      "EfiPciIoWidthFifoUint8",  "EfiPciIoWidthFifoUint16", "EfiPciIoWidthFifoUint32", "EfiPciIoWidthFifoUint64",
      "EfiPciIoWidthFillUint8",  "EfiPciIoWidthFillUint16", "EfiPciIoWidthFillUint32", "EfiPciIoWidthFillUint64"};
  return Width < EfiPciIoWidthMaximum ? kNames[Width] : "InvalidWidth";
}

const char* OperationName(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation) {
  static const char* const kNames[] = {"EfiPciIoAttributeOperationGet", "EfiPciIoAttributeOperationSet",
                                       "EfiPciIoAttributeOperationEnable", "EfiPciIoAttributeOperationDisable",
                                       "EfiPciIoAttributeOperationSupported"};
  return Operation < EfiPciIoAttributeOperationMaximum ? kNames[Operation] : "InvalidOperation";
}

// Records "PciIo(b:d.f).Member(Args) -> status detail"; a wrong This is
// reported and refused.
template <typename ArgsFn, typename BodyFn, typename DetailFn>
EFI_STATUS Serve(EFI_PCI_IO_PROTOCOL* This, const char* Member, ArgsFn Args, BodyFn Body, DetailFn Detail) {
  Notebook& N = CurrentNotebook();
  // Find only compares addresses, so a wrong This is never dereferenced.
  PciIoDevice* Device = N.GetPciIo().Find(This);
  const CallName Name(Device != nullptr ? std::string_view(Device->Name) : "PciIo(?)", ".", Member);
  const size_t Entry = N.GetTrace().BeginCallWith(Name, Args);
  EFI_STATUS Status;
  // Tested before fault injection: a call with a wrong This has no device name to match a fault
  // against and does not reach Hit.
  if (Device == nullptr) {
    N.GetViolations().Report(std::string(std::string_view(Name)) + " called with a wrong This pointer");
    Status = EFI_INVALID_PARAMETER;
  } else if (auto Injected = N.GetFaults().Hit(Name)) {
    Status = EFI_STATUS{*Injected};
  } else {
    Status = Body(N, *Device);
  }
  // Detail is passed as a function and not as text, because it reads the caller's buffer or
  // result, which holds the answer only after a successful body.
  N.GetTrace().CompleteWith(Entry, [&] { return StatusWithDetail(Status, Status == EFI_SUCCESS, Detail); });
  return Status;
}

// Hands Status back unchanged so that a check can report and return in one statement.
EFI_STATUS Refuse(Notebook& N, const PciIoDevice& Device, const std::string& Why, EFI_STATUS Status) {
  N.GetViolations().Report(Device.Name + ": " + Why);
  return Status;
}

// The configuration bytes an access covers, or an error after reporting why
// the access is refused.
EFI_STATUS CheckConfigAccess(Notebook& N, const PciIoDevice& Device, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                             UINTN Count, const VOID* Buffer, uint32_t* Bytes) {
  // The first three widths are the plain 8, 16 and 32-bit ones; this turns away the 64-bit width
  // and the FIFO and fill forms that follow them in the enum.
  if (Width > EfiPciIoWidthUint32) {
    return Refuse(N, Device, "configuration access of width " + Hex(Width), EFI_INVALID_PARAMETER);
  }
  if (Buffer == nullptr) return Refuse(N, Device, "configuration access with a NULL buffer", EFI_INVALID_PARAMETER);
  // The enum value is the power of two: 0, 1 and 2 give 1, 2 and 4 bytes.
  const uint32_t Size = 1u << Width;
  // Offset is tested against the limit before the subtraction, which would otherwise wrap.
  // Dividing the room left, instead of multiplying Count, keeps a huge Count from overflowing. At
  // F0h with 4-byte elements, 16 / 4 = 4 elements fit and a fifth is refused.
  if (Offset % Size != 0 || Count == 0 || Offset >= kConventionalConfigSize ||
      Count > (kConventionalConfigSize - Offset) / Size) {
    return Refuse(N, Device, "configuration access at " + Hex(Offset) + " of " + Hex(Count) + " x " + Hex(Size),
                  EFI_UNSUPPORTED);
  }
  *Bytes = static_cast<uint32_t>(Count) * Size;
  // Bytes is set only on this path and is at most 256, so narrowing Count lost nothing.
  return EFI_SUCCESS;
}

// Gives the text of a one-element access and an empty string for anything else. It repeats the
// width and NULL checks because PciWrite calls it before CheckConfigAccess has run.
std::string SingleValue(UINTN Count, EFI_PCI_IO_PROTOCOL_WIDTH Width, const VOID* Buffer) {
  if (Count != 1 || Width > EfiPciIoWidthUint32 || Buffer == nullptr) return "";
  uint32_t Value = 0;
  // Copies only the element's bytes into a zeroed value, so a narrow element reads as its own
  // number and the buffer needs no alignment.
  std::memcpy(&Value, Buffer, 1u << Width);
  return Hex(Value);
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                          VOID* Buffer) {
  return Serve(
      This, "Pci.Read", [&] { return std::string(WidthName(Width)) + ", " + Hex(Offset) + ", " + Hex(Count); },
      [&](Notebook& N, PciIoDevice& Device) {
        uint32_t Bytes = 0;
        const EFI_STATUS Status = CheckConfigAccess(N, Device, Width, Offset, Count, Buffer, &Bytes);
        if (Status.IsError()) return Status;
        const PciFunction* Function = N.GetMachine().AnsweringPciFunction(Device.Location);
        // A function that does not answer is no error: the read succeeds and every byte is FFh.
        if (Function == nullptr) {
          std::memset(Buffer, 0xFF, Bytes);
        } else {
          std::memcpy(Buffer, &Function->Config[Offset], Bytes);
        }
        return EFI_SUCCESS;
      },
      [&] { return SingleValue(Count, Width, Buffer); });
}

EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                           VOID* Buffer) {
  // The value as the caller handed it over, before the write could change the buffer.
  const std::string Value = SingleValue(Count, Width, Buffer);
  return Serve(
      This, "Pci.Write",
      [&] {
        return std::string(WidthName(Width)) + ", " + Hex(Offset) + ", " + Hex(Count) +
               (Value.empty() ? "" : ", " + Value);
      },
      [&](Notebook& N, PciIoDevice& Device) {
        uint32_t Bytes = 0;
        const EFI_STATUS Status = CheckConfigAccess(N, Device, Width, Offset, Count, Buffer, &Bytes);
        if (Status.IsError()) return Status;
        PciFunction* Function = N.GetMachine().AnsweringPciFunction(Device.Location);
        const auto* Data = static_cast<const uint8_t*>(Buffer);
        // The bytes go through Function->Write one at a time, so a 4-byte write at 4h becomes
        // writes at 4h, 5h, 6h and 7h. When no function answers, the loop does not run and the
        // call still returns success.
        for (uint32_t i = 0; Function != nullptr && i < Bytes; ++i) {
          Function->Write(static_cast<uint16_t>(Offset + i), 1, Data[i]);
        }
        return EFI_SUCCESS;
      },
      [] { return std::string(); });
}

EFI_STATUS EFIAPI Attributes(EFI_PCI_IO_PROTOCOL* This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation,
                             UINT64 Attributes, UINT64* Result) {
  return Serve(
      This, "Attributes", [&] { return std::string(OperationName(Operation)) + ", " + Hex(Attributes); },
      [&](Notebook& N, PciIoDevice& Device) {
        // This comes before the NULL check because only Get and Supported use Result; a Set with a
        // NULL result is reported as a change of attributes.
        if (Operation != EfiPciIoAttributeOperationGet && Operation != EfiPciIoAttributeOperationSupported) {
          return Refuse(N, Device, std::string("attributes changed with ") + OperationName(Operation), EFI_UNSUPPORTED);
        }
        if (Result == nullptr) return Refuse(N, Device, "attributes asked with a NULL result", EFI_INVALID_PARAMETER);
        *Result = Operation == EfiPciIoAttributeOperationGet ? Device.Current : Device.Supported;
        return EFI_SUCCESS;
      },
      [&] {
        // Result is read only for the two operations that fill it, as a caller may pass NULL with
        // the others.
        return Operation == EfiPciIoAttributeOperationGet || Operation == EfiPciIoAttributeOperationSupported
                   ? Hex(*Result)
                   : std::string();
      });
}

template <int Index>
EFI_STATUS EFIAPI UnexpectedMember() {
  // Names the slot by its byte offset in the protocol structure, 8 bytes per pointer: index 2 is
  // reported as offset 16.
  CurrentNotebook().GetViolations().Report("unexpected call of EFI_PCI_IO_PROTOCOL member at offset " +
                                           std::to_string(8 * Index));
  return EFI_UNSUPPORTED;
}

template <int... Indices>
void FillUnexpected(void** Slots, std::integer_sequence<int, Indices...>) {
  ((Slots[Indices] = reinterpret_cast<void*>(&UnexpectedMember<Indices>)), ...);
}

}  // namespace

std::string LocationText(const PciLocation& L) {
  return std::to_string(L.Bus) + ":" + std::to_string(L.Device) + "." + std::to_string(L.Function);
}

void PciIoDevices::Install(const Board& B, ProtocolDatabase& Protocols) {
  // Sorting pointers gives the installation order without copying the functions or reordering the
  // board's own list.
  std::vector<const BoardPciFunction*> Functions;
  Functions.reserve(B.Pci.size());
  for (const BoardPciFunction& F : B.Pci) {
    if (F.HasPciIo) Functions.push_back(&F);
  }
  std::sort(Functions.begin(), Functions.end(),
            [](const BoardPciFunction* A, const BoardPciFunction* Z) { return A->Location < Z->Location; });
  // A second run would append past the reserved room and could move devices whose protocol
  // addresses are already installed.
  if (!devices_.empty()) std::abort();  // the bus driver starts once
  // Room for all devices up front keeps emplace_back from reallocating, so the addresses of
  // Protocol and Handle given to Install below stay valid.
  devices_.reserve(Functions.size());
  for (const BoardPciFunction* F : Functions) {
    PciIoDevice& Device = devices_.emplace_back();
    // Every slot up to RomSize is a member function.
    FillUnexpected(reinterpret_cast<void**>(&Device.Protocol), std::make_integer_sequence<int, 18>());
    // The served members replace their placeholders, so this must follow FillUnexpected.
    Device.Protocol.Pci.Read = PciRead;
    Device.Protocol.Pci.Write = PciWrite;
    Device.Protocol.Attributes = sim::Attributes;
    Device.Protocol.RomSize = 0;
    Device.Protocol.RomImage = nullptr;
    Device.Location = F->Location;
    Device.Supported = F->PciIoSupported;
    Device.Current = F->PciIoCurrent;
    Device.Name = "PciIo(" + LocationText(F->Location) + ")";
    // Comes last because the protocol can be called as soon as it is installed, and by then Serve
    // needs the name, the configuration accesses the location and Attributes the two masks.
    IgnoreStatus(Protocols.Install(&Device.Handle, EFI_PCI_IO_PROTOCOL::Guid, &Device.Protocol));
  }
}

// The address of the embedded protocol identifies the device. A null or foreign pointer matches
// none and gives nullptr, which Serve reports as a wrong This.
PciIoDevice* PciIoDevices::Find(const EFI_PCI_IO_PROTOCOL* Protocol) {
  for (PciIoDevice& D : devices_) {
    if (&D.Protocol == Protocol) return &D;
  }
  return nullptr;
}

// Gives nullptr also for a function that is on the board but was installed without PCI I/O.
PciIoDevice* PciIoDevices::Find(const PciLocation& Location) {
  for (PciIoDevice& D : devices_) {
    if (D.Location.Packed() == Location.Packed()) return &D;
  }
  return nullptr;
}

}  // namespace sim
