// The dependency expression the build writes: the conjunction of the
// protocols the driver needs at load time, read back with a reader of our own.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "driver/load_dependencies.h"
#include "tests/module/dependency_expression_reader.h"
#include "tests/module/module_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DependencyExpression, PushesEveryLoadDependencyAndAndsThemAll) {
  // Builds the one accepted encoding in list order: 17 bytes for each PUSH with its GUID, then the
  // ANDs, then END. Three dependencies would give 51 + 2 + 1 = 54 bytes.
  Bytes Expected;
  for (const LoadDependency& Dependency : kLoadDependencies) {
    Expected.push_back(depex::EFI_DEP_PUSH);
    const auto Guid = module::GuidBytes(Dependency.Guid);
    Expected.insert(Expected.end(), Guid.begin(), Guid.end());
  }
  // Each AND replaces two values with one, so n pushed values need n - 1 of them to leave the
  // single result END expects. The list must not be empty, or the unsigned count would wrap.
  Expected.insert(Expected.end(), std::size(kLoadDependencies) - 1, depex::EFI_DEP_AND);
  Expected.push_back(depex::EFI_DEP_END);

  const Bytes Written = module::FileBytes(ZORVIK_DEPEX_FILE);
  EXPECT_TRUE(Written == Expected) << "the expression is " << Written.size() << " bytes, " << Expected.size()
                                   << " expected";
  EXPECT_NO_THROW(depex::DependencyExpression::Read(Written));
}

TEST(DependencyExpression, HoldsTheDriverBackUntilEveryDependencyIsInstalled) {
  const auto Expression = depex::DependencyExpression::Read(module::FileBytes(ZORVIK_DEPEX_FILE));
  EXPECT_TRUE(Expression.Evaluate([](const depex::GuidBytes&) { return true; }));
  EXPECT_FALSE(Expression.Evaluate([](const depex::GuidBytes&) { return false; }));
  // Withholding one protocol at a time tells the conjunction from weaker programs: an OR of all
  // the GUIDs would pass both checks above but be true here.
  for (const LoadDependency& Missing : kLoadDependencies) {
    const auto MissingGuid = module::GuidBytes(Missing.Guid);
    EXPECT_FALSE(Expression.Evaluate([&](const depex::GuidBytes& Guid) { return Guid != MissingGuid; }))
        << "starts without " << Missing.Name;
  }
}

TEST(DependencyExpressionReader, RejectsMalformedPrograms) {
  // The filler byte 11h is no known opcode, so a reader that stepped into the GUID would report an
  // unknown opcode instead of the expected error.
  const Bytes Guid(16, 0x11);
  auto Push = [&Guid] {
    Bytes Op = {depex::EFI_DEP_PUSH};
    Op.insert(Op.end(), Guid.begin(), Guid.end());
    return Op;
  };
  auto Join = [](std::initializer_list<Bytes> Parts) {
    Bytes All;
    for (const Bytes& Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
    return All;
  };
  // Error is a fragment of the message, so a case passes only when the intended check rejects the
  // program. The AND of one value, for example, must fail at the AND with depth 1, before END is
  // reached.
  const struct {
    const char* What;
    Bytes Program;
    const char* Error;
  } kCases[] = {
      {"nothing", {}, "no END"},
      {"a PUSH cut short", Bytes{depex::EFI_DEP_PUSH, 1, 2, 3}, "without its GUID"},
      {"no END", Push(), "no END"},
      {"AND of one value", Join({Push(), {depex::EFI_DEP_AND, depex::EFI_DEP_END}}), "fewer than two"},
      {"two values left", Join({Push(), Push(), {depex::EFI_DEP_END}}), "2 values"},
      {"an empty stack at END", {depex::EFI_DEP_END}, "0 values"},
      {"bytes after END", Join({Push(), {depex::EFI_DEP_END, 0}}), "after END"},
      {"a scheduling opcode", Join({{depex::EFI_DEP_BEFORE}, Guid, {depex::EFI_DEP_END}}), "scheduling"},
      {"an unknown opcode", {0x0A, depex::EFI_DEP_END}, "unknown"},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    // Stays empty when Read accepts the program; no fragment is found in it, so the case fails.
    std::string Error;
    try {
      depex::DependencyExpression::Read(Case.Program);
    } catch (const std::runtime_error& E) {
      Error = E.what();
    }
    EXPECT_NE(Error.find(Case.Error), std::string::npos) << "got \"" << Error << "\"";
  }
}

}  // namespace
