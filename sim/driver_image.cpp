/*
 * Gives the simulated driver a loaded image handle whose base and size are those of the real host
 * program or library containing its entry point. Load finds that range by walking the host's
 * loaded objects, fills the protocol and installs it; Unload takes it away again. The handle is
 * non-null only between the two, which is how Unload knows whether there is anything to do.
 */
#include "sim/driver_image.h"

#include <link.h>

#include <algorithm>
#include <cstdint>

extern "C" EFI_STATUS EFIAPI DriverImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

namespace sim {
namespace {

struct HostImage {
  uintptr_t Base = 0;
  uint64_t Size = 0;
};

// The loaded segments of the host object that holds Address, from its
// lowest to the end of its highest.
HostImage HostImageHolding(uintptr_t Address) {
  // The callback has no captures, so it can convert to a C function pointer; the address and the
  // result travel through its void* argument instead.
  struct Search {
    uintptr_t Address;
    HostImage Found;
  } S{Address, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Data) {
        auto* S = static_cast<Search*>(Data);
        uintptr_t Low = UINTPTR_MAX, High = 0;
        for (ElfW(Half) i = 0; i < Info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& Segment = Info->dlpi_phdr[i];
          if (Segment.p_type != PT_LOAD) continue;
          // Segment addresses are relative to the object's load address, hence the sum. Low and
          // High start reversed, so an object without PT_LOAD segments yields an empty range.
          Low = std::min<uintptr_t>(Low, Info->dlpi_addr + Segment.p_vaddr);
          High = std::max<uintptr_t>(High, Info->dlpi_addr + Segment.p_vaddr + Segment.p_memsz);
        }
        // The end is exclusive. Returning 0 goes on to the next object, and the 1 below stops the
        // walk; if nothing matches, base and size stay 0.
        if (S->Address < Low || S->Address >= High) return 0;
        S->Found = {Low, High - Low};
        return 1;
      },
      &S);
  return S.Found;
}

}  // namespace

void DriverImage::Load(ProtocolDatabase& Protocols, EFI_SYSTEM_TABLE* SystemTable) {
  const HostImage Code = HostImageHolding(reinterpret_cast<uintptr_t>(&DriverImageEntry));
  loaded_image_ = {};
  loaded_image_.Revision = EFI_LOADED_IMAGE_PROTOCOL::kRevision;
  loaded_image_.SystemTable = SystemTable;
  loaded_image_.ImageBase = reinterpret_cast<VOID*>(Code.Base);
  loaded_image_.ImageSize = Code.Size;
  // A boot service driver's code and data are boot services memory.
  loaded_image_.ImageCodeType = EfiBootServicesCode;
  loaded_image_.ImageDataType = EfiBootServicesData;
  // A null handle asks for a new one, so a repeated Load does not reuse the old handle.
  handle_ = nullptr;
  IgnoreStatus(Protocols.Install(&handle_, EFI_LOADED_IMAGE_PROTOCOL::Guid, &loaded_image_));
}

void DriverImage::Unload(ProtocolDatabase& Protocols) {
  if (handle_ == nullptr) return;
  // Must be the same interface pointer that Load installed, so the object has to stay at its
  // address while loaded.
  IgnoreStatus(Protocols.Uninstall(handle_, EFI_LOADED_IMAGE_PROTOCOL::Guid, &loaded_image_));
  handle_ = nullptr;
}

}  // namespace sim
