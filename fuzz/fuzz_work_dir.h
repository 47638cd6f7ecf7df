// A work directory of ten nodes for the fuzz targets, made once per process:
// NODEIDX.TCH with a handle per node ("Node n", odd nodes female), nodes 1
// to 4 present, empty queues for every node. It lies alone inside a root
// directory, so a file made anywhere beside it shows in Unchanged().
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "conference/work_files.h"
#include "support/scratch_dir.h"

namespace tandem::fuzz {

class FuzzWorkDir {
 public:
  static constexpr std::uint16_t kNodes = 10;

  // Nodes 1 to 4 are present.
  static constexpr bool Present(std::int32_t node) { return node >= 1 && node <= 4; }

  FuzzWorkDir() {
    std::filesystem::create_directory(root_ / "work");
    dir_ = root_ / "work/";
    std::string nodes;
    for (std::uint16_t node = 0; node < kNodes; ++node) {
      NodeRecord record{};
      PutNumber(record, NodeField::kRecordSize, kNodeRecordSize);
      PutText(record, NodeField::kHandle, "Node " + std::to_string(node));
      PutNumber(record, NodeField::kGender, node % 2);
      nodes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    Write(NodeIndexName(dir_), nodes);
    std::string presence;
    for (std::uint16_t node = 0; node < kNodes; ++node) presence += static_cast<char>(Present(node));
    Write(PresenceName(dir_), presence);
    Write(ChangeName(dir_), std::string(kNodes, '\0'));
    for (std::uint16_t node = 0; node < kNodes; ++node) EmptyQueue(node);
    files_ = Listing();
  }

  // The work directory, ending in '/'.
  const std::string& Path() const { return dir_; }

  // True when no file was made or removed since the directory was made.
  bool Unchanged() const { return Listing() == files_; }

  // The records queued for a node, and emptying its queue again.
  std::uintmax_t Slots(std::uint16_t node) const { return std::filesystem::file_size(QueueIndexName(dir_, node)); }
  std::string QueueData(std::uint16_t node) const {
    std::ifstream in(QueueDataName(dir_, node), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void EmptyQueue(std::uint16_t node) const {
    Write(QueueIndexName(dir_, node), "");
    Write(QueueDataName(dir_, node), "");
  }

 private:
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.Path())) names.insert(entry.path().string());
    return names;
  }

  testing::ScratchDir root_{"tandem-fuzz"};
  std::string dir_;
  std::set<std::string> files_;
};

}  // namespace tandem::fuzz
