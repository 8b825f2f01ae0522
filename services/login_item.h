#pragma once
// Launch at login, through the installed login-item service (which is the only
// record of the choice). Main thread only: the menu's "Launch at Login" item.

namespace vantorel::LoginItem {

// True exactly when the service's status is enabled; a registration that
// still waits for approval counts as off.
bool isEnabled();

// Registers when not enabled, unregisters when enabled. Logs the outcome;
// a failure also reaches the user as a notification.
void toggle();

} // namespace vantorel::LoginItem
