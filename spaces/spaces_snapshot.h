#pragma once
// What the picker and the Grid both show: every display with its Spaces, the
// windows on each Space and the active Space, read afresh by refresh().
// Observable; main thread only.

#include "common/observable.h"
#include "spaces/space_model.h"
#include "spaces/window_enum.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vantorel {

class SpacesSnapshot : public ObservableModel {
  public:
    // The published properties notify this very object.
    SpacesSnapshot(const SpacesSnapshot&) = delete;
    SpacesSnapshot& operator=(const SpacesSnapshot&) = delete;

    // Three assignments, each published on its own: displays, windows, active Space.
    // `withNames` false: the window records may lack titles and owner names
    // (a view that only counts windows reads far less).
    void refresh(bool withNames = true);
    // refresh() in two steps, for reading away from the main thread: read()
    // on any thread, publish() of what it read on the main thread.
    struct Reading {
        std::vector<DisplaySpaces> displays;
        std::vector<WindowRecord> windows;
        CGSSpaceID active = 0;
    };
    static Reading read(bool withNames = true);
    void publish(Reading reading);
    // refresh() in two steps, for a caller with other work while the window
    // server answers: the displays and the active Space are read and
    // published now and the window list is asked for; the returned call reads
    // and publishes the windows.
    std::function<void()> beginRefresh(bool withNames = true);
    // What changed of windows since the last refresh, as far as the window
    // system told.
    struct WindowChanges {
        std::vector<CGWindowID> moved;   // their Spaces: only those are read again
        std::vector<CGWindowID> renamed; // their titles: their records are read again
        std::vector<CGWindowID> added;   // came: their records are read
        std::vector<CGWindowID> gone;    // managed no more: dropped, nothing is read
    };
    // Brings the windows of the last refresh up to date with `changes` alone
    // and publishes them once. Each keeps its place in that refresh's order;
    // windows that came are placed by the window list's order, read for them
    // (WindowEnum::order), which then orders all. A renamed window the last
    // refresh did not list stays unlisted (a title does not decide that).
    // False, with nothing published, when a moved window is not listed, or
    // windows came and the order cannot be read alone: only a refresh can
    // place them.
    bool refreshWindowsOf(const WindowChanges& changes);
    // refreshWindowsOf() in three steps, for reading away from the main
    // thread: the windows as published, taken on the main thread; brought up
    // to date on any thread (nothing where only a refresh can); published on
    // the main thread.
    struct Windows {
        WindowsBySpace groups;
        std::unordered_map<CGWindowID, std::size_t> order; // front-most first
    };
    Windows publishedWindows() const;
    static std::optional<Windows> readWindowsOf(Windows windows, const WindowChanges& changes);
    void publish(Windows windows);
    // Counts the publications of the windows: a reading begun at one count is
    // out of date once it moved.
    uint64_t windowsPublished() const { return windowsPublished_; }

    Published<std::vector<DisplaySpaces>> displays{[this] { willChange(); }};
    Published<WindowsBySpace> windowsBySpace{[this] { willChange(); }};
    Published<CGSSpaceID> activeSpace{[this] { willChange(); }, 0};

    // The windows on `space`; empty for a Space without windows.
    const std::vector<WindowRecord>& windowsOn(CGSSpaceID space) const;

  protected:
    SpacesSnapshot() = default;
    ~SpacesSnapshot() = default;

  private:
    // Groups `windows` by Space and publishes them, remembering their order.
    void publishWindows(std::vector<WindowRecord> windows);

    // Each listed window's place in the last refresh's order (front-most first).
    std::unordered_map<CGWindowID, std::size_t> order_;
    uint64_t windowsPublished_ = 0;
};

} // namespace vantorel
