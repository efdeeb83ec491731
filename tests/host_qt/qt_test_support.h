// Shared by the desktop backend's tests: one application object on the test thread.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "host/qt/qt_host.h"

namespace qt_test {

inline void Install_Once() {
  static int argc = 1;
  static char name[] = "test_host_qt";
  static char* argv[] = {name, nullptr};
  host::qt::Install(argc, argv);
}

// Lets the GUI thread run until the condition holds (or the time-out passes).
inline bool Spin_Until(const std::function<bool()>& done, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
    if (done()) return true;
  }
  return done();
}

inline void Spin(int ms = 30) {
  Spin_Until([] { return false; }, ms);
}

}  // namespace qt_test

