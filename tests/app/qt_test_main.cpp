// GoogleTest main with a QApplication on the offscreen platform, so the
// window tests run without a display.
#include <gtest/gtest.h>

#include <QApplication>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer: its pooled threads (task hand-over,
// image conversion while painting) synchronise through atomics the sanitizer
// cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QThreadPoolPrivate::enqueueTask\n"
         "race:libQt6Gui.so.6\n"
         "race:libQt6Core.so.6\n";
}
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
