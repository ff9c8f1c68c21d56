#include "core/ProcessRoles.h"
#include "core/StartupTrace.h"

int main(int argc, char** argv)
{
    StartupTrace::mark("main entered");
    if (isMainProcessRole(argc, argv))
        return runMainProcess(argc, argv);
    return runLauncher(argc, argv);
}
