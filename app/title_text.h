#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace qnv::app {

inline constexpr char kWindowCaption[] = "VKT4410 Downloader v1.0 for VTQ83LM05R";

// The window title for the job percentage and the connection state.
std::string TitleText(int jobPercent, uint8_t linkMode, bool connected, int comPortIndex);

}  // namespace qnv::app
