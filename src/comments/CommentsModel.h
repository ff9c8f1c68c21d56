#pragma once

#include <QAbstractListModel>

class EntityCollection;

// The rows of a ticket's discussion. For now a stand-in: a placeholder row under the header bar,
// one row per comment, a placeholder row under the composer, and the signals the main form
// wires; the rows themselves come with the discussion list.
class CommentsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CommentsModel(EntityCollection* comments, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The composer's placeholder row changed its height.
    void updateLastRow();

signals:
    void parsingStarted();
    void parsingFinished();
    // The whole discussion must be loaded again.
    void invalidate();

private:
    EntityCollection* m_comments;
};
