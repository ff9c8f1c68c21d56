#pragma once

#include <QAbstractListModel>

// The eight ticket priorities of the priority picker, highest (8) first. Each row's text is the
// key that chooses it in the popup: row r reads "ALT+" (8 - r).
class ComboBoxTicketProperty : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int PriorityCount = 8;

    explicit ComboBoxTicketProperty(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
