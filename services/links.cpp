/*
 * Builds the submenu of web links and opens the one that was chosen. Each link item carries its
 * URL as represented value and targets the shared LinkOpener, whose perform() passes the item on
 * to open(). Opening goes through the installed UrlOpener, and a bad link or a refusal ends in
 * fail(), which reports it.
 */
#include "services/links.h"

#include "common/installed.h"
#include "common/log.h"
#include "services/web_url.h"

namespace vantorel {

namespace {

class RefusingOpener final : public UrlOpener {
  public:
    bool open(const std::string&) override { return false; }
};

class ConsoleAlerts final : public AlertPresenter {
  public:
    void show(const std::string& messageText, const std::string& informativeText,
              AlertStyle) override {
        Log::console("alert: " + messageText + ": " + informativeText);
    }
};

// The slots below start on these two objects, so until others are installed a click on a link ends
// in a refusal and a console alert.
RefusingOpener refusingOpener;
ConsoleAlerts consoleAlerts;
Installed<UrlOpener> installedOpener{&refusingOpener};
Installed<AlertPresenter> installedPresenter{&consoleAlerts};

} // namespace

void installUrlOpener(UrlOpener* opener) {
    installedOpener.install(opener);
}

void installAlertPresenter(AlertPresenter* presenter) {
    installedPresenter.install(presenter);
}

namespace QuillonLinks {

MenuItem item() {
    MenuItem parent;
    parent.title = "Quillon";
    parent.submenu.emplace();
    for (size_t i = 0; i < pages.size(); ++i) {
        // Index 4 is the fifth and last page; this number must move with it when the list changes.
        if (i == 4)
            parent.submenu->addSeparator();
        MenuItem link;
        link.title = std::string(pages[i].title);
        link.action = std::string(LinkOpener::openAction);
        link.target = &LinkOpener::shared();
        link.representedValue = std::string(pages[i].url);
        parent.submenu->add(std::move(link));
    }
    return parent;
}

} // namespace QuillonLinks

LinkOpener& LinkOpener::shared() {
    static LinkOpener instance;
    return instance;
}

void LinkOpener::perform(std::string_view action, const MenuItem& item) {
    if (action == openAction)
        open(item);
}

void LinkOpener::open(const MenuItem& item) {
    // Presence is tested first because the URL check dereferences the value.
    if (item.representedValue && isSecureWebURL(*item.representedValue)) {
        const std::string& url = *item.representedValue;
        if (!installedOpener.get().open(url))
            fail("macOS refused to open " + url);
        return;
    }
    fail("'" + item.title + "' has no valid link");
}

void LinkOpener::fail(const std::string& message) {
    Log::console("Quillon link: " + message);
    // Comes after the log line because show() returns only once the alert is dismissed.
    installedPresenter.get().show("Could not open the page", message, AlertStyle::warning);
}

} // namespace vantorel
