#include "platform/line_settings.h"

// Only the kernel's header here: it clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace qnv::platform::line {

namespace {

void SetSpeedFields(struct termios2& t, uint32_t bitsPerSecond) {
  // BOTHER in both the output and the input field: the numeric speeds apply.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = bitsPerSecond;
  t.c_ispeed = bitsPerSecond;
}

int Get(int fd, struct termios2& t) {
  return ::ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno;
}
int Set(int fd, const struct termios2& t) {
  return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

}  // namespace

int ApplyRawLine(int fd, uint32_t bitsPerSecond, bool evenParity) {
  if (bitsPerSecond == 0) return EINVAL;
  struct termios2 t {};
  if (int err = Get(fd, t)) return err;

  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (evenParity) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
  }
  // The port is polled; the driver never waits for a byte count or a timer.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  SetSpeedFields(t, bitsPerSecond);
  return Set(fd, t);
}

int ApplySpeed(int fd, uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return EINVAL;
  struct termios2 t {};
  if (int err = Get(fd, t)) return err;
  SetSpeedFields(t, bitsPerSecond);
  return Set(fd, t);
}

uint32_t CurrentSpeed(int fd) {
  struct termios2 t {};
  if (Get(fd, t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace qnv::platform::line
