// Helpers for the S3 tests: expected bytes built from the published layouts
// (little-endian fields, GUIDs in their wire order), and the bytes the
// simulated notebook holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/module_globals.h"
#include "sim/boot_script_decoder.h"
#include "sim/driver_state.h"
#include "sim/notebook.h"

namespace test {

using Bytes = std::vector<uint8_t>;

inline Bytes Le(uint64_t Value, unsigned Size) {
  Bytes Out;
  for (unsigned i = 0; i < Size; ++i) Out.push_back((Value >> (8 * i)) & 0xFF);
  return Out;
}

inline Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes& Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

inline Bytes Fill(uint8_t Value, size_t Count) { return Bytes(Count, Value); }

inline Bytes MemoryAt(uint64_t Address, size_t Length) {
  const auto* At = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Address));
  return Bytes(At, At + Length);
}

inline void PutMemory(uint64_t Address, const Bytes& Data) {
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(Address)), Data.data(), Data.size());
}

inline uint64_t AddressOf(const void* Pointer) { return reinterpret_cast<uintptr_t>(Pointer); }

// Points the driver's module-wide values at N's tables as a freshly loaded
// image's entry does, without running the entry: for tests of one part
// alone, untouched by what the rest of the driver does at start.
inline void AttachDriver(sim::Notebook& N) {
  sim::ResetDriverState();
  gModule.SystemTable = N.SystemTable();
  gModule.BootServices = N.SystemTable()->BootServices;
  gModule.RuntimeServices = N.SystemTable()->RuntimeServices;
}

// GUIDs as the wire carries them.
inline const Bytes kLockBoxHandlerGuidBytes = {0xBD, 0xFE, 0x3C, 0x2A, 0xE8, 0x27, 0x0A, 0x4D,
                                               0x8B, 0x79, 0xD6, 0x88, 0xC2, 0xA3, 0xE1, 0xC0};
inline const Bytes kScriptTableLockBoxGuidBytes = {0x65, 0xB9, 0xA6, 0xAE, 0xF5, 0xDC, 0x11, 0x43,
                                                   0xB4, 0xB8, 0x0F, 0x12, 0x46, 0x44, 0x94, 0xD2};
inline const Bytes kScriptBaseLockBoxGuidBytes = {0x4A, 0xAB, 0x10, 0x18, 0x14, 0x23, 0xF6, 0x4D,
                                                  0x81, 0xEB, 0x67, 0xC6, 0xEC, 0x05, 0x85, 0x91};
// B5AF1D7A-B8CF-4EB3-8925-A820E16B687D and 627EE2DA-3BF9-439B-929F-2E0E6E9DBA62.
inline const Bytes kEndOfBootScriptLockBoxGuidBytes = {0x7A, 0x1D, 0xAF, 0xB5, 0xCF, 0xB8, 0xB3, 0x4E,
                                                       0x89, 0x25, 0xA8, 0x20, 0xE1, 0x6B, 0x68, 0x7D};
inline const Bytes kControlLockBoxGuidBytes = {0xDA, 0xE2, 0x7E, 0x62, 0xF9, 0x3B, 0x9B, 0x43,
                                               0x92, 0x9F, 0x2E, 0x0E, 0x6E, 0x9D, 0xBA, 0x62};

// A lock-box message as sent: the communicate header, function code, body
// length, the unanswered status, the lock box GUID, then the function's
// UINT64 fields.
inline Bytes LockBoxMessage(uint32_t Function, const Bytes& BoxGuid, std::initializer_list<uint64_t> Fields) {
  const uint64_t BodyLength = 4 + 4 + 8 + 16 + 8 * Fields.size();
  Bytes Out = Cat({kLockBoxHandlerGuidBytes, Le(BodyLength, 8), Le(Function, 4), Le(BodyLength, 4),
                   Fill(0xFF, 8), BoxGuid});
  for (uint64_t Field : Fields) Out = Cat({Out, Le(Field, 8)});
  return Out;
}

// The messages SMM communication received, as sent.
inline std::vector<Bytes> SentMessages(sim::Notebook& N) {
  std::vector<Bytes> Out;
  for (const auto& M : N.GetSmmCommunication().Messages()) Out.push_back(M.Sent);
  return Out;
}

inline uint64_t DxeControlAddress(sim::Notebook& N) { return sim::DxeBootScriptControlAddress(N); }
inline sim::BootScriptControlFields DxeControl(sim::Notebook& N) {
  return sim::ReadBootScriptControl(sim::DxeBootScriptControlAddress(N));
}

}  // namespace test
