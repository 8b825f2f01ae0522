#pragma once
// A stand-in `yabai` for unit tests: a small shell script in a temporary
// folder that the client lookup is pointed at. Its behaviour is steered by
// files beside it, and it records every command line in "calls".
//   client: "spaces.json" is printed for a query; "query_sleep" makes the
//           query hang; "move_fails" makes a move exit 1; "down", or a
//           server that is not alive (see below), gives "failed to connect".
//   server: started with no arguments, it counts its starts in "starts",
//           writes its pid to "server.pid" and "server start N" to stderr,
//           then exits with the code in "server_exit" if present, else sleeps.
//           A server answers queries only while it runs and "silent" is absent.

#include "mover/yabai.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vantorel::test {

class FakeYabai {
  public:
    explicit FakeYabai(bool needsServer = false) {
        std::ofstream script(dir_ + "/yabai");
        script << R"(#!/bin/sh
d=$(dirname "$0")
if [ $# -eq 0 ]; then
  n=$(cat "$d/starts" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$d/starts"
  echo "server start $n" >&2
  echo $$ > "$d/server.pid"
  if [ -f "$d/server_exit" ]; then exit $(cat "$d/server_exit"); fi
  exec sleep 1000
fi
echo "$*" >> "$d/calls"
if [ -f "$d/down" ]; then echo "yabai-msg: failed to connect to socket" >&2; exit 1; fi
)";
        if (needsServer)
            script
                << R"(if [ -f "$d/silent" ] || ! [ -f "$d/server.pid" ] || ! kill -0 $(cat "$d/server.pid") 2>/dev/null; then
  echo "yabai-msg: failed to connect to socket" >&2; exit 1
fi
)";
        script << R"(case "$2" in
query) if [ -f "$d/query_sleep" ]; then exec sleep 10; fi; cat "$d/spaces.json" ;;
window) if [ -f "$d/move_fails" ]; then echo "could not locate the window" >&2; exit 1; fi ;;
space) while [ -f "$d/focus_hold" ]; do sleep 0.01; done ;;
esac
)";
        script.close();
        std::filesystem::permissions(dir_ + "/yabai", std::filesystem::perms::owner_all);
        Yabai::setExecutableDirForTesting(dir_);
    }
    ~FakeYabai() {
        Yabai::setExecutableDirForTesting(std::nullopt);
        Yabai::setTimeOutForTesting(std::nullopt);
    }

    const std::string& dir() const { return dir_; }
    std::string binary() const { return dir_ + "/yabai"; }
    void put(const std::string& name, const std::string& content = "") const {
        std::ofstream(dir_ + "/" + name) << content;
    }
    void remove(const std::string& name) const { std::filesystem::remove(dir_ + "/" + name); }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::istringstream in(read("calls"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

  private:
    TempDir temp_{"vantorel-fake-yabai"};
    std::string dir_ = temp_.path().string();
};

} // namespace vantorel::test
