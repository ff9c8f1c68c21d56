#pragma once

#include <QCompleter>

// The tag completer of the name field, over the grid of ListProxyModel. Up and Down on the grid
// go to the grid's own navigation; the text a pick puts into the field is that of the cell the
// user picked, in whatever column. While a tag is chosen it completes nothing. GUI thread only.
class CustomCompliter : public QCompleter
{
    Q_OBJECT
public:
    using QCompleter::QCompleter;

    void setTagChosen(bool chosen) { m_tagChosen = chosen; }
    bool isTagChosen() const { return m_tagChosen; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    QString pathFromIndex(const QModelIndex& index) const override;
    QStringList splitPath(const QString& path) const override;

private:
    bool m_tagChosen = false;
};
