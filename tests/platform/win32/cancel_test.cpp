#include "platform/cancel.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace qnv::platform {
namespace {

TEST(CancelTokenWin32, RequestWakesWaitersUntilReset) {
  CancelToken cancel;
  ASSERT_NE(cancel.WakeHandle(), kNoHandle);
  EXPECT_EQ(::WaitForSingleObject(cancel.WakeHandle(), 0), WAIT_TIMEOUT);

  std::thread requester([&] {
    ::Sleep(100);
    cancel.Request();
  });
  // Generous: only the wake matters, not how fast it comes.
  EXPECT_EQ(::WaitForSingleObject(cancel.WakeHandle(), 30000), WAIT_OBJECT_0);
  requester.join();
  EXPECT_TRUE(cancel.IsRequested());
  // Every waiter sees the request, not only the first one.
  EXPECT_EQ(::WaitForSingleObject(cancel.WakeHandle(), 0), WAIT_OBJECT_0);

  cancel.Reset();
  EXPECT_FALSE(cancel.IsRequested());
  EXPECT_EQ(::WaitForSingleObject(cancel.WakeHandle(), 0), WAIT_TIMEOUT);
}

}  // namespace
}  // namespace qnv::platform
