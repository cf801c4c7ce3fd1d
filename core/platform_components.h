// The platform components this driver leans on: the ACPI global NVS area, the
// embedded controller, the panel platform hooks, the power-cycle service and
// the platform's PCD database. Members are reached by position in each
// function table, so the tables below hold every slot up to the last one used.
#pragma once

#include <stddef.h>

#include "uefi/base.h"
#include "uefi/status.h"

// ACPI global NVS area. Only the fields below belong to this driver; the
// padding between them belongs to other components and is never touched.
#pragma pack(push, 1)
struct PLATFORM_NVS_AREA {
  UINT8 OtherComponents0[0x81C];
  UINT32 DgpuDeviceId;  // vendor and device ID dword of the discrete GPU
  UINT8 OtherComponents1[0xD10 - 0x820];
  UINT16 DisplayFeatures;  // bit 4: integrated GPU present
  UINT8 PanelIndex;
  UINT8 DisplayControlByte;
  UINT8 OtherComponents2[0xD92 - 0xD14];
  UINT8 PanelHookFlags;  // bit 0: ApplyPanelHook returned non-zero
  // PanelHookBlock begins here (D93h) and runs through PanelHActive.
  UINT8 OtherComponents3[0xDA9 - 0xD93];
  UINT8 GraphicsMode;
  UINT8 OtherComponents4[0xE26 - 0xDAA];
  UINT16 PanelHActive;
  UINT8 PanelRecord[24];
  UINT8 PanelEdid[128];
};
#pragma pack(pop)

static_assert(offsetof(PLATFORM_NVS_AREA, DgpuDeviceId) == 0x81C);
static_assert(offsetof(PLATFORM_NVS_AREA, DisplayFeatures) == 0xD10);
static_assert(offsetof(PLATFORM_NVS_AREA, PanelIndex) == 0xD12);
static_assert(offsetof(PLATFORM_NVS_AREA, DisplayControlByte) == 0xD13);
static_assert(offsetof(PLATFORM_NVS_AREA, PanelHookFlags) == 0xD92);
static_assert(offsetof(PLATFORM_NVS_AREA, GraphicsMode) == 0xDA9);
static_assert(offsetof(PLATFORM_NVS_AREA, PanelHActive) == 0xE26);
static_assert(offsetof(PLATFORM_NVS_AREA, PanelRecord) == 0xE28);
static_assert(offsetof(PLATFORM_NVS_AREA, PanelEdid) == 0xE40);
static_assert(sizeof(PLATFORM_NVS_AREA) == 0xEC0);

constexpr UINTN kPanelHookBlockOffset = 0xD93;
constexpr UINTN kPanelHookBlockSize = 0x95;
constexpr UINTN kPanelHActiveInHookBlock = 0x93;
static_assert(kPanelHookBlockOffset + kPanelHActiveInHookBlock == offsetof(PLATFORM_NVS_AREA, PanelHActive));
static_assert(kPanelHookBlockOffset + kPanelHookBlockSize == offsetof(PLATFORM_NVS_AREA, PanelRecord));

inline UINT8* PanelHookBlock(PLATFORM_NVS_AREA* Area) { return reinterpret_cast<UINT8*>(Area) + kPanelHookBlockOffset; }

// GraphicsMode bits.
constexpr UINT8 kGraphicsModeIntegratedGpu = 0x01;
constexpr UINT8 kGraphicsModeDiscreteGpu = 0x02;
constexpr UINT8 kGraphicsModeSwitchable = 0x10;
constexpr UINT8 kGraphicsModeIntegratedOnly = 0x01;

constexpr UINT16 kDisplayFeaturesIntegratedGpu = 0x0010;
constexpr UINT8 kDisplayControlAllOutputs = 0x0F;

struct NVS_AREA_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xE6F014AB, 0xCB0E, 0x456E, {0x8A, 0xF7, 0x72, 0x21, 0xED, 0xB7, 0x02, 0xF7}};
  PLATFORM_NVS_AREA* Area;
};

// Embedded controller registers this driver reads or writes.
constexpr UINT8 EcGraphicsControl = 0x31;
constexpr UINT8 EcBattery1Status = 0x38;
constexpr UINT8 EcBattery2Status = 0x39;
constexpr UINT8 EcSystemStatus = 0x46;
constexpr UINT8 EcBattery1Auth = 0xD1;
constexpr UINT8 EcBattery2Auth = 0xD2;

constexpr UINT8 kEcGraphicsControlPegPower = 0x40;  // EcGraphicsControl bit 6
constexpr UINT8 kEcSystemStatusLidOpen = 0x04;      // EcSystemStatus bit 2

struct EC_ACCESS_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x3161DDAB, 0x9600, 0x4301, {0xAA, 0xB2, 0x93, 0x00, 0x63, 0x95, 0x82, 0x4A}};
  UINT8(EFIAPI* Read)(EC_ACCESS_PROTOCOL* This, UINT8 Register);
  EFI_STATUS(EFIAPI* Write)(EC_ACCESS_PROTOCOL* This, UINT8 Register, UINT8 Value);
};
static_assert(offsetof(EC_ACCESS_PROTOCOL, Write) == 8);

struct PANEL_PLATFORM_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x95B54F25, 0x35DF, 0x4EAF, {0xA4, 0xEF, 0x8D, 0x81, 0xC7, 0x57, 0x1B, 0x33}};
  VOID* Member0[6];
  BOOLEAN(EFIAPI* ApplyPanelHook)(PANEL_PLATFORM_PROTOCOL* This, UINT32 Reserved, UINT32 PanelIndex,
                                  UINT8* PanelHookBlock);
  VOID* Member7[3];
  BOOLEAN(EFIAPI* IsSwitchableGraphics)(PANEL_PLATFORM_PROTOCOL* This);
  VOID* Member11;
  BOOLEAN(EFIAPI* GetBootStatusFlag)(PANEL_PLATFORM_PROTOCOL* This);
  VOID* Member13;
  EFI_STATUS(EFIAPI* SetSwitchState)(PANEL_PLATFORM_PROTOCOL* This, UINT8 Switch, BOOLEAN On);
};
static_assert(offsetof(PANEL_PLATFORM_PROTOCOL, ApplyPanelHook) == 6 * 8);
static_assert(offsetof(PANEL_PLATFORM_PROTOCOL, IsSwitchableGraphics) == 10 * 8);
static_assert(offsetof(PANEL_PLATFORM_PROTOCOL, GetBootStatusFlag) == 12 * 8);
static_assert(offsetof(PANEL_PLATFORM_PROTOCOL, SetSwitchState) == 14 * 8);
static_assert(sizeof(PANEL_PLATFORM_PROTOCOL) == 15 * 8);

struct POWER_CYCLE_PROTOCOL {
  static constexpr EFI_GUID Guid = {0xDB63592C, 0xB8CC, 0x44C8, {0x91, 0x8C, 0x51, 0xF5, 0x34, 0x59, 0x8A, 0x5A}};
  // The request code this driver passes for a graphics topology change.
  static constexpr UINTN kTopologyChangeRequest = 5;

  EFI_STATUS(EFIAPI* RequestPowerCycle)(POWER_CYCLE_PROTOCOL* This, UINTN Request, UINTN CycleData, UINT64 Cookie);
  UINT64(EFIAPI* LookupCycleData)(const EFI_GUID* Guid, UINTN* CycleData);
};
static_assert(offsetof(POWER_CYCLE_PROTOCOL, LookupCycleData) == 8);

// The key LookupCycleData is asked for.
constexpr EFI_GUID kPowerCycleDataGuid = {0x9DB31B4C, 0xF5EF, 0x48BB, {0x94, 0x2B, 0x18, 0x1F, 0x7E, 0x3A, 0x3E, 0x40}};

// PCD access by token number, in the platform's default token space.
struct PCD_TOKEN_NUMBER_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
  VOID* SetSku;
  UINT8(EFIAPI* Get8)(UINTN TokenNumber);
  UINT16(EFIAPI* Get16)(UINTN TokenNumber);
  UINT32(EFIAPI* Get32)(UINTN TokenNumber);
  UINT64(EFIAPI* Get64)(UINTN TokenNumber);
  VOID* GetPtr;
  VOID* GetBool;
  VOID* GetSize;
  VOID* GetEx[7];
  EFI_STATUS(EFIAPI* Set8)(UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI* Set16)(UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI* Set32)(UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI* Set64)(UINTN TokenNumber, UINT64 Value);
};
static_assert(offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Get32) == 3 * 8);
static_assert(offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Get64) == 4 * 8);
static_assert(offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set8) == 15 * 8);
static_assert(offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set32) == 17 * 8);
static_assert(offsetof(PCD_TOKEN_NUMBER_PROTOCOL, Set64) == 18 * 8);

// Dynamic PCD tokens of the platform database adjusted from "LBC".
constexpr UINTN kPcdToken55 = 55;
constexpr UINTN kPcdToken56 = 56;
constexpr UINTN kPcdToken57 = 57;
constexpr UINTN kPcdToken58 = 58;
constexpr UINTN kPcdToken61 = 61;
