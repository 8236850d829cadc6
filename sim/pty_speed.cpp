// Kept apart: the kernel's termios2 header clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace qnv::sim {

uint32_t PtySlaveSpeed(int masterFd) {
  struct termios2 t {};
  if (::ioctl(masterFd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace qnv::sim
