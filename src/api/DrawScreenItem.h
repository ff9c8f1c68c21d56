#pragma once

#include <QDateTime>
#include <QString>

// One screenshot the user uploaded, as the draw-screens list gives it.
struct DrawScreenItem {
    QString id;        // the service's id in decimal
    QString url;       // address of the picture
    QDateTime dtaCreate; // local time
};
