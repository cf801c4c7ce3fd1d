#include "display/video_bios_edid.h"

#include "core/debug_log.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "display/display_state.h"
#include "display/edid_block.h"
#include "uefi/legacy_bios.h"

namespace {

// VBE/DDC: AX = 4F15h with BL = 01h reads the EDID block numbered in DX into
// the real-mode buffer at ES:DI.
constexpr UINT16 kVbeDdc = 0x4F15;
constexpr UINT16 kDdcReadEdid = 0x0001;
constexpr UINT16 kEdidBlock0 = 0x0000;
// AL = 4Fh: the function is supported; AH = 00h: it succeeded.
constexpr UINT16 kVbeSuccess = 0x004F;

// The panel's DDC channel, in the encoding the video BIOS of each GPU takes
// in CX.
constexpr UINT16 kIntegratedGpuPanelChannel = 0x0800;
constexpr UINT16 kDiscreteGpuPanelChannel = 0x000B;

// The video BIOS that drives the panel: the integrated GPU's when there is
// one, else the discrete GPU's; with neither there is nobody to ask.
bool PanelDdcChannel(UINT8 GraphicsMode, UINT16* Channel) {
  if ((GraphicsMode & kGraphicsModeIntegratedGpu) != 0) {
    *Channel = kIntegratedGpuPanelChannel;
  } else if ((GraphicsMode & kGraphicsModeDiscreteGpu) != 0) {
    *Channel = kDiscreteGpuPanelChannel;
  } else {
    return false;
  }
  return true;
}

}  // namespace

EFI_STATUS ReadEdidThroughVideoBios(UINT8* Destination, EFI_PHYSICAL_ADDRESS Page) {
  EFI_IA32_REGISTER_SET Regs;
  FillBytes(&Regs, 0, sizeof(Regs));
  UINT8* Buffer = reinterpret_cast<UINT8*>(static_cast<UINTN>(Page));
  FillBytes(Buffer, 0, kEdidBlockSize);

  UINT16 Channel;
  const UINT8 GraphicsMode = gModule.PlatformNvsArea->GraphicsMode;
  if (!PanelDdcChannel(GraphicsMode, &Channel)) {
    LogWarning("legacy", "GraphicsMode %Xh names no GPU: no INT 10h EDID read", GraphicsMode);
  } else {
    Regs.X.AX = kVbeDdc;
    Regs.X.BX = kDdcReadEdid;
    Regs.X.CX = Channel;
    Regs.X.DX = kEdidBlock0;
    // The page lies below 1 MiB: a segment of its address bits 19:16 and an
    // offset of bits 15:0 reach it.
    Regs.X.DI = static_cast<UINT16>(Page & 0xFFFF);
    Regs.X.ES = static_cast<UINT16>((Page >> 4) & 0xF000);
    // Int86's result only tells whether the thunk saw a BIOS error; whether
    // a block was read is the VBE status in AX.
    EFI_LEGACY_BIOS_PROTOCOL* LegacyBios = gDisplay.LegacyBiosInterface;
    LegacyBios->Int86(LegacyBios, kVideoBiosInterrupt, &Regs);
    if (Regs.X.AX == kVbeSuccess) {
      CopyBytes(Destination, Buffer, kEdidBlockSize);
      LogInfo("legacy", "INT 10h AX 4F15h BX 0001h CX %04Xh: AX %04Xh, EDID block 0 read into page %llXh", Channel,
              Regs.X.AX, Page);
    } else {
      LogWarning("legacy", "INT 10h AX 4F15h BX 0001h CX %04Xh: AX %04Xh, no EDID read", Channel, Regs.X.AX);
    }
  }
  return gModule.BootServices->FreePages(Page, 1);
}
