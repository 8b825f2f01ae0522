// Our `yabai`: without arguments the server for the session the environment
// names (the window system chosen as the application chooses it), with
// arguments a client that hands one command to that server.

#include "yabai/client.h"
#include "yabai/server.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc <= 1)
        return vantorel::yabai_server::runServer();
    return vantorel::yabai_server::runClient(std::vector<std::string>(argv + 1, argv + argc));
}
