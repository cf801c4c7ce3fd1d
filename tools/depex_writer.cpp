// Writes the image's DXE dependency expression from the list of protocols it
// needs at load time: a PUSH of each, AND-ed together, then END.
//
//   zorvik-depex <output.depex>
#include <cstdio>
#include <iterator>

#include "driver/load_dependencies.h"
#include "tools/byte_buffer.h"
#include "tools/pi_dependency_expression.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zorvik-depex <output.depex>\n");
    return 2;
  }
  static_assert(std::size(kLoadDependencies) > 0, "an expression needs at least one operand");

  tools::Bytes Expression;
  for (const LoadDependency& Dependency : kLoadDependencies) {
    Expression.push_back(pi::EFI_DEP_PUSH);
    tools::AppendObject(Expression, Dependency.Guid);
  }
  for (size_t i = 1; i < std::size(kLoadDependencies); ++i) Expression.push_back(pi::EFI_DEP_AND);
  Expression.push_back(pi::EFI_DEP_END);

  if (!tools::WriteFileBytes(argv[1], Expression)) {
    std::fprintf(stderr, "zorvik-depex: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
