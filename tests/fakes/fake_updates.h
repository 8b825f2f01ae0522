#pragma once
// A stand-in for the update presenter: records what the user would be told.

#include "services/updater.h"

#include <string>
#include <vector>

namespace vantorel::test {

class RecordingPresenter : public UpdatePresenter {
  public:
    std::vector<std::string> said;
    void showUpdate(const std::string& v, const std::string& url) override {
        said.push_back("update " + v + " " + url);
    }
    void showUpToDate(const std::string& v) override { said.push_back("up to date " + v); }
    void showError(const std::string& text) override { said.push_back("error " + text); }
    RecordingPresenter() { installUpdatePresenter(this); }
    ~RecordingPresenter() override { installUpdatePresenter(nullptr); }
};

} // namespace vantorel::test
