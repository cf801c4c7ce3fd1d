// The PCD tokens the driver reaches through PcdTokenNumberProtocol, by local
// token number, with the members it reaches each by: the platform's PCD
// database must hold an entry of that size at each number. The platform
// contract prints them (tools/platform_contract.cpp); CTest
// module.ContractPcdTokens.* holds them to the calls the driver makes.
#pragma once

#include "core/platform_components.h"
#include "s3/boot_script_format.h"

namespace tools {

struct ContractPcdToken {
  UINTN Token;
  unsigned Bits;
  const char* Members[2];  // unused slots are nullptr
  const char* Read;
  const char* Written;
};

inline constexpr ContractPcdToken kContractPcdTokens[] = {
    {kPcdToken55, 32, {"Set32"}, "never", "`Set32` to 0 when \"LBC\" byte 4 is 1 and token 57 or 58 is not 0"},
    {kPcdToken56, 32, {"Set32"}, "never", "as token 55"},
    {kPcdToken57, 32, {"Get32", "Set32"}, "`Get32` whenever \"LBC\" reads", "as token 55"},
    {kPcdToken58, 32, {"Get32", "Set32"}, "`Get32` whenever \"LBC\" reads", "as token 55"},
    {kPcdToken61, 8, {"Set8"}, "never", "`Set8` to 1 when \"LBC\" byte 4 is not 1"},
    // Reached only by the SMRAM half of the boot script table (s3/smram_mirror.cpp), which this boot-service
    // driver never runs.
    {kSmmControlPcdToken, 64, {"Get64", "Set64"}, "`Get64`, only in SMRAM",
     "`Set64`: the SMRAM copy of the control block, only in SMRAM"},
};

}  // namespace tools
