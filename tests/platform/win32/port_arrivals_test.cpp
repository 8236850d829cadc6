/*
 * Tests PortArrivals on Windows. A port announced after the PortArrivals is made is reported by
 * WaitFor, and a port announced before it never is. A CancelToken ends a wait early. WaitFor
 * returns the port's name as the system writes it, or an empty string when the time runs out or a
 * cancel was requested.
 */
#include "platform/port_arrivals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/platform/win32/announced_port.h"

namespace qnv::platform {
namespace {

TEST(WindowsPortArrivals, APortThatAppearsWhileWaitingArrives) {
  const AnnouncedPort before(L"COM211");
  ASSERT_TRUE(before.Added());
  PortArrivals arrivals;
  EXPECT_TRUE(arrivals.Watching());

  std::unique_ptr<AnnouncedPort> phone;
  std::thread plugIn([&phone] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    phone = std::make_unique<AnnouncedPort>(L"COM212");
  });
  const std::string arrived = arrivals.WaitFor("\\\\.\\com212", 30000, nullptr);
  plugIn.join();
  ASSERT_TRUE(phone->Added());
  EXPECT_EQ(arrived, "COM212");

  // One there from the start has not arrived: the wait only passes its time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(arrivals.WaitFor("COM211", 300, nullptr), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(WindowsPortArrivals, ACancelEndsTheWait) {
  PortArrivals arrivals;
  CancelToken cancel;
  std::thread stop([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.Request();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(arrivals.WaitFor("COM219", 60000, &cancel), "");
  stop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(arrivals.WaitFor("COM219", 60000, &cancel), "");  // already cancelled
}

}  // namespace
}  // namespace qnv::platform
