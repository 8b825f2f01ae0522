#pragma once
// The Qt application of a widget test: one per process, never torn down, on
// Qt's offscreen platform so that no display is needed.

#include <QApplication>
#include <cstdlib>

namespace vantorel::test {

inline QApplication& offscreenApplication() {
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "vantorel-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

} // namespace vantorel::test
