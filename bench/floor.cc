/*
 * Performs posting and draining with bare system calls, as a lower bound to hold the real program
 * against. PostToAll walks the presence bytes and hands each present node to PostToNode, which
 * claims a slot, writes the record and raises the change flag; DrainAndSend goes the other way,
 * from the queue to the line. In both directions the slot's flag stays locked while its record is
 * written or read, and that lock is what keeps poster and reader apart. A failed call ends the run
 * with an exception from Fail.
 */
#include "floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tandem::bench::floor {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("floor: " + what + ": " + std::strerror(errno));
}

int Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  return fd;
}

void Close(int fd) {
  if (::close(fd) != 0) Fail("close");
}

// Sets or releases a lock without blocking in the kernel: an interrupted call is repeated at once,
// a range held elsewhere is tried again after 1 ms, and other errors throw.
void Range(int fd, short type, off_t offset, off_t length) {
  // The empty braces zero l_pid, which open-file-description locks require to be 0.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = length;
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) Fail("lock");
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}
void Lock(int fd, off_t offset, off_t length) { Range(fd, F_WRLCK, offset, length); }
void Unlock(int fd, off_t offset, off_t length) { Range(fd, F_UNLCK, offset, length); }

// A short count is a failure here, unlike in WriteLine, which carries on with the rest.
void WriteAt(int fd, const void* bytes, std::size_t n, off_t at) {
  if (::pwrite(fd, bytes, n, at) != static_cast<ssize_t>(n)) Fail("pwrite");
}
void ReadAt(int fd, void* bytes, std::size_t n, off_t at) {
  if (::pread(fd, bytes, n, at) != static_cast<ssize_t>(n)) Fail("pread");
}

void WriteLine(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is treated as an error too, since a write that makes no progress would keep this loop
    // going forever.
    if (n <= 0) Fail("write line");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

Paths::Paths(const std::string& dir)
    : presence(PresenceName(dir)), change(ChangeName(dir)), nodeIndex(NodeIndexName(dir)) {
  for (int node = 0; node < 256; ++node) {
    mix.push_back(QueueIndexName(dir, static_cast<std::uint16_t>(node)));
    msg.push_back(QueueDataName(dir, static_cast<std::uint16_t>(node)));
  }
}

// The flags read in blocks without a lock (a short block is the file's
// end), the chosen slot then claimed in its own bracket: the flag read again
// under the lock, as any poster must, since another may have taken it.
void PostToNode(const Paths& paths, int node, const MessageRecord& record) {
  int mix = Open(paths.mix[node]);
  const std::uint8_t zero = 0, one = 1;
  off_t slot = 0;
  for (;;) {
    std::uint8_t block[4096];
    bool atEnd = false;
    for (;;) {
      const ssize_t got = ::pread(mix, block, sizeof block, slot);
      if (got < 0) Fail("pread");
      const std::uint8_t* free = std::find(block, block + got, std::uint8_t{0});
      // Moves to the first free flag, or past the block if it has none. Flags 1, 1, 0 read from
      // slot 0 give slot 2; a full block of 4096 gives slot 4096, and the next read starts there.
      slot += free - block;
      if (free != block + got) break;
      if (static_cast<std::size_t>(got) < sizeof block) {
        atEnd = true;
        break;
      }
    }
    // No free slot was found, so the file grows by one flag of 0, which the claim below then takes
    // like any other.
    if (atEnd) {
      Lock(mix, slot, 1);
      WriteAt(mix, &zero, 1, slot);
      Unlock(mix, slot, 1);
    }
    Lock(mix, slot, 1);
    std::uint8_t flag = 1;
    // Leaves the loop with the slot still locked; the lock is released only after the record is in
    // MSG, so a reader that locks the flag first cannot see a 1 without its record. If the flag is
    // taken, the search resumes one slot further on.
    if (::pread(mix, &flag, 1, slot) == 1 && flag == 0) break;
    Unlock(mix, slot, 1);
    ++slot;
  }
  WriteAt(mix, &one, 1, slot);

  int msg = Open(paths.msg[node]);
  const off_t at = slot * kMessageRecordSize;
  Lock(msg, at, kMessageRecordSize);
  WriteAt(msg, record.data(), kMessageRecordSize, at);
  Unlock(msg, at, kMessageRecordSize);
  Close(msg);

  Unlock(mix, slot, 1);
  Close(mix);

  int change = Open(paths.change);
  WriteAt(change, &one, 1, node);
  Close(change);
}

void PostToAll(const Paths& paths, int ownNode, int maxNodes, const MessageRecord& record) {
  int presence = Open(paths.presence);
  for (int node = 0; node < maxNodes; ++node) {
    std::uint8_t present = 0;
    Lock(presence, node, 1);
    ssize_t got = ::pread(presence, &present, 1, node);
    Unlock(presence, node, 1);
    // A presence file shorter than maxNodes ends the walk early.
    if (got != 1) break;
    if (node != ownNode && present == 1) PostToNode(paths, node, record);
  }
  Close(presence);
}

std::size_t DrainAndSend(const Paths& paths, int ownNode, int lineFd, const std::vector<OutboundLine>& lines) {
  int mix = Open(paths.mix[ownNode]);
  int msg = Open(paths.msg[ownNode]);
  std::size_t sent = 0;
  MessageRecord record{};
  NodeRecord node{};
  for (off_t slot = 0;; ++slot) {
    std::uint8_t flag = 0;
    Lock(mix, slot, 1);
    // Reading past the last flag is the normal end of the drain; the lock just taken is given back
    // first.
    if (::pread(mix, &flag, 1, slot) != 1) {
      Unlock(mix, slot, 1);
      break;
    }
    if (flag == 1) {
      const std::uint8_t zero = 0;
      WriteAt(mix, &zero, 1, slot);
      const off_t at = slot * kMessageRecordSize;
      Lock(msg, at, kMessageRecordSize);
      ReadAt(msg, record.data(), kMessageRecordSize, at);
      Unlock(msg, at, kMessageRecordSize);
      // There must be an entry for each slot that is in use, as at() throws when the slot lies
      // beyond the list.
      const OutboundLine& line = lines.at(static_cast<std::size_t>(slot));
      if (line.handleNode >= 0) {
        int index = Open(paths.nodeIndex);
        const off_t nodeAt = static_cast<off_t>(line.handleNode) * kNodeRecordSize;
        Lock(index, nodeAt, kNodeRecordSize);
        ReadAt(index, node.data(), kNodeRecordSize, nodeAt);
        Unlock(index, nodeAt, kNodeRecordSize);
        Close(index);
      }
      WriteLine(lineFd, line.bytes);
      ++sent;
    }
    Unlock(mix, slot, 1);
  }
  Close(mix);
  Close(msg);
  int change = Open(paths.change);
  const std::uint8_t zero = 0;
  WriteAt(change, &zero, 1, ownNode);
  Close(change);
  return sent;
}

}  // namespace tandem::bench::floor
