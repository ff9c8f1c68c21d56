// Runs updateFileMetadata on one path, so a suite running as root can try it as another user.
#include "recording/FileMetadata.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    updateFileMetadata(QString::fromLocal8Bit(argv[1]));
    return 0;
}
