// Legacy VGA I/O decoding at ready-to-boot: a VGA-class device decodes the
// legacy VGA I/O ranges whenever its I/O space is enabled, whatever its BARs
// say. Only the device the PCI bus driver gave those ranges may keep doing
// so; two decoders would both answer the same ports.
#pragma once

// Turns off I/O space decoding of every VGA-class PCI function that could
// take the VGA I/O ranges but holds neither VGA I/O attribute. A failure
// skips only the function concerned.
void TurnOffUnclaimedVgaIoDecoding();
