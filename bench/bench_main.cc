// make bench: Tandem's figures against their targets, one table on standard
// output and the same figures in build/bench.json. A figure that misses its
// target is reported as missed; the run itself still succeeds, since a
// benchmark never fails a build.
//
//   tandem_bench [--build DIR] [--json PATH] [--only NAME]...
//
// NAME is one of inbound, deep, outbound, idle, latency (all by default).
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "figures.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/files_linux.h"
#include "tandem_process.h"

int main(int argc, char** argv) {
  using namespace tandem;
  using namespace tandem::bench;
  RememberBuiltSettings();
  std::string buildDir = "build";
  std::string jsonPath;
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--build" && i + 1 < argc) {
      buildDir = argv[++i];
    } else if (arg == "--json" && i + 1 < argc) {
      jsonPath = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only.insert(argv[++i]);
    } else {
      std::cerr << "usage: tandem_bench [--build DIR] [--json PATH] [--only NAME]...\n";
      return 2;
    }
  }
  if (jsonPath.empty()) jsonPath = buildDir + "/bench.json";

  // gabsim and the floor's set-up work on the Linux files and clock.
  platform::LinuxFiles files;
  platform::LinuxClock clock;
  platform::Install({.files = &files, .clock = &clock});

  const std::vector<std::pair<std::string, std::function<void(std::vector<Figure>&)>>> measurements = {
      {"inbound", [&](std::vector<Figure>& f) { MeasureInbound(f, buildDir); }},
      {"deep", MeasureDeepQueue},
      {"outbound", [&](std::vector<Figure>& f) { MeasureOutbound(f, buildDir); }},
      {"idle", [&](std::vector<Figure>& f) { MeasureIdle(f, buildDir); }},
      {"latency", [&](std::vector<Figure>& f) { MeasureLatency(f, buildDir); }},
  };
  std::vector<Figure> figures;
  for (const auto& [name, measure] : measurements) {
    if (!only.empty() && only.count(name) == 0) continue;
    std::cerr << "bench: " << name << "...\n";
    try {
      measure(figures);
    } catch (const std::exception& error) {
      Figure failed;
      failed.name = name;
      failed.title = name;
      failed.how = "-";
      failed.notMeasured = error.what();
      figures.push_back(failed);
    }
  }

  std::cout << '\n';
  PrintTable(std::cout, figures);
  std::ofstream json(jsonPath, std::ios::trunc);
  WriteJson(json, figures);
  std::cout << "\nfigures written to " << jsonPath << '\n';
  return json ? 0 : 1;
}
