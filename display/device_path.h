// Device path routines over the packed node chains of the UEFI standard.
//
// A path is valid when the walk from its first node reaches an
// end-of-entire-path node (Type 7Fh, SubType FFh) and every node on the way
// is at least a node header long, while every node of Type 7Fh, the
// end-of-instance nodes between the instances of a multi-instance path
// included, is exactly a header long.
#pragma once

#include "uefi/base.h"
#include "uefi/device_path.h"

// A path from firmware carries no size of its own: its walk ends only at its
// end node. A stored value is walked within the size it was read with.
constexpr UINTN kUnboundedDevicePath = ~static_cast<UINTN>(0);

// FALSE for a NULL path, a malformed one, or one whose end node does not lie
// wholly within the first MaxSize bytes; no byte at or past MaxSize is read.
BOOLEAN DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN MaxSize = kUnboundedDevicePath);
// The bytes from the start of the path to the end of its end-of-entire-path
// node; 0 for a NULL or invalid path.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* Path);
// Whether the two paths are valid, equally long and equal byte for byte.
BOOLEAN DevicePathsEqual(const EFI_DEVICE_PATH_PROTOCOL* First, const EFI_DEVICE_PATH_PROTOCOL* Second);
// A pool copy of the path, or NULL when it is invalid or the pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL* CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path);
// A pool copy of Paths with Instance added as its last instance: the end node
// of Paths becomes an end-of-instance node. With Paths NULL, a copy of
// Instance. NULL when either path is invalid or the pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL* AppendPathInstance(const EFI_DEVICE_PATH_PROTOCOL* Paths,
                                             const EFI_DEVICE_PATH_PROTOCOL* Instance);
