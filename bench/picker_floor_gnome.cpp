// The floor the picker is measured against on GNOME: an already-running Qt
// Widgets process that, on ctrl+alt+super+0 (grabbed through Vantorel's shell
// extension, as any program on GNOME Wayland must), shows a new small window
// titled "Floor" with a few labels and buttons, and drops it on the next
// press. No reads of the desktop beyond the key; started by gnome_bench.

#include "floor_window.h"
#include "platform/gnome/shell_bus.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdio>

using namespace vantorel::gnome;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto opened = ShellBus::open();
    if (!opened) {
        std::fprintf(stderr, "picker_floor_gnome: %s\n", printed(opened.error()).c_str());
        return 1;
    }
    ShellBus& bus = *opened.value();

    QPointer<QWidget> shown;
    // The shell places it: a Wayland client knows no pointer position to place it by.
    auto toggle = [&] { vantorel::bench::toggleFloorWindow(shown, [](QWidget*) {}); };

    uint32_t action = 0;
    ShellBus::Listener listener;
    listener.accelerator = [&](uint32_t a) {
        if (a == action)
            toggle();
    };
    if (auto listening = bus.listen(std::move(listener)); !listening) {
        std::fprintf(stderr, "picker_floor_gnome: %s\n", printed(listening.error()).c_str());
        return 1;
    }
    auto grabbed = bus.grabAccelerator("<Control><Alt><Super>0");
    if (!grabbed || grabbed.value() == 0) {
        std::fprintf(stderr, "picker_floor_gnome: cannot grab ctrl+alt+super+0%s\n",
                     grabbed ? " (taken)" : (": " + printed(grabbed.error())).c_str());
        return 1;
    }
    action = grabbed.value();
    QSocketNotifier notifier(bus.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        if (!bus.dispatch())
            QApplication::exit(1);
    });
    bus.dispatch(); // what arrived while grabbing
    return app.exec();
}
