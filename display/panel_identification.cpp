#include "display/panel_identification.h"

#include "core/debug_log.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "display/builtin_edid_table.h"
#include "display/integrated_gpu.h"
#include "display/opregion_update.h"
#include "display/panel_record_table.h"
#include "hw/cpu.h"
#include "s3/boot_script_table.h"

namespace {

// The first three built-in panels need nothing put back on resume from S3;
// every later one, and every panel outside the table, does.
constexpr UINTN kFirstEntryWithResumeEntries = 3;

constexpr UINT16 kIntegratedGpuResumeCommand = hw::kCommandMemorySpace | hw::kCommandBusMaster;
constexpr UINT8 kPanelHookFlagsApplied = 0x01;

// The built-in entry that stands for this panel, or kBuiltInEdidCount.
UINTN MatchBuiltInEdid(const UINT8* Edid) {
  for (UINTN Entry = 0; Entry < kBuiltInEdidCount; ++Entry) {
    if (EdidPanelIdentitiesEqual(Edid, kBuiltInEdidTable[Entry].Bytes)) {
      LogInfo("panel", "EDID bytes 108-125 match built-in entry %llu: replaced by it", Entry);
      return Entry;
    }
  }
  LogInfo("panel", "unknown panel (product code %02X%02Xh): no built-in entry matches, its own EDID kept",
          Edid[kEdidProductCodeOffset + 1], Edid[kEdidProductCodeOffset]);
  return kBuiltInEdidCount;
}

// On resume the integrated GPU comes back with its memory decoding and bus
// mastering on, its BAR0 as it is now, and the panel's VDD forced on. A BAR0
// whose address bits are 0 has not been assigned yet (the firmware assigns
// BARs when it connects the root bridges): replayed, the entries would
// decode the GPU's registers over low memory and write into the legacy
// video area, so none is recorded. An entry the table has no room for is
// simply missing.
void RecordIntegratedGpuResumeEntries() {
  if (hw::MmioRead16(kIntegratedGpuVendorId) == kPciVendorIdAbsent) {
    LogInfo("panel", "integrated GPU vendor ID reads FFFFh: no resume entries");
    return;
  }
  const UINT32 Bar0 = hw::MmioRead32(kIntegratedGpuBar0) & hw::kBarMemoryBaseMask;
  if (Bar0 == 0) {
    LogWarning("panel", "integrated GPU BAR0 not assigned yet: no resume entries, the next S3 resume will not restore "
                        "the GPU");
    return;
  }
  IgnoreStatus(AppendMemoryWrite(EfiBootScriptWidthUint16, kIntegratedGpuCommand, &kIntegratedGpuResumeCommand));
  IgnoreStatus(AppendMemoryWrite(EfiBootScriptWidthUint32, kIntegratedGpuBar0, &Bar0));
  const UINT32 Set = kPanelPowerControlVddOverride;
  const UINT32 Keep = ~kPanelPowerControlVddOverride;
  AppendMemoryReadWrite(EfiBootScriptWidthUint32, static_cast<UINT64>(Bar0) + kPanelPowerControlOffset, &Set, &Keep);
  // The S3 lines before this one say whether each entry was recorded.
  LogInfo("panel", "resume entries for the integrated GPU handed to the S3 table: command, BAR0 %Xh, panel power VDD "
          "override", Bar0);
}

UINT16 PreferredHorizontalActive(const UINT8* Edid) {
  return static_cast<UINT16>(
      ((Edid[kEdidPreferredHorizontalAddressableHighOffset] & kDetailedTimingHorizontalAddressableHighMask) << 4) +
      Edid[kEdidPreferredHorizontalAddressableLowOffset]);
}

}  // namespace

EFI_STATUS IdentifyPanel(const PANEL_EDID_DESCRIPTOR* Descriptor) {
  const EFI_STATUS Status = OverridePanelEdid(Descriptor);
  if (Status.IsError()) return Status;

  PLATFORM_NVS_AREA* Nvs = gModule.PlatformNvsArea;
  const UINT8 PanelIndex = SelectPanelRecord();
  Nvs->PanelHActive = PreferredHorizontalActive(Nvs->PanelEdid);

  PANEL_PLATFORM_PROTOCOL* Panel = gModule.PanelPlatform;
  const BOOLEAN HookApplied = Panel->ApplyPanelHook(Panel, 0, PanelIndex, PanelHookBlock(Nvs));
  if (HookApplied != 0) Nvs->PanelHookFlags |= kPanelHookFlagsApplied;
  LogInfo("panel", "installed: PanelIndex %Xh, PanelHActive %Xh, ApplyPanelHook %Xh", PanelIndex, Nvs->PanelHActive,
          HookApplied);

  if ((Nvs->GraphicsMode & kGraphicsModeIntegratedGpu) == 0) {
    LogInfo("panel", "no integrated GPU (GraphicsMode %Xh): no OpRegion update", Nvs->GraphicsMode);
    return EFI_SUCCESS;
  }
  return StartOpRegionUpdate();
}

// The EDID is another driver's buffer: only a whole base block is read, and
// nothing is ever written to it. Past the header and the checksum nothing
// is checked; the version and any extension blocks are not looked at.
EFI_STATUS OverridePanelEdid(const PANEL_EDID_DESCRIPTOR* Descriptor) {
  if (Descriptor == nullptr || Descriptor->Edid == nullptr) {
    LogWarning("panel", "EDID refused: no EDID given");
    return EFI_UNSUPPORTED;
  }
  if (Descriptor->SizeOfEdid < kEdidBlockSize) {
    LogWarning("panel", "EDID refused: %Xh bytes, shorter than the %llXh of a base block", Descriptor->SizeOfEdid,
               kEdidBlockSize);
    return EFI_UNSUPPORTED;
  }
  const UINT8* Edid = Descriptor->Edid;
  if (!HasEdidHeader(Edid)) {
    LogWarning("panel", "EDID refused: bytes 0-7 are not the EDID header");
    return EFI_UNSUPPORTED;
  }
  const UINT8 Sum = EdidBlockSum(Edid);
  if (Sum != 0) {
    LogWarning("panel", "EDID refused: bytes 0-127 sum to %Xh, not 0 (checksum byte 127 is %Xh)", Sum,
               Edid[kEdidChecksumOffset]);
    return EFI_UNSUPPORTED;
  }

  const UINTN Entry = MatchBuiltInEdid(Edid);
  if (Entry >= kFirstEntryWithResumeEntries) RecordIntegratedGpuResumeEntries();
  const UINT8* Source = Entry < kBuiltInEdidCount ? kBuiltInEdidTable[Entry].Bytes : Edid;
  CopyBytes(gModule.PlatformNvsArea->PanelEdid, Source, kEdidBlockSize);
  return EFI_SUCCESS;
}

// A class code without a record of its own, 0 included, gets record 0.
UINT8 SelectPanelRecord() {
  PLATFORM_NVS_AREA* Nvs = gModule.PlatformNvsArea;
  const UINT8 PanelClassCode = Nvs->PanelEdid[kEdidPanelClassCodeOffset];
  UINT8 Index = 0;
  bool Matched = false;
  for (UINT8 Record = 0; kPanelRecordTable[Record].Key != 0; ++Record) {
    if (kPanelRecordTable[Record].Key == PanelClassCode) {
      Index = Record;
      Matched = true;
      break;
    }
  }
  LogInfo("panel", "class code (byte 101) %Xh: %s record %u", PanelClassCode, Matched ? "its" : "no record of its own,",
          Index);
  CopyBytes(Nvs->PanelRecord, &kPanelRecordTable[Index], sizeof(PANEL_RECORD));
  Nvs->PanelIndex = Index;
  return Index;
}
