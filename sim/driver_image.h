// The driver's image as the DXE dispatcher loads it: a handle of its own in
// the protocol database, carrying the EFI_LOADED_IMAGE_PROTOCOL that the
// image loader fills, for as long as the image is loaded.
#pragma once

#include "sim/protocol_database.h"
#include "uefi/loaded_image.h"

namespace sim {

class DriverImage {
 public:
  // Installs the loaded image protocol on a new handle. The image's code is
  // the host program or library that holds DriverImageEntry.
  void Load(ProtocolDatabase& Protocols, EFI_SYSTEM_TABLE* SystemTable);
  // The image is unloaded: its loaded image protocol goes, and with it the
  // handle. Nothing when it is not loaded.
  void Unload(ProtocolDatabase& Protocols);

  EFI_HANDLE Handle() const { return handle_; }
  const EFI_LOADED_IMAGE_PROTOCOL& LoadedImage() const { return loaded_image_; }

 private:
  EFI_HANDLE handle_ = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL loaded_image_{};
};

}  // namespace sim
