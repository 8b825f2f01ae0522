#pragma once
// SIGTERM and SIGINT end the application through its event loop, so that
// the loop returns normally instead of the process dying mid-event.

namespace vantorel::qt {

// Needs a QCoreApplication; call once, on the main thread.
void quitOnTerminationSignals();

} // namespace vantorel::qt
