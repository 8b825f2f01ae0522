#pragma once
// One slot for a seam: the implementation installed at start-up (or by a
// test), with a default that stands in until then. Reads and installs may
// happen on any thread.

#include <atomic>

namespace vantorel {

template <class Seam> class Installed {
  public:
    constexpr explicit Installed(Seam* fallback) : fallback_(fallback), current_(fallback) {}

    Seam& get() const { return *current_.load(std::memory_order_acquire); }
    // Null restores the default. The caller keeps `seam` alive while installed.
    void install(Seam* seam) { current_.store(seam ? seam : fallback_, std::memory_order_release); }

  private:
    Seam* fallback_;
    std::atomic<Seam*> current_;
};

} // namespace vantorel

// Defines a seam's slot and its two functions, `Seam& getter()` and
// `void installer(Seam*)`, with `fallback` (a pointer to an object that lives
// as long as the program) as the default. Used once per seam, in the file
// beside the seam's interface.
#define VANTOREL_SEAM_SLOT(Seam, getter, installer, fallback)                                      \
    namespace {                                                                                    \
    ::vantorel::Installed<Seam> getter##Slot{fallback};                                            \
    }                                                                                              \
    Seam& getter() {                                                                               \
        return getter##Slot.get();                                                                 \
    }                                                                                              \
    void installer(Seam* seam) {                                                                   \
        getter##Slot.install(seam);                                                                \
    }
