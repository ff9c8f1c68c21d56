#include "mainform/ManageCategoriesDelegate.h"

#include "mainform/ManageCategoriesModel.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// Fixed: the icon font's check glyphs.
const QChar kCheckedGlyph(0xE80F);
const QChar kUncheckedGlyph(0xF096);
} // namespace

ManageCategoriesDelegate::ManageCategoriesDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_alignment(Qt::AlignLeft | Qt::AlignVCenter)
    , m_iconFont(QStringLiteral("Fontello"))
{
    m_iconFont.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferQuality));
    m_iconFont.setPixelSize(UiMetrics::size(18));
    m_textFont.setPixelSize(UiMetrics::size(16));
}

QRect ManageCategoriesDelegate::checkSquare(const QRect& cell)
{
    return QRect(cell.topLeft(), QSize(UiMetrics::size(41), UiMetrics::size(41)));
}

void ManageCategoriesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Enabled))
        return;
    painter->save();
    const QRect cell = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(cell, Qt::white);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(cell, UiPalette::hoverBackgroundColor);
    if (index.data(ManageCategoriesModel::PositionRole).toInt() < 0) {
        painter->fillRect(cell, Qt::white);
        painter->restore();
        return;
    }

    const QRect text = cell.adjusted(UiMetrics::size(50), 0, -UiMetrics::size(20), 0);
    const QString weight = index.data(ManageCategoriesModel::WeightRole).toString();
    const QFontMetrics metrics(m_textFont);
    // A long name stops short of the weight instead of running under it.
    const int nameWidth = std::max(0, text.width() - metrics.horizontalAdvance(weight) - UiMetrics::size(10));
    painter->setFont(m_textFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(text, m_alignment, metrics.elidedText(index.data().toString(), Qt::ElideRight, nameWidth));
    painter->setPen(Qt::darkGray);
    painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, weight);

    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    painter->setFont(m_iconFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect glyph(cell.left() + UiMetrics::size(20), cell.top(), cell.height(), cell.height());
    painter->drawText(glyph, m_alignment, QString(checked ? kCheckedGlyph : kUncheckedGlyph));
    painter->restore();
}

QSize ManageCategoriesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    static const QSize size((UiMetrics::mainFormContentWidth - UiMetrics::size(22)) / 2, UiMetrics::size(41));
    return size;
}

bool ManageCategoriesDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress || index.flags() == Qt::NoItemFlags)
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (checkSquare(option.rect).contains(press->pos())) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        event->accept();
        return true;
    }
    emit selectedIndex(index);
    return false;
}

#include "moc_ManageCategoriesDelegate.cpp"
