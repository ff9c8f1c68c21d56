#include "widgets/PriorityKeys.h"

#include "widgets/GlobalHotKey.h"

#include <QKeyEvent>

int PriorityKeys::level(const QKeyEvent* event)
{
    if (event->modifiers() != Qt::AltModifier && event->modifiers() != Qt::ControlModifier)
        return 0;
    const int key = event->key();
    return key >= Qt::Key_1 && key < Qt::Key_1 + LevelCount ? key - Qt::Key_0 : 0;
}

QString PriorityKeys::text(int level)
{
    for (const QLatin1String modifier : {QLatin1String("ALT"), QLatin1String("CTRL")}) {
        const QString key = QStringLiteral("%1+%2").arg(modifier).arg(level);
        if (GlobalHotKey::refusalFor(key, nullptr) == GlobalHotKey::Refusal::None)
            return key;
    }
    return QString();
}
