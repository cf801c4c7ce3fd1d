// The integrated GPU's OpRegion: the 8 KiB block, laid out as Intel's IGD
// OpRegion specification defines it, through which the firmware and the
// operating system's graphics driver talk. Only the fields this driver writes
// are named; the rest is kept as the gaps between them.
#pragma once

#include <stddef.h>

#include "uefi/base.h"

constexpr UINTN kBrightnessLevelCount = 20;

#pragma pack(push, 1)
// Mailbox 5: the panel's EDID for a graphics driver that cannot read it from
// the panel itself.
struct IGD_OPREGION_MAILBOX5 {
  UINT32 PHED;      // panel header: 1 when BDDC holds the panel's EDID
  UINT8 BDDC[256];  // the panel's EDID, base block first
  UINT8 Reserved[1024 - 4 - 256];
};

struct IGD_OPREGION {
  UINT8 Header[0x100];  // signature, size, version and the mailbox list

  // Mailbox 1, public ACPI methods.
  UINT8 Mailbox1BeforeTidx[0x1A4 - 0x100];  // DRDY, CSTS, CEVT, the display lists, ASLP
  UINT32 TIDX;                              // toggle list index
  UINT32 CHPD;                              // not written here
  UINT32 CLID;                              // current lid state: 1 open, 0 closed
  UINT32 CDCK;                              // current docking state: 0 undocked
  UINT8 Mailbox1AfterCdck[0x200 - 0x1B4];   // SXSW, EVTS, CNOT, NRDY, the second display lists

  UINT8 Mailbox2[0x100];  // software SCI

  // Mailbox 3, ASLE: backlight and panel fitting.
  UINT8 Mailbox3BeforeBclp[0x310 - 0x300];  // ARDY, ASLC, TCHE, ALSI
  UINT32 BCLP;                              // requested backlight brightness
  UINT32 PFIT;                              // not written here
  UINT32 CBLV;                              // not written here
  UINT16 BCLM[kBrightnessLevelCount];       // brightness level to PWM duty cycle map
  UINT8 Mailbox3AfterBclm[0x400 - 0x344];   // CPFM, EPFM, PLUT, PFMB and the rest

  UINT8 Mailbox4[0x1C00 - 0x400];  // the video BIOS table (VBT)

  IGD_OPREGION_MAILBOX5 Mailbox5;
};
#pragma pack(pop)

static_assert(sizeof(IGD_OPREGION_MAILBOX5) == 0x400);
static_assert(offsetof(IGD_OPREGION, TIDX) == 0x1A4);
static_assert(offsetof(IGD_OPREGION, CLID) == 0x1AC);
static_assert(offsetof(IGD_OPREGION, CDCK) == 0x1B0);
static_assert(offsetof(IGD_OPREGION, Mailbox2) == 0x200);
static_assert(offsetof(IGD_OPREGION, BCLP) == 0x310);
static_assert(offsetof(IGD_OPREGION, BCLM) == 0x31C);
static_assert(offsetof(IGD_OPREGION, Mailbox3AfterBclm) == 0x344);
static_assert(offsetof(IGD_OPREGION, Mailbox4) == 0x400);
static_assert(offsetof(IGD_OPREGION, Mailbox5) == 0x1C00);
static_assert(offsetof(IGD_OPREGION, Mailbox5.PHED) == 0x1C00);
static_assert(offsetof(IGD_OPREGION, Mailbox5.BDDC) == 0x1C04);
static_assert(sizeof(IGD_OPREGION) == 0x2000);

// BCLP: bit 31 marks the request valid, bits 7:0 the brightness (0-255).
constexpr UINT32 kBclpValid = 0x80000000u;
// BCLM entry: bit 15 valid, bits 14:8 the brightness in percent, bits 7:0 the
// PWM duty cycle that gives it.
constexpr UINT16 kBclmValid = 0x8000;
constexpr UINT32 kBclmPercentShift = 8;

// The chip vendor's protocol through which the graphics initialisation
// publishes the OpRegion it set up.
struct IGD_OPREGION_PROTOCOL {
  static constexpr EFI_GUID Guid = {0x9E67AECF, 0x4FBB, 0x4C84, {0x99, 0xA5, 0x10, 0x73, 0x40, 0x07, 0x6D, 0xB4}};
  IGD_OPREGION* OpRegion;
};
static_assert(offsetof(IGD_OPREGION_PROTOCOL, OpRegion) == 0);
