#pragma once

#include <QAbstractListModel>
#include <QString>

#include <array>

// The eight ticket priorities of the priority picker, highest (8) first. Each row's text is the
// key that chooses it (PriorityKeys), as it stood when the model was made: row r reads "ALT+"
// (8 - r) unless that combination is held elsewhere.
class ComboBoxTicketProperty : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int PriorityCount = 8;

    explicit ComboBoxTicketProperty(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // By row.
    std::array<QString, PriorityCount> m_keys;
};
