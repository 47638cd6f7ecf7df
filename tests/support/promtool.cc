#include "support/promtool.h"

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem::test {

PromtoolVerdict PromtoolCheckMetrics(const std::string& text) {
  testing::ScratchDir dir("tandem-promtool");
  const std::string file = dir.Write("metrics.txt", text);
  // promtool reads the text on its standard input.
  testing::ChildResult result = testing::RunChild("/bin/sh", {"-c", "exec promtool check metrics < \"$0\"", file});
  return {result.exitCode == 0, result.out + result.err};
}

}  // namespace tandem::test
