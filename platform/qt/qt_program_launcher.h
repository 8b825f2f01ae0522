#pragma once
// The program-launch seam on Linux: programs are found on PATH and started
// detached, without a shell.

#include "menu/notification_settings.h"

namespace vantorel::qt {

class QtProgramLauncher final : public ProgramLauncher {
  public:
    std::optional<std::string> findProgram(const std::string& name) override;
    bool startDetached(const std::vector<std::string>& argv) override;
};

} // namespace vantorel::qt
