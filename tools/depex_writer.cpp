// Writes the image's DXE dependency expression from the list of protocols it
// needs at load time: a PUSH of each, AND-ed together, then END. Given
// protocol GUIDs, it writes theirs instead (the QEMU rig's stand-in platform).
//
//   zorvik-depex <output.depex> [<protocol GUID>...]
#include <cstdio>
#include <iterator>
#include <vector>

#include "driver/load_dependencies.h"
#include "tools/byte_buffer.h"
#include "tools/guid_text.h"
#include "tools/pi_dependency_expression.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zorvik-depex <output.depex> [<protocol GUID>...]\n");
    return 2;
  }
  static_assert(std::size(kLoadDependencies) > 0, "an expression needs at least one operand");
  std::vector<EFI_GUID> Protocols;
  for (int i = 2; i < argc; ++i) {
    const auto Guid = tools::ParseGuidText(argv[i]);
    if (!Guid) {
      std::fprintf(stderr, "zorvik-depex: %s is not a GUID\n", argv[i]);
      return 2;
    }
    Protocols.push_back(*Guid);
  }
  if (Protocols.empty()) {
    for (const LoadDependency& Dependency : kLoadDependencies) Protocols.push_back(Dependency.Guid);
  }

  tools::Bytes Expression;
  for (const EFI_GUID& Protocol : Protocols) {
    Expression.push_back(pi::EFI_DEP_PUSH);
    tools::AppendObject(Expression, Protocol);
  }
  for (size_t i = 1; i < Protocols.size(); ++i) Expression.push_back(pi::EFI_DEP_AND);
  Expression.push_back(pi::EFI_DEP_END);

  if (!tools::WriteFileBytes(argv[1], Expression)) {
    std::fprintf(stderr, "zorvik-depex: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
