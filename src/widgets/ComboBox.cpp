#include "widgets/ComboBox.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>

ComboBox::ComboBox(QWidget* parent)
    : ComboBoxFrame(parent)
    , m_drop(nullptr)
    , m_textLabel(new QLabel(this))
    , m_iconLabel(new QLabel(this))
{
    m_textLabel->setStyleSheet(QStringLiteral("background: none;"));
    m_iconLabel->setStyleSheet(QStringLiteral("background: none;"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_textLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_iconLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    setFrameStyle(QFrame::Box);
    setCursor(Qt::PointingHandCursor);

    connect(this, &ComboBox::clicked, this, &ComboBox::showDropBox);
    m_drop.setItemHeight(UiMetrics::size(30));
    connect(&m_drop, &DropDown::currentIndexChanged, this, &ComboBox::setCurrentIndex);
}

void ComboBox::setItems(const QStringList& items)
{
    m_items = items;
    m_drop.setItems(items);
    QString longest;
    for (const QString& item : items) {
        if (item.size() > longest.size())
            longest = item;
    }
    m_textLabel->setMinimumWidth(
        (items.isEmpty() ? 0 : m_textLabel->fontMetrics().horizontalAdvance(longest))
        + UiMetrics::size(4));
    setCurrentIndex(0);
}

void ComboBox::setIcon(const QPixmap& pixmap)
{
    showIcon(m_iconLabel, m_textLabel, pixmap);
}

QString ComboBox::currentText() const
{
    return m_currentIndex >= 0 && m_currentIndex < m_items.size() ? m_items.at(m_currentIndex)
                                                                   : QString();
}

void ComboBox::showDropBox()
{
    const QPoint point = mapToGlobal(QPoint(0, height() - 1)) + QPoint(0, UiMetrics::size(1));
    m_drop.showDrop(point, width());
}

void ComboBox::setCurrentIndex(int index)
{
    if (index != m_currentIndex) {
        m_currentIndex = index;
        emit currentIndexChanged(index);
        if (sender() == &m_drop)
            emit activated(index);
    }
    m_textLabel->setText(currentText());
}

void ComboBox::clear()
{
    setItems(QStringList());
    setCurrentIndex(-1);
}

void ComboBox::applyStyleSheet()
{
    setStyleSheet(QStringLiteral("ComboBox { border-radius: %1px; background-color: %2; }")
                      .arg(UiMetrics::size(3))
                      .arg(currentBackgroundColor().name(QColor::HexArgb)));
}

#include "moc_ComboBox.cpp"
