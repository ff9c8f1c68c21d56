#include "entities/EntityBase.h"

#include "core/Globals.h"
#include "widgets/ImageDownloader.h"

#include <QPointer>

EntityBase::EntityBase(QObject* parent) : QObject(parent) {}

EntityBase::~EntityBase() = default;

void EntityBase::setPixmap(const QString& url, QPixmap* target)
{
    if (url.isEmpty()) {
        *target = QPixmap();
        emit dataUpdated();
        return;
    }
    // `target` is a member of this entity: valid exactly as long as the guarded pointer.
    QPointer<EntityBase> self(this);
    *target = Globals::instance().imageDownloader()->get(url, [self, target](const QPixmap& pixmap) {
        if (!self)
            return;
        *target = pixmap;
        emit self->dataUpdated();
    });
}

#include "moc_EntityBase.cpp"
