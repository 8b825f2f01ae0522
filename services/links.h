#pragma once
// The "Quillon" submenu: links to the maker's pages about the product, opened
// by LinkOpener. A link that cannot be opened is explained in a modal alert,
// the one failure shown that way rather than as a notification.

#include "services/menu_model.h"

#include <array>
#include <string>
#include <string_view>

namespace vantorel {

struct LinkPage {
    std::string_view title;
    std::string_view url;
};

namespace QuillonLinks {

inline constexpr std::array<LinkPage, 5> pages{{
    {"Vantorel on quillon.com", "https://quillon.com/vantorel"},
    {"Support", "https://quillon.com/vantorel/support"},
    {"Privacy Policy", "https://quillon.com/vantorel/privacy"},
    {"Terms", "https://quillon.com/vantorel/terms"},
    {"All Quillon apps", "https://quillon.com"},
}};

// A new "Quillon" item whose submenu holds the pages, with a separator before
// the last one (the maker's home page). Built afresh on every menu rebuild.
MenuItem item();

} // namespace QuillonLinks

// The URL-opening seam: hands an address to the desktop's browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // False when the desktop refused or could not open it.
    virtual bool open(const std::string& url) = 0;
};

enum class AlertStyle { warning, informational, critical };

// The alert seam: a modal alert that returns once the user dismissed it.
class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    virtual void show(const std::string& messageText, const std::string& informativeText,
                      AlertStyle style) = 0;
};

// Null restores the defaults: an opener that refuses everything and a
// presenter that writes the alert to the console. The caller keeps them alive.
void installUrlOpener(UrlOpener* opener);
void installAlertPresenter(AlertPresenter* presenter);

// The target of the link items. One instance, created on first use.
class LinkOpener final : public MenuTarget {
  public:
    static constexpr std::string_view openAction = "open:";

    static LinkOpener& shared();

    void perform(std::string_view action, const MenuItem& item) override;

    // Opens the item's link (its represented value), or explains why not.
    void open(const MenuItem& item);
    // Console line plus the modal alert, for message `message`.
    void fail(const std::string& message);

    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

  private:
    LinkOpener() = default;
};

} // namespace vantorel
