#pragma once

#include <QDataStream>
#include <QDebug>
#include <QDateTime>
#include <QMetaType>
#include <QString>

// A cached screenshot's name, software text and date. Stored in the per-user cache through its
// stream operators: the field order is fixed.
struct ImagesProp
{
    QString name;
    QString software;
    QDateTime date;
};

inline QDataStream& operator<<(QDataStream& out, const ImagesProp& p)
{
    return out << p.name << p.software << p.date;
}

inline QDataStream& operator>>(QDataStream& in, ImagesProp& p)
{
    return in >> p.name >> p.software >> p.date;
}

inline QDebug operator<<(QDebug debug, const ImagesProp& p)
{
    QDebugStateSaver saver(debug);
    debug << p.name << p.software << p.date;
    return debug;
}

Q_DECLARE_METATYPE(ImagesProp)
