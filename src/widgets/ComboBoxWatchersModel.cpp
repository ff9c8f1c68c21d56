#include "widgets/ComboBoxWatchersModel.h"

#include "core/Globals.h"
#include "entities/User.h"
#include "entities/UsersCache.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

ComboBoxWatchersModel::ComboBoxWatchersModel(QObject* parent)
    : ComboBoxAssignModel(parent)
{
}

int ComboBoxWatchersModel::userId(int row) const
{
    return row >= 0 && row < m_userIds.size() ? m_userIds.at(row) : 0;
}

void ComboBoxWatchersModel::toggle(int row)
{
    const int id = userId(row);
    if (m_excludeUsers.contains(id))
        emit usersDel(id);
    else
        emit usersAdd(id);
}

QVariant ComboBoxWatchersModel::data(const QModelIndex& index, int role) const
{
    if (!isValidRow(index))
        return QVariant();

    const int id = m_userIds.at(index.row());
    if (id == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return tr("Watchers");
        case Qt::FontRole: {
            QFont font;
            font.setItalic(true);
            return font;
        }
        case Qt::UserRole:
            return true;
        default:
            return QVariant();
        }
    }

    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::FontRole)
        return QVariant();
    User* user = Globals::instance().usersCache()->user(id);
    if (!user)
        return QVariant();
    if (role == Qt::DisplayRole)
        return user->name();
    if (role == Qt::FontRole)
        return QFont();

    const QString path = m_excludeUsers.contains(id)
        ? QStringLiteral(":/assets/images/FontelloCheckEmpty.png")
        : QStringLiteral(":/assets/images/FontelloCheckSelected.png");
    QPixmap mark(path);
    if (mark.isNull())
        return mark;
    mark = mark.scaledToHeight(m_iconSize, Qt::SmoothTransformation);
    mark.setDevicePixelRatio(qApp->devicePixelRatio());
    return mark;
}

#include "moc_ComboBoxWatchersModel.cpp"
