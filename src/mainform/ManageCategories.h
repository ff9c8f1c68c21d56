#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// The page of a project's tags. For now a stand-in: it keeps what it is given and has the
// signals the main form turns into requests.
class ManageCategories : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    void setCategories(const QStringList& names, const QList<int>& weights)
    {
        m_names = names;
        m_weights = weights;
    }
    void resetPage() { emit showSuggestedtags(0); }
    QStringList names() const { return m_names; }

signals:
    void changeCategory(int idx, const QString& name, const QString& weight);
    void createCategory(const QString& name, const QString& weight);
    void deleteCategories(const QList<int>& idxCategories);
    void showSuggestedtags(int show);
    void moveSuggested(const QList<int>& idxCategories);

private:
    QStringList m_names;
    QList<int> m_weights;
};
