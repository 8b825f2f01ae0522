#pragma once
// The two privacy permissions the application needs (Accessibility, and
// listen-event access for watching title-bar clicks), asked for once at
// start-up, never waited for.

namespace vantorel {

// The permission seam, shaped like the host's permission calls.
class Permissions {
  public:
    virtual ~Permissions() = default;
    // Whether this process may use accessibility; with `prompt`, the host
    // shows its own prompt when it may not.
    virtual bool isProcessTrusted(bool prompt) = 0;
    // Whether listen-event access is granted, without prompting.
    virtual bool preflightListenEventAccess() = 0;
    // Asks for listen-event access (the host prompts); whether it is granted.
    virtual bool requestListenEventAccess() = 0;
};

Permissions& permissions();
// Null restores the default, which grants nothing. The caller keeps `p` alive.
void installPermissions(Permissions* p);

namespace PermissionPrompts {

// Checks both permissions, prompts for each missing one, then logs each
// missing one (Accessibility first). Main thread, once.
void request();

} // namespace PermissionPrompts

} // namespace vantorel
