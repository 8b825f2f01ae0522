#pragma once
// User notifications: the one channel for failures the user must see. Callable
// from any thread; what delivers them is a backend installed at start-up.

#include <string>

namespace vantorel::Notify {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

// Null restores the default backend, which only logs. The caller keeps it alive.
void installBackend(Backend* backend);

void show(const std::string& title, const std::string& body);

} // namespace vantorel::Notify
