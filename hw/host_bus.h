// The host back end of the hardware primitives forwards every access to the
// machine that is attached here: the simulated notebook in the host build.
#pragma once

#include "uefi/base.h"

namespace hw {

class HostBus {
 public:
  virtual UINT32 IoRead(UINT16 Port, UINT8 Width) = 0;
  virtual void IoWrite(UINT16 Port, UINT8 Width, UINT32 Value) = 0;
  virtual UINT32 MmioRead(UINT64 Address, UINT8 Width) = 0;
  virtual void MmioWrite(UINT64 Address, UINT8 Width, UINT32 Value) = 0;
  virtual UINT64 ReadFlags() = 0;
  virtual void SetInterruptFlag(bool Enabled) = 0;
  virtual UINT64 ReadTimeStampCounter() = 0;
  virtual void Pause() = 0;

 protected:
  ~HostBus() = default;
};

// Width is in bytes (1, 2 or 4). Passing nullptr detaches the machine.
void AttachHostBus(HostBus* Bus);

// The extent of the loaded driver image, as the simulated loader reports it
// in the image's EFI_LOADED_IMAGE_PROTOCOL (hw/own_image.h in the debug build).
void AttachHostImage(UINT64 Base, UINT64 Size);

}  // namespace hw
