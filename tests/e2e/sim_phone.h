#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace qnv::test {

// The simulated phone for an end-to-end test, reached through a stable
// symbolic link in a private temporary folder (over USB the port itself
// comes and goes with the phone).
//
//   SimPhone phone;                        // UART cable, default phone
//   ASSERT_TRUE(phone.Start());
//   session.portNameOverride = phone.PortPath();
class SimPhone {
 public:
  explicit SimPhone(sim::SimOptions options = {}) : options_(std::move(options)) {
    char folder[] = "/tmp/qnv-e2e-XXXXXX";
    if (::mkdtemp(folder) != nullptr) folder_ = folder;
    options_.linkPath = folder_ + "/port";
  }
  ~SimPhone() {
    if (sim_) sim_->Stop();
    sim_.reset();
    ::unlink(options_.linkPath.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  SimPhone(const SimPhone&) = delete;
  SimPhone& operator=(const SimPhone&) = delete;

  sim::SimOptions& Options() { return options_; }

  bool Start() {
    if (folder_.empty()) return false;
    sim_ = std::make_unique<sim::Simulator>(options_);
    std::string error;
    const bool started = sim_->Start(&error);
    EXPECT_TRUE(started) << error;
    return started;
  }

  const std::string& PortPath() const { return options_.linkPath; }
  sim::Simulator& operator*() { return *sim_; }
  sim::Simulator* operator->() { return sim_.get(); }

  // Every byte the tool sent, in order.
  std::vector<uint8_t> Received() const { return Bytes("rx"); }
  // Every byte the phone sent, in order.
  std::vector<uint8_t> Sent() const { return Bytes("tx"); }
  // Texts of the events of one kind, in order.
  std::vector<std::string> Events(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const sim::SimEvent& e : sim_->Log().Events()) {
      if (e.kind == kind) texts.push_back(e.text);
    }
    return texts;
  }
  bool HasEvent(const std::string& kind, const std::string& text) const {
    return sim_->Log().Count(kind, text) > 0;
  }
  // The tool's opens and closes as the phone saw them ("opened for the
  // handshake" when the tool set even parity, "opened", "closed").
  // The phone may look at the line between the tool's open and its setting
  // of even parity (a busy machine makes that likely): it then logs a plain
  // open and, a moment later, the handshake. For the tool that is one open
  // for the handshake, and it is counted as one.
  std::vector<std::string> OpensAndCloses() const {
    std::vector<std::string> texts;
    for (const std::string& text : Events("port")) {
      if (text.rfind("opened", 0) != 0 && text != "closed") continue;
      if (text == "opened for the handshake" && !texts.empty() && texts.back() == "opened") {
        texts.back() = text;
        continue;
      }
      texts.push_back(text);
    }
    return texts;
  }
  // The phone notices a close a moment after the tool's call returned.
  bool WaitUntilClosed(double timeoutMs = 10000) const {
    return sim_->WaitFor(
        [](const sim::EventLog& log) {
          const auto events = log.Events();
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind != "port") continue;
            if (it->text == "closed") return true;
            if (it->text.rfind("opened", 0) == 0) return false;
          }
          return false;
        },
        timeoutMs);
  }

 private:
  std::vector<uint8_t> Bytes(const std::string& kind) const {
    std::vector<uint8_t> bytes;
    for (const sim::SimEvent& e : sim_->Log().Events()) {
      if (e.kind != kind) continue;
      for (size_t i = 0; i + 1 < e.text.size(); i += 3) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(e.text.substr(i, 2), nullptr, 16)));
      }
    }
    return bytes;
  }

  sim::SimOptions options_;
  std::string folder_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace qnv::test
