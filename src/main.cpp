#include "core/ProcessRoles.h"

int main(int argc, char** argv)
{
    if (isMainProcessRole(argc, argv))
        return runMainProcess(argc, argv);
    return runLauncher(argc, argv);
}
