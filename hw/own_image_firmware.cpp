// Firmware back end of hw/own_image.h: the image's own PE/COFF headers. The
// loader maps them at the image base, which the linker names __ImageBase.
#include <stddef.h>

#include "hw/own_image.h"

namespace {

#pragma pack(push, 1)
// The fields of the MS-DOS stub header and of the PE32+ headers read here.
struct IMAGE_DOS_HEADER_START {
  UINT16 e_magic;
  UINT8 Unused[0x3A];
  UINT32 e_lfanew;  // offset of the PE signature
};

struct IMAGE_NT_HEADERS64_START {
  UINT32 Signature;            // "PE\0\0"
  UINT8 FileHeader[20];        // IMAGE_FILE_HEADER
  UINT16 OptionalMagic;        // 20Bh: PE32+
  UINT8 OptionalFields[54];
  UINT32 SizeOfImage;          // the image's extent in memory, section alignment included
};
#pragma pack(pop)
static_assert(offsetof(IMAGE_DOS_HEADER_START, e_lfanew) == 0x3C);
static_assert(offsetof(IMAGE_NT_HEADERS64_START, OptionalMagic) == 24);
static_assert(offsetof(IMAGE_NT_HEADERS64_START, SizeOfImage) == 24 + 56);

}  // namespace

extern "C" const IMAGE_DOS_HEADER_START __ImageBase;

namespace hw {

ImageExtent OwnImageExtent() {
  const auto* Base = reinterpret_cast<const UINT8*>(&__ImageBase);
  const auto* Headers = reinterpret_cast<const IMAGE_NT_HEADERS64_START*>(Base + __ImageBase.e_lfanew);
  return {reinterpret_cast<UINTN>(Base), Headers->SizeOfImage};
}

}  // namespace hw
