// The device path routines on paths of any framing, well formed or broken
// (FramedDevicePath). Each path lies in another driver's memory that ends
// where an inaccessible page begins, so a read past it faults; a truncated
// path ends there. What the routines say about a path must agree: a valid
// path measures at most its bound and is valid within exactly its size and
// not one byte less; its copy is equal to it; a merge of two valid paths is
// the first with its end made an end-of-instance node, followed by the
// second; two valid paths are equal exactly when their bytes are. Every pool
// buffer is freed again.
#include <cstring>

#include "core/boot_pool.h"
#include "core/module_globals.h"
#include "display/device_path.h"
#include "fuzz/fuzz_boot.h"
#include "fuzz/fuzz_target.h"
#include "sim/device_path_text.h"
#include "sim/driver_state.h"
#include "sim/foreign_memory.h"

namespace fuzz {
namespace {

struct DevicePathInput {
  FramedDevicePath First;
  FramedDevicePath Second;
};

template <typename Stream>
void Layout(Stream& S, DevicePathInput& In) {
  Layout(S, In.First);
  Layout(S, In.Second);
}

const EFI_DEVICE_PATH_PROTOCOL* AsPath(const uint8_t* Bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes);
}

Bytes BytesOf(const EFI_DEVICE_PATH_PROTOCOL* Path, size_t Size) {
  const auto* At = reinterpret_cast<const uint8_t*>(Path);
  return Bytes(At, At + Size);
}

// The size of the path in Memory when it is valid within all of it, else 0;
// for a valid one, checks that it is valid within exactly its size and not
// one byte less.
size_t MeasureValid(const sim::ForeignBytes& Memory) {
  const EFI_DEVICE_PATH_PROTOCOL* Path = AsPath(Memory.Data());
  if (!DevicePathIsValid(Path, Memory.Size())) return 0;
  const size_t Size = DevicePathSize(Path);
  Require(Size >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && Size <= Memory.Size(), "a valid path measures beyond its bound");
  Require(DevicePathIsValid(Path, Size) && !DevicePathIsValid(Path, Size - 1),
          "a valid path is not valid within exactly its own size");
  return Size;
}

void Run(const uint8_t* Data, size_t Size) {
  const DevicePathInput In = ReadInput<DevicePathInput>(Data, Size);
  // The library calls only the boot services' pool allocation, of a notebook
  // that keeps no trace, and one notebook serves every input: an input must
  // leave it as it found it, every pool it allocated freed, which
  // RequireSoundBoot checks at its end; what it freed is then forgotten.
  static const sim::Board Untraced = [] {
    sim::Board B;
    B.TraceCalls = false;
    return B;
  }();
  static sim::Notebook N(&Untraced);
  sim::ResetDriverState();
  gModule.SystemTable = N.SystemTable();
  gModule.BootServices = N.SystemTable()->BootServices;
  gModule.RuntimeServices = N.SystemTable()->RuntimeServices;

  const sim::ForeignBytes First(PathBytes(In.First));
  const sim::ForeignBytes Second(PathBytes(In.Second));
  const size_t FirstSize = MeasureValid(First);
  const size_t SecondSize = MeasureValid(Second);

  if (FirstSize != 0) {
    EFI_DEVICE_PATH_PROTOCOL* Copy = CopyDevicePath(AsPath(First.Data()));
    Require(Copy != nullptr && BytesOf(Copy, FirstSize) == BytesOf(AsPath(First.Data()), FirstSize),
            "the copy of a valid path differs from it");
    Require(DevicePathsEqual(Copy, AsPath(First.Data())), "a path and its copy are not equal");
    FreeBootPool(Copy);
  }
  if (FirstSize != 0 && SecondSize != 0) {
    const Bytes A = BytesOf(AsPath(First.Data()), FirstSize);
    const Bytes B = BytesOf(AsPath(Second.Data()), SecondSize);
    Require(DevicePathsEqual(AsPath(First.Data()), AsPath(Second.Data())) == (A == B),
            "equality of two valid paths is not the equality of their bytes");
    EFI_DEVICE_PATH_PROTOCOL* Merged = AppendPathInstance(AsPath(First.Data()), AsPath(Second.Data()));
    Require(Merged != nullptr && DevicePathSize(Merged) == FirstSize + SecondSize, "the merge has another size");
    Bytes Expected(A.begin(), A.end() - 4);
    Expected.insert(Expected.end(), {0x7F, 0x01, 0x04, 0x00});
    Expected.insert(Expected.end(), B.begin(), B.end());
    Require(BytesOf(Merged, Expected.size()) == Expected, "the merge is not the two paths as instances");
    FreeBootPool(Merged);
  }
  if (SecondSize != 0) {
    EFI_DEVICE_PATH_PROTOCOL* Alone = AppendPathInstance(nullptr, AsPath(Second.Data()));
    Require(Alone != nullptr && BytesOf(Alone, SecondSize) == BytesOf(AsPath(Second.Data()), SecondSize),
            "a path added to none is not its copy");
    FreeBootPool(Alone);
  }
  RequireSoundBoot(N);
  N.GetMemory().ForgetFreedByImage();
}

// The device paths of the test boards: the graphics outputs, the stored
// consoles, and the console paths the driver converts.
std::vector<Bytes> Seeds() {
  std::vector<Bytes> Paths;
  for (const sim::Board& B : TestBoards()) {
    for (const sim::BoardEdidInstance& I : B.Display.EdidInstances) {
      if (I.DevicePath) Paths.push_back(*I.DevicePath);
    }
    for (const sim::BoardVariable& V : B.Variables) {
      if (V.Name == u"ConOut" || V.Name == u"ConErr") Paths.push_back(V.Data);
    }
  }
  for (const char* Text : {"Acpi(PNP0A03,0)/Pci(0x2,0x0)/AcpiAdr(0x80010160)",
                           "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)"}) {
    Paths.push_back(*sim::DevicePathFromText(Text));
  }
  std::vector<DevicePathInput> Inputs;
  for (size_t i = 0; i < Paths.size(); ++i) {
    const Bytes& Next = Paths[(i + 1) % Paths.size()];
    Inputs.push_back({FramedPathOf(Paths[i]), FramedPathOf(Next)});
  }
  return WriteSeeds(Inputs);
}

}  // namespace

const FuzzTarget kDevicePathTarget = {"device_path", Run, Seeds};

}  // namespace fuzz
