// The house's floors, read from the includes of the program's own sources:
// every room stands on the rooms below it only, so nothing includes a room
// above its own, and nothing of the program includes a tool or the tests.
// The build holds the same floors at link time: each floor is a library
// linked whole against the floors below it alone (the floor_links target).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// From the ground up. The platform's rooms: the system services, the
// terminal and the line on them, and the installed machine above all three.
const std::map<std::string, int> kFloors = {
    {"base", 0},    {"platform/system", 1}, {"platform/terminal", 2}, {"platform/line", 3}, {"platform", 4},
    {"display", 5}, {"conference", 6},      {"config", 7},            {"link", 8},
};

// What a room may take of a lower room, where it may not take all of it:
// the conference uses the display's text routines, never its screen (what
// it has to show goes through the link).
const std::map<std::string, std::vector<std::string>> kOnlyOf = {
    {"conference -> display", {"display/text_codes.h"}},
};

// The room of a path below src/ ("platform/line/fossil_linux.h" is in
// "platform/line", "platform/services.h" in "platform").
std::string RoomOf(const std::string& path) {
  std::string room = path.substr(0, path.find('/'));
  if (room == "platform") {
    std::string rest = path.substr(room.size() + 1);
    if (rest.find('/') != std::string::npos) room += "/" + rest.substr(0, rest.find('/'));
  }
  return room;
}

TEST(Floors, NoIncludeRunsUpAFloorOrOutOfTheProgram) {
  const fs::path src = fs::path(TANDEM_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> wrong;
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h") || name.ends_with("_test.cc")) continue;
    const std::string path = fs::relative(entry.path(), src).generic_string();
    const std::string from = RoomOf(path);
    if (from == "actfix") continue;  // a program of its own, checked below
    ++files;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = RoomOf(m[1]);
      if (!kFloors.contains(from)) {
        wrong.push_back(path + ": a room the floors do not name");
        break;
      }
      if (!kFloors.contains(to) || kFloors.at(to) > kFloors.at(from)) wrong.push_back(path + " includes " + m[1].str());
      if (auto only = kOnlyOf.find(from + " -> " + to); only != kOnlyOf.end()) {
        const std::vector<std::string>& allowed = only->second;
        if (std::find(allowed.begin(), allowed.end(), m[1].str()) == allowed.end())
          wrong.push_back(path + " includes " + m[1].str());
      }
    }
  }
  EXPECT_GT(files, 50) << "the sources were not found under " << src;
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

TEST(Floors, ActfixIncludesOnlyItsOwnFiles) {
  const fs::path actfix = fs::path(TANDEM_SOURCE_DIR) / "src" / "actfix";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> wrong;
  for (const fs::directory_entry& entry : fs::directory_iterator(actfix)) {
    if (entry.path().filename().string().ends_with("_test.cc")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, include) && m[1].str().find('/') != std::string::npos)
        wrong.push_back(entry.path().filename().string() + " includes " + m[1].str());
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
