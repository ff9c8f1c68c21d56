#pragma once

#include <QWidget>

class CustomQListView;
class ComboBoxPropertyDelegate;
class QAbstractItemModel;
class QModelIndex;

// Base of the frameless property pickers: one list whose height follows its rows (at most 16
// shown, the rest scroll), placed by the owner at a global point. Subclasses build the view,
// delegate and layout and decide what a choice does.
class DropBase : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxVisibleRows = 16;

    void setModel(QAbstractItemModel* model);
    // Also sets the view's font to a pixel size that suits the row height.
    void setItemHeight(int height);
    void setCurrentIndex(int row);
    int currentIndex() const { return m_currentIndex; }
    int textWidth(const QString& text) const;
    CustomQListView* view() const { return m_view; }
    // The height the popup takes for its model's rows.
    int dropHeight() const;

    void setVisible(bool visible) override;

public slots:
    void showDrop(const QPoint& globalPos, int width, bool directionUp = false);

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

protected:
    explicit DropBase(QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Steps 2 to 6 of every member: view and delegate wiring, margins, style.
    void setUpView(CustomQListView* view, Qt::WindowFlags flags, int margin,
                   const QString& textColor);

    CustomQListView* m_view = nullptr;
    int m_layoutMarginTop = 0;
    int m_layoutMarginBottom = 0;
    ComboBoxPropertyDelegate* m_delegate = nullptr;
    int m_currentIndex = -1;

protected slots:
    virtual void selected(const QModelIndex& index) = 0;
};
