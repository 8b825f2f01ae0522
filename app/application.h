#pragma once
// The application's start-up: every front end and service comes up in a fixed
// order on the main thread, then the event loop runs until the user quits.

namespace vantorel {

// Does not return while the application runs; the exit status once it ends.
int runApplication(int argc, char** argv);

} // namespace vantorel
