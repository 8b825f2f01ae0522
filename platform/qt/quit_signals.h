#pragma once
// SIGTERM and SIGINT end the application through its event loop, so that
// the loop returns normally instead of the process dying mid-event.

namespace vantorel::qt {

// Catches SIGTERM and SIGINT from now on, before the toolkit exists, so that
// one arriving during start-up still ends the application cleanly once its
// loop runs. Needs no QCoreApplication; call once, early.
void catchTerminationSignals();
// Quits the event loop on those signals (catching them first when not yet).
// Needs a QCoreApplication; call once, on the main thread.
void quitOnTerminationSignals();

// Qt's X11 plugin answers a broken display connection with exit(), which runs
// static destructors while background threads still use them; its Wayland
// plugin ends at once, before our own connection to sway notices. This
// catches their warnings first and calls `lost`, which must end the process without
// running destructors (std::_Exit). Call once, before the QApplication exists.
void onLostDisplayWarning(void (*lost)());

} // namespace vantorel::qt
