/*
 * Validates, measures, compares, copies and joins packed device path chains. The public routines
 * rest on MeasureDevicePath, the one walk that checks a node's header before stepping over it. Its
 * result 0 doubles as the answer for an invalid path, so callers test it before they copy or
 * compare bytes. Copies and merged paths are new boot pool buffers; the inputs stay unchanged.
 */
#include "display/device_path.h"

#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/memory.h"

namespace {

// Offset counts bytes, hence the UINT8 cast: arithmetic on the node pointer itself would scale it
// by the header size.
const EFI_DEVICE_PATH_PROTOCOL* NodeAt(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN Offset) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(Path) + Offset);
}

// The size of a valid path, or 0. Offset never passes MaxSize, so each test
// below is free of overflow.
UINTN MeasureDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN MaxSize) {
  if (Path == nullptr) return 0;
  UINTN Offset = 0;
  for (;;) {
    // The header must fit before its length is read. With MaxSize 6 and a first node of 4 bytes, 2
    // bytes remain and the path is refused.
    if (MaxSize - Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      LogWarning("device-path", "refused: no end node within %llXh bytes", MaxSize);
      return 0;
    }
    const EFI_DEVICE_PATH_PROTOCOL* Node = NodeAt(Path, Offset);
    const UINT16 Length = DevicePathNodeLength(Node);
    // A shorter node would stall the walk; a longer one would not fit.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > MaxSize - Offset) {
      LogWarning("device-path", "refused: node at offset %llXh has length %Xh, %llXh bytes left", Offset, Length,
                 MaxSize - Offset);
      return 0;
    }
    if (Node->Type == END_DEVICE_PATH_TYPE) {
      // Every end node is split off as an instance end when the instances
      // are walked, so each must be a bare header.
      if (Length != kEndDevicePathNodeLength) {
        LogWarning("device-path", "refused: end node at offset %llXh has length %Xh, not 4", Offset, Length);
        return 0;
      }
      // An end-of-instance node falls through and is stepped over, so the size covers all
      // instances. Nodes of 12 and 6 bytes plus the end node give 22.
      if (Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return Offset + Length;
    }
    Offset += Length;
  }
}

}  // namespace

BOOLEAN DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL* Path, UINTN MaxSize) {
  return MeasureDevicePath(Path, MaxSize) != 0 ? TRUE : FALSE;
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL* Path) { return MeasureDevicePath(Path, kUnboundedDevicePath); }

BOOLEAN DevicePathsEqual(const EFI_DEVICE_PATH_PROTOCOL* First, const EFI_DEVICE_PATH_PROTOCOL* Second) {
  const UINTN Size = DevicePathSize(First);
  // Equal sizes keep the loop inside both paths. Two invalid or NULL paths count as unequal.
  if (Size == 0 || DevicePathSize(Second) != Size) return FALSE;
  const auto* A = reinterpret_cast<const UINT8*>(First);
  const auto* B = reinterpret_cast<const UINT8*>(Second);
  for (UINTN i = 0; i < Size; ++i) {
    if (A[i] != B[i]) return FALSE;
  }
  return TRUE;
}

EFI_DEVICE_PATH_PROTOCOL* CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  const UINTN Size = DevicePathSize(Path);
  if (Size == 0) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(AllocateBootPoolCopy(Size, Path));
}

EFI_DEVICE_PATH_PROTOCOL* AppendPathInstance(const EFI_DEVICE_PATH_PROTOCOL* Paths,
                                             const EFI_DEVICE_PATH_PROTOCOL* Instance) {
  if (Paths == nullptr) return CopyDevicePath(Instance);
  const UINTN PathsSize = DevicePathSize(Paths);
  const UINTN InstanceSize = DevicePathSize(Instance);
  if (PathsSize == 0 || InstanceSize == 0) return nullptr;

  auto* Merged = static_cast<UINT8*>(AllocateBootPool(PathsSize + InstanceSize));
  if (Merged == nullptr) return nullptr;
  CopyBytes(Merged, Paths, PathsSize);
  // PathsSize includes the closing end node, so that node starts 4 bytes before it. Joining 22 and
  // 30 bytes gives 52: the node at offset 18 becomes an instance end, and Instance follows at 22,
  // its own end node closing the whole path.
  auto* FormerEnd = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Merged + PathsSize - kEndDevicePathNodeLength);
  FormerEnd->SubType = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  CopyBytes(Merged + PathsSize, Instance, InstanceSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Merged);
}
