// What the hardware layer has learnt about the machine during this boot.
#pragma once

#include "uefi/base.h"

struct HwState {
  // The PCH series once DetectPchSeries has found it (1 or 2); any other
  // value, the zero of a fresh image included, means not known yet.
  UINT8 PchSeries;

  // The debug image's UART was found absent or stuck (hw/debug_uart.h): no
  // more is sent to it this boot. The release image never sets it.
  BOOLEAN DebugUartSilenced;
};

extern HwState gHw;
