#pragma once

#include <QWidget>

class ListViewDelegate;
class QAbstractItemModel;
class QListView;
class QStringListModel;

// The dark microphone list of the record toolbar. A child widget, not a window: it does not close
// on outside presses, only when a row is chosen or its owner hides it, and it is kept on the
// screen that holds its anchor point.
class DropMic : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxVisibleRows = 16;

    explicit DropMic(QWidget* parent = nullptr);

    // The caller owns the model; a string model made by setItems is dropped.
    void setModel(QAbstractItemModel* model);
    void setItems(const QStringList& items);
    void setItemHeight(int height);
    void setCurrentIndex(int row);
    int currentIndex() const;
    QListView* view() const { return m_view; }
    // The list's rectangle for a global point and width, shifted into the screen `screen`.
    QRect placement(const QPoint& globalPos, int width, const QRect& screen) const;

public slots:
    // `par` is the widget whose coordinates the popup is placed in (its parent).
    void showDrop(const QPoint& globalPos, int width, const QWidget* par);

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void selected();

private:
    QListView* m_view;
    int m_layoutMarginTop = 0;
    int m_layoutMarginBottom = 0;
    QStringListModel* m_ownModel = nullptr;
    ListViewDelegate* m_delegate;
};
