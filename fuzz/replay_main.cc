// Runs a fuzz target without libFuzzer, so that every build and every test
// run checks the targets' invariants: each input of the given corpus
// directories once, then a fixed number of variations of them (bytes
// flipped, inserted, dropped, inputs spliced) from a fixed seed, so a run is
// the same every time. An invariant that no longer holds aborts, naming the
// input it broke on.
//   <target>_replay [--variations N] DIR...
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The line naming the input being run, written as it stands on an abort.
std::string current = "replay: no input yet\n";

void SayInput() {
  ssize_t written = write(STDERR_FILENO, current.data(), current.size());
  (void)written;
}

void Name(const std::string& what) { current = "replay: the input was " + what + "\n"; }

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// One small change of an input, as a mutation-based fuzzer makes them.
std::string Vary(const std::vector<std::string>& seeds, std::mt19937& random) {
  std::string input = seeds[random() % seeds.size()];
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes; ++i) {
    switch (random() % 5) {
      case 0:  // flip a bit
        if (!input.empty()) input[random() % input.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
      case 1:  // set a byte to any value
        if (!input.empty()) input[random() % input.size()] = static_cast<char>(random());
        break;
      case 2:  // insert a byte
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(random() % (input.size() + 1)),
                     static_cast<char>(random()));
        break;
      case 3:  // drop a run of bytes
        if (!input.empty()) {
          std::size_t at = random() % input.size();
          input.erase(at, 1 + random() % std::min<std::size_t>(8, input.size() - at));
        }
        break;
      default: {  // splice in the tail of another input
        const std::string& other = seeds[random() % seeds.size()];
        std::size_t at = random() % (input.size() + 1);
        std::size_t from = random() % (other.size() + 1);
        input = input.substr(0, at) + other.substr(from);
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long variations = 2000;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--variations" && i + 1 < argc) {
      variations = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    if (!fs::is_directory(arg)) {
      std::fprintf(stderr, "replay: %s is not a directory\n", arg.c_str());
      return 2;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.emplace_back(entry.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  std::set_terminate([] {
    SayInput();
    std::abort();
  });
  // An abort from an invariant names the input before the process ends.
  std::signal(SIGABRT, [](int) {
    SayInput();
    std::_Exit(134);
  });
  std::vector<std::string> seeds;
  for (const auto& [name, bytes] : inputs) {
    Name(name);
    Run(bytes);
    seeds.push_back(bytes);
  }
  std::mt19937 random(20261221);
  for (long i = 0; i < variations; ++i) {
    std::string input = Vary(seeds, random);
    Name("variation " + std::to_string(i) + " of the corpus (seed 20261221)");
    Run(input);
  }
  std::printf("replay: %zu inputs and %ld variations held every invariant\n", inputs.size(), variations);
  return 0;
}
