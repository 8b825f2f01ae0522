#pragma once
// The link seams on Qt: the desktop's URL handler and a modal QMessageBox.
// Both need a QApplication on the main thread.

#include "services/links.h"

namespace vantorel::qt {

class QtUrlOpener final : public UrlOpener {
  public:
    bool open(const std::string& url) override;
};

class QtAlertPresenter final : public AlertPresenter {
  public:
    void show(const std::string& messageText, const std::string& informativeText,
              AlertStyle style) override;
};

} // namespace vantorel::qt
