// The unattended switch on the command line: "/S" as a whole argument, nothing else.
#include <gtest/gtest.h>

#include "startup/command_line.h"

namespace {

TEST(CommandLine, UnattendedOnlyWithSlashSAsAWholeArgument) {
  struct Case {
    const char* line;
    bool unattended;
  } cases[] = {
      {"/S", true},
      {"/s", true},
      {"  /S  ", true},
      {"\t/S\t", true},
      {"/x /S", true},
      {"C:\\setup.log /S --other", true},
      {"\"/S\"", true},
      {"\"C:\\My Files\\a b\" /S", true},
      {"", false},
      {"   ", false},
      {"/", false},
      {"S", false},
      {"-S", false},
      {"/SILENT", false},
      {"/S2", false},
      {"x/S", false},
      {"/Sx /sy", false},
      {"\"a /S b\"", false},
      {"\"unclosed /S", false},
      {"/q", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WantsUnattendedRun(c.line), c.unattended) << '[' << c.line << ']';
  EXPECT_FALSE(WantsUnattendedRun(nullptr));
}

}  // namespace
