#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/port_names.h"
#include "presses/operations.h"
#include "sim/simulator.h"
#include "tests/hotplug/device_bed.h"
#include "tests/support/recording_view.h"

namespace qnv::test {

// A session of the tool in the test bed, with a simulated phone behind an
// emulated device node: over USB the phone's own port (it appears some time
// after the phone powers on, with an "add", and goes with a "remove"), over
// the cable a USB serial adapter.
class BedSession : public ::testing::Test {
 protected:
  static constexpr double kTimeScale = 0.2;

  void SetUp() override {
    if (!DeviceBed::Preloaded())
      GTEST_SKIP() << "needs the test bed's preload library (ctest sets LD_PRELOAD)";
    // The phone's boot window and the loader's start must hold on a busy
    // machine while the bed's events and ioctls go through its sockets.
    platform::SetTimeScale(kTimeScale);
    savedMap_ = platform::CurrentPortMap();
    bed_ = std::make_unique<DeviceBed>();
    AttachOperatorView(ctx_, view_);
  }
  void TearDown() override {
    runner_.Cancel();
    runner_.ClearCancelRequest();
    watch_.reset();
    if (phone_) phone_->Stop();
    phone_.reset();
    platform::SetPortMap(savedMap_);
    platform::SetTimeScale(1.0);
  }

  // The phone, reached over USB through `port` (its node at /dev/TTY of the
  // bed), powered on at once; its port appears `appearMs` of the phone's
  // time later.
  void StartUsbPhone(const DeviceBed::UsbSerial& port, uint32_t appearMs,
                     sim::SimOptions options = {}) {
    options.cable = sim::Cable::Usb;
    options.usbAppearMs = appearMs;
    options.linkPath = bed_->DevNode(port.tty);
    phone_ = std::make_unique<sim::Simulator>(options);
    watch_ = std::make_unique<PhonePortWatch>(*bed_, port, [this] { return phone_->SlavePath(); });
    std::string error;
    ASSERT_TRUE(phone_->Start(&error)) << error;
  }

  // The phone behind a USB serial adapter `adapter` on the cable.
  void StartUartPhone(const DeviceBed::UsbSerial& adapter, sim::SimOptions options = {}) {
    options.cable = sim::Cable::Uart;
    options.linkPath = bed_->DevNode(adapter.tty);
    phone_ = std::make_unique<sim::Simulator>(options);
    bed_->Expect(adapter);
    std::string error;
    ASSERT_TRUE(phone_->Start(&error)) << error;
    bed_->Add(adapter, "");  // the phone keeps its link at the node
  }

  // COM5 stands for `device` (a node, a by-id name, a usb:VVVV:PPPP).
  void MapCom5(const std::string& device) {
    platform::SetPortMap({{"COM5", device}});
    ctx_.comPortIndex = 4;
    ctx_.portNameOverride.clear();
  }

  // START on the chosen cable; waits for the job.
  JobResult Connect(bool usb, int speedIndex = 2) {
    ctx_.cable = usb ? Cable::Usb : Cable::Uart;
    ctx_.speedIndex = speedIndex;
    if (StartConnect(ctx_, runner_) != PressResult::Started) return JobResult::Refusal();
    runner_.Wait();
    return runner_.LastResult();
  }

  std::unique_ptr<DeviceBed> bed_;
  std::unique_ptr<sim::Simulator> phone_;
  std::unique_ptr<PhonePortWatch> watch_;
  platform::PortMap savedMap_;
  RecordingView view_;
  JobContext ctx_;
  JobRunner runner_{ctx_.cancel};
};

}  // namespace qnv::test
