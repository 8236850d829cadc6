/*
 * Builds the port texts and attaches them to the session's log. Each installed callback looks up
 * session.view when it fires, so a view set or cleared later is honoured; the slow-adapter warning
 * is guarded by session.slowAdapterWarned.
 */
#include "session/port_notices.h"

#include "platform/latency_hint.h"
#include "platform/port_discovery.h"
#include "platform/text_format.h"

namespace qnv {

std::string PortGoneText(const std::string& device) {
  return "\n      The port " + device + " went away (cable pulled or phone switched off)\n";
}

std::string SlowAdapterText(const std::string& device, int latencyMs) {
  return StrPrintf(
      "\n      %s holds every answer of the phone up to %d ms (its latency timer); 1 ms is "
      "enough.\n      Lower it: %s",
      device.c_str(), latencyMs, platform::LowerLatencyHint(device).c_str());
}

void WatchPortLoss(Session& session, SerialLink& link) {
  // Captures the session by reference: the session must outlive the link's callback.
  link.onPortGone = [&session](const std::string& device) {
    if (session.view != nullptr) session.view->AppendLogColor(PortGoneText(device), LOG_RED);
  };
}

void ReportOpenFailures(Session& session, SerialLink& link) {
  link.onOpenFailure = [&session](const std::string& text) {
    // With no view this returns false, leaving the text to the link.
    return session.view != nullptr && session.view->ReportPortOpenFailure(text);
  };
}

void WarnIfSlowAdapter(Session& session, const SerialLink& link) {
  if (session.slowAdapterWarned || session.view == nullptr || !link.IsOpen()) return;
  const std::string& device = link.port.Device();
  // Read after the open: a driver that took the low-latency mode shows 1.
  const int latencyMs = platform::LatencyTimerMs(device);
  // At 1 ms or less the flag stays unset, so a later link can still warn. At 16 ms the flag is set
  // and the text says "up to 16 ms".
  if (latencyMs <= 1) return;
  session.slowAdapterWarned = true;
  session.view->AppendLogColor(SlowAdapterText(device, latencyMs), LOG_RED);
}

}  // namespace qnv
