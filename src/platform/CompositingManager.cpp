#include "platform/CompositingManager.h"

#include <QX11Info>

bool compositingManagerRunning()
{
    return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning(QX11Info::appScreen());
}
