#include "widgets/ComboBoxIcon.h"

#include "widgets/ComboBoxIconModel.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>

ComboBoxIcon::ComboBoxIcon(QWidget* parent)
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
    m_iconLabel->setAlignment(Qt::AlignLeft);

    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    setFrameStyle(QFrame::Box);
    setCursor(Qt::PointingHandCursor);

    connect(this, &ComboBoxIcon::clicked, this, &ComboBoxIcon::showDropBox);
    m_drop.setItemHeight(UiMetrics::size(30));
    connect(&m_drop, &DropDownIcon::currentIndexChanged, this, &ComboBoxIcon::setCurrentIndex);
}

ComboBoxIcon::~ComboBoxIcon()
{
    // The view may still show the model; detach it before the model goes.
    m_drop.view()->setModel(nullptr);
    delete m_model;
}

void ComboBoxIcon::setTextItems(const QStringList& items)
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

void ComboBoxIcon::setItems(const QStringList& imagePaths)
{
    auto* model = new ComboBoxIconModel();
    model->setIconSize(UiMetrics::size(14));
    for (int i = 0; i < imagePaths.size(); ++i)
        m_items.append(QString());
    model->setItems(imagePaths);
    model->setIconSize(QFontInfo(m_textLabel->font()).pixelSize());
    m_drop.setModel(model);
    // The previous model is no longer shown; a repeated call would otherwise leak it.
    delete m_model;
    m_model = model;
    setCurrentIndex(4);
}

void ComboBoxIcon::setIcon(const QPixmap& pixmap)
{
    showIcon(m_iconLabel, m_textLabel, pixmap);
}

QString ComboBoxIcon::currentText() const
{
    return m_currentIndex >= 0 && m_currentIndex < m_items.size() ? m_items.at(m_currentIndex)
                                                                   : QString();
}

void ComboBoxIcon::selectRow(int row)
{
    m_drop.setCurrentIndex(row);
}

void ComboBoxIcon::showDropBox()
{
    const QPoint point = mapToGlobal(QPoint(0, height() - 1)) + QPoint(0, UiMetrics::size(1));
    m_drop.showDrop(point, width());
}

void ComboBoxIcon::setCurrentIndex(int index)
{
    if (index != m_currentIndex) {
        m_currentIndex = index;
        emit currentIndexChanged(index);
        if (sender() == &m_drop)
            emit activated(index);
    }
    m_textLabel->setText(currentText());
    if (m_model) {
        setIcon(m_model->data(m_model->index(m_currentIndex, 0), Qt::DecorationRole)
                    .value<QPixmap>());
    }
}

void ComboBoxIcon::clear()
{
    setTextItems(QStringList());
    setCurrentIndex(-1);
}

void ComboBoxIcon::applyStyleSheet()
{
    setStyleSheet(QStringLiteral("ComboBoxIcon { border-radius: 0px solid transparent; "
                                 "background-color: %1; }")
                      .arg(currentBackgroundColor().name(QColor::HexArgb)));
}

#include "moc_ComboBoxIcon.cpp"
