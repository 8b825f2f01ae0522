// The running application (started by `vantorel` without options). Given a
// diagnostic option it behaves like `vantorel`.

#include "app/application.h"
#include "app/launch.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vantorel;
    if (const auto status = runDiagnostics(std::vector<std::string>(argv, argv + argc)))
        return *status;
    return runApplication(argc, argv);
}
