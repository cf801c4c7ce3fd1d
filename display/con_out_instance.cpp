#include "display/con_out_instance.h"

#include "core/boot_pool.h"
#include "core/debug_log.h"
#include "core/debug_text.h"
#include "core/memory.h"
#include "core/module_globals.h"
#include "display/device_path.h"
#include "uefi/guids.h"

namespace {

constexpr const CHAR16 kConOutName[] = u"ConOut";
// For a "ConOut" that does not exist yet.
constexpr UINT32 kDefaultConOutAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct STORED_CON_OUT {
  EFI_DEVICE_PATH_PROTOCOL* Paths;  // pool buffer; NULL when there is nothing to merge with
  UINT32 Attributes;
};

// Only a "ConOut" that does not exist counts as empty. Any other failure
// leaves it to be read another time: writing the new path alone would lose
// the stored instances.
EFI_STATUS ReadConOut(STORED_CON_OUT* Stored) {
  Stored->Paths = nullptr;
  Stored->Attributes = kDefaultConOutAttributes;

  UINTN Size = 0;
  EFI_STATUS Status = gModule.RuntimeServices->GetVariable(kConOutName, &EFI_GLOBAL_VARIABLE, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;

  VOID* Buffer = AllocateBootPool(Size);
  if (Buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  FillBytes(Buffer, 0, Size);
  UINT32 Attributes = 0;
  Status = gModule.RuntimeServices->GetVariable(kConOutName, &EFI_GLOBAL_VARIABLE, &Attributes, &Size, Buffer);
  if (Status.IsError()) {
    FreeBootPool(Buffer);
    return Status;
  }
  // Kept for the write, so it replaces the variable rather than failing on
  // changed attributes.
  Stored->Attributes = Attributes;
  // A value that is no device path within the size read is dropped, and the
  // new path then stands alone.
  auto* Paths = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Buffer);
  if (DevicePathIsValid(Paths, Size)) {
    Stored->Paths = Paths;
  } else {
    LogWarning("console", "stored \"ConOut\" of %llXh bytes is malformed: replaced by the path alone", Size);
    FreeBootPool(Buffer);
  }
  return EFI_SUCCESS;
}

EFI_DEVICE_PATH_PROTOCOL* NextNode(EFI_DEVICE_PATH_PROTOCOL* Node) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<UINT8*>(Node) + DevicePathNodeLength(Node));
}

// The end node, of either kind, of the instance that starts at Node.
EFI_DEVICE_PATH_PROTOCOL* InstanceEnd(EFI_DEVICE_PATH_PROTOCOL* Node) {
  while (Node->Type != END_DEVICE_PATH_TYPE) Node = NextNode(Node);
  return Node;
}

// Walks the instances of the validated Stored, each copied with its end node
// made an end-of-entire-path node so that it compares like a whole path. The
// end node is changed for the copy only and put back at once; the buffer is
// the driver's own.
EFI_STATUS FindInstance(EFI_DEVICE_PATH_PROTOCOL* Stored, const EFI_DEVICE_PATH_PROTOCOL* Path, BOOLEAN* Found) {
  *Found = FALSE;
  EFI_DEVICE_PATH_PROTOCOL* Current = Stored;
  while (Current != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL* End = InstanceEnd(Current);
    const UINT8 SubType = End->SubType;
    End->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    EFI_DEVICE_PATH_PROTOCOL* Instance = CopyDevicePath(Current);
    End->SubType = SubType;
    Current = SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE ? nullptr : NextNode(End);

    // Stored is valid, so only the pool can fail the copy; comparing with
    // fewer than all instances could add a duplicate.
    if (Instance == nullptr) {
      LogError("console", "no pool to copy a stored \"ConOut\" instance: left alone");
      return EFI_OUT_OF_RESOURCES;
    }
    *Found = DevicePathsEqual(Instance, Path);
    FreeBootPool(Instance);
    if (*Found) {
      LogInfo("console", "\"ConOut\" holds the path already: left alone");
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS AddConOutInstance(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  if (!DevicePathIsValid(Path)) {
    LogWarning("console", "converted path %s: \"ConOut\" left alone", Path == nullptr ? "missing" : "malformed");
    return EFI_INVALID_PARAMETER;
  }

  STORED_CON_OUT Stored;
  EFI_STATUS Status = ReadConOut(&Stored);
  if (Status.IsError()) {
    LogWarning("console", "\"ConOut\" not read (%s): left alone", DebugStatus(Status).Text);
    return Status;
  }

  if (Stored.Paths != nullptr) {
    BOOLEAN Found;
    Status = FindInstance(Stored.Paths, Path, &Found);
    if (Status.IsError() || Found) {
      FreeBootPool(Stored.Paths);
      return Status;
    }
  }

  const bool Appended = Stored.Paths != nullptr;
  EFI_DEVICE_PATH_PROTOCOL* Merged = AppendPathInstance(Stored.Paths, Path);
  if (Stored.Paths != nullptr) FreeBootPool(Stored.Paths);
  if (Merged == nullptr) {
    LogError("console", "no pool for the merged \"ConOut\": left alone");
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gModule.RuntimeServices->SetVariable(kConOutName, &EFI_GLOBAL_VARIABLE, Stored.Attributes,
                                                DevicePathSize(Merged), Merged);
  FreeBootPool(Merged);
  if (Status.IsError()) {
    LogWarning("console", "path not %s \"ConOut\": SetVariable with attributes %Xh %s",
               Appended ? "appended to" : "written as the only instance of", Stored.Attributes,
               DebugStatus(Status).Text);
  } else {
    LogInfo("console", "path %s \"ConOut\": attributes %Xh",
            Appended ? "appended to" : "written as the only instance of", Stored.Attributes);
  }
  return Status;
}
