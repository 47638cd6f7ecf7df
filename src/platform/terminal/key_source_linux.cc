/*
 * Picks the descriptor for key input, testing both standard streams first.
 */
#include "platform/terminal/key_source_linux.h"

#include <fcntl.h>
#include <unistd.h>

namespace tandem::platform {

int KeySourceDescriptor() {
  if (::isatty(STDIN_FILENO) == 1 || ::isatty(STDOUT_FILENO) != 1) return STDIN_FILENO;
  // The caller owns this new descriptor; exec closes it.
  int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return terminal >= 0 ? terminal : -1;
}

}  // namespace tandem::platform
