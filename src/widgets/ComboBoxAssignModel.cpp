#include "widgets/ComboBoxAssignModel.h"

#include "core/Globals.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QFont>
#include <QGuiApplication>
#include <QPixmap>

ComboBoxAssignModel::ComboBoxAssignModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_iconSize(UiMetrics::size(30))
{
}

void ComboBoxAssignModel::setUsers(const QList<int>& ids)
{
    beginResetModel();
    m_userIds = ids;
    endResetModel();
}

int ComboBoxAssignModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_userIds.size();
}

bool ComboBoxAssignModel::isValidRow(const QModelIndex& index) const
{
    return index.isValid() && index.row() < m_userIds.size();
}

QVariant ComboBoxAssignModel::data(const QModelIndex& index, int role) const
{
    if (!isValidRow(index))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::FontRole)
        return QVariant();

    const int id = m_userIds.at(index.row());
    const qreal ratio = qApp->devicePixelRatio();
    if (id == 0) {
        if (role == Qt::DisplayRole)
            return tr("Nobody");
        if (role == Qt::FontRole)
            return QFont();
        QPixmap nobody = PixmapUtils::svgPixmap(QStringLiteral(":/assets/images/nobody.svg"),
                                                QSize(m_iconSize, m_iconSize), 2, false, ratio);
        nobody.setDevicePixelRatio(ratio);
        return nobody;
    }

    User* user = Globals::instance().usersCache()->user(id);
    if (!user)
        return QVariant();
    if (role == Qt::DisplayRole)
        return user->name();
    if (role == Qt::FontRole)
        return QFont();

    const QSize size(m_iconSize, m_iconSize);
    const QPixmap avatar = user->avatarPixmap();
    if (avatar.isNull())
        return PixmapUtils::nameLogo(user->name(), Qt::white, QColor(0xb22222), size, false,
                                     false, 0, QStringLiteral("Sans Serif"));
    QPixmap round = PixmapUtils::roundLogo(
        avatar.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation), size, false, false);
    round.setDevicePixelRatio(ratio);
    return round;
}

#include "moc_ComboBoxAssignModel.cpp"
