#include "app/title_text.h"

#include "session/session.h"

namespace qnv::app {

std::string TitleText(int jobPercent, uint8_t linkMode, bool connected, int comPortIndex) {
  const std::string caption = kWindowCaption;
  if (jobPercent != 0) return " " + std::to_string(jobPercent) + "% Done...   " + caption;
  const std::string port = " COM" + std::to_string(comPortIndex + 1);
  if (connected && linkMode == LINK_UART) return port + " (UART)   " + caption;
  if (connected && linkMode == LINK_USB) return port + " (USB)   " + caption;
  if (!connected) return " Disconnected             " + caption;
  // Connected with an unknown cable type: the title keeps the last rule's text.
  return {};
}

}  // namespace qnv::app
