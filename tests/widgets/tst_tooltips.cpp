#include "TestSupport.h"

#include "widgets/ClickableLabel.h"
#include "widgets/SendButtonToolTip.h"
#include "widgets/ToolTip.h"
#include "widgets/ToolTipWidget.h"
#include "widgets/UiMetrics.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

void sendToolTip(QWidget* watched, const QPoint& pos)
{
    QHelpEvent event(QEvent::ToolTip, pos, watched->mapToGlobal(pos));
    QApplication::sendEvent(watched, &event);
}

void sendLeave(QWidget* watched)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(watched, &event);
}

void click(QWidget* label)
{
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

bool colouredActive(ClickableLabel* label)
{
    return label->styleSheet().contains(SendButtonToolTip::activeColor.name(QColor::HexArgb));
}

} // namespace

class ToolTipsTest : public QObject
{
    Q_OBJECT
private slots:
    void projectToolTip()
    {
        QWidget host;
        host.resize(800, 600);
        auto* list = new QListView(&host);
        list->setGeometry(37, 51, 300, 400);
        QStandardItemModel model;
        auto* first = new QStandardItem(QStringLiteral("Alpha"));
        first->setToolTip(QStringLiteral("<b>Alpha</b> & co"));
        model.appendRow(first);
        model.appendRow(new QStandardItem(QStringLiteral("Beta")));
        list->setModel(&model);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        ToolTip tip(&host, list);
        QWidget* viewport = list->viewport();
        viewport->installEventFilter(&tip);
        QLabel* label = tip.label();
        QCOMPARE(label->objectName(), QStringLiteral("projectToolTip"));
        QVERIFY(label->isHidden());

        const QRect r0 = list->visualRect(model.index(0, 0));
        sendToolTip(viewport, r0.center());
        QVERIFY(label->isVisible());
        // Service text is never read as markup.
        QCOMPARE(label->text(), QStringLiteral("<b>Alpha</b> & co"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QPoint expected = viewport->mapTo(
            &host, QPoint(r0.right() + UiMetrics::size(10),
                          (r0.top() + r0.bottom()) / 2 - (label->height() - 1) / 2));
        QCOMPARE(label->pos(), expected);

        // Below the last row nothing changes and the event passes.
        sendToolTip(viewport, QPoint(5, 390));
        QVERIFY(label->isVisible());

        // A row without tool-tip text hides the label.
        sendToolTip(viewport, list->visualRect(model.index(1, 0)).center());
        QVERIFY(label->isHidden());

        sendToolTip(viewport, r0.center());
        QVERIFY(label->isVisible());
        sendLeave(viewport);
        QVERIFY(label->isHidden());
    }

    void sendKeyChooser()
    {
        QWidget host;
        host.resize(800, 600);
        auto* button = new QPushButton(QStringLiteral("Send"), &host);
        button->setGeometry(600, 500, 80, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        SendButtonToolTip chooser(&host, button);
        button->installEventFilter(&chooser);
        QSignalSpy chosen(&chooser, &SendButtonToolTip::sendKeySequenceChosen);
        ToolTipWidget* popup = chooser.popup();
        QCOMPARE(popup->objectName(), QStringLiteral("sendButtonToolTip"));
        QCOMPARE(popup->anchor(), button);
        QVERIFY(popup->isHidden());
        QCOMPARE(chooser.enterLabel()->text(), QStringLiteral("SEND BY ENTER"));
        QCOMPARE(chooser.ctrlEnterLabel()->text(), QStringLiteral("SEND BY CTRL+ENTER"));

        // Start from Ctrl+Enter, whatever the stored setting is.
        chooser.onSendByCtrlEnterClicked();
        QVERIFY(colouredActive(chooser.ctrlEnterLabel()));
        QVERIFY(!colouredActive(chooser.enterLabel()));

        sendToolTip(button, QPoint(10, 10));
        QVERIFY(popup->isVisible());
        const QRect onHost(popup->pos(), popup->size());
        QCOMPARE(onHost.right(), button->geometry().right());
        QCOMPARE(onHost.bottom() + 1, button->y() + UiMetrics::size(5) + 1);

        chosen.clear();
        click(chooser.enterLabel());
        QCOMPARE(chooser.sequence(), QKeySequence(QStringLiteral("Enter")));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).value<QKeySequence>(), QKeySequence(QStringLiteral("Enter")));
        QVERIFY(colouredActive(chooser.enterLabel()));
        QVERIFY(!colouredActive(chooser.ctrlEnterLabel()));
        QVERIFY(popup->isVisible());

        // Leaving the button onto the chooser keeps it; leaving elsewhere hides it.
        QCursor::setPos(popup->mapToGlobal(popup->rect().center()));
        sendLeave(button);
        QVERIFY(popup->isVisible());
        QCursor::setPos(host.mapToGlobal(QPoint(5, 5)));
        sendLeave(button);
        QVERIFY(popup->isHidden());

        // Leaving the chooser itself hides it.
        sendToolTip(button, QPoint(10, 10));
        QVERIFY(popup->isVisible());
        sendLeave(popup);
        QVERIFY(popup->isHidden());
    }
};

TOVI_TEST_MAIN(ToolTipsTest)
#include "tst_tooltips.moc"
