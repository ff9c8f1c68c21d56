#include "TestSupport.h"

#include "core/Globals.h"
#include "widgets/ClickableLabel.h"
#include "widgets/QuickLineEdit.h"
#include "widgets/UiMetrics.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

class TestQuickLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        qApp->installEventFilter(Globals::instance().appEventFilter());
    }

    void init()
    {
        m_window = new QWidget;
        m_window->resize(300, 200);
        m_edit = new QuickLineEdit(m_window);
        m_edit->setGeometry(10, 10, 200, 30);
        m_other = new QPushButton(QStringLiteral("other"), m_window);
        m_other->setGeometry(10, 100, 100, 30);
        m_label = new QLabel(QStringLiteral("label"), m_window);
        m_label->setGeometry(150, 100, 100, 30);
        m_window->show();
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        delete m_window;
    }

    void pressesWhileFocused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("finished");
        QTest::addColumn<int>("cancelled");
        QTest::newRow("accept mark") << QStringLiteral("mark") << 1 << 0;
        QTest::newRow("own text") << QStringLiteral("edit") << 0 << 0;
        QTest::newRow("other widget") << QStringLiteral("label") << 0 << 1;
        // The button takes the focus before the press is reported: one cancel, from the focus loss.
        QTest::newRow("widget taking focus") << QStringLiteral("other") << 0 << 1;
        QTest::newRow("added finish object") << QStringLiteral("finish") << 1 << 0;
        // The label leaves the press unaccepted, so its parent is reported too; that report
        // must not cancel what the label's report decided.
        QTest::newRow("added ignored object") << QStringLiteral("ignored") << 0 << 0;
    }

    void pressesWhileFocused()
    {
        QFETCH(QString, target);
        QFETCH(int, finished);
        QFETCH(int, cancelled);
        if (target == QLatin1String("finish"))
            m_edit->addFinishObject(m_label);
        if (target == QLatin1String("ignored"))
            m_edit->addIgnoredObject(m_label);
        m_edit->setFocus();
        QVERIFY(m_edit->hasFocus());
        QSignalSpy finishedSpy(m_edit, &QuickLineEdit::editFinished);
        QSignalSpy cancelledSpy(m_edit, &QuickLineEdit::editCancelled);

        QWidget* widget = m_label;
        if (target == QLatin1String("mark"))
            widget = m_edit->acceptButton();
        else if (target == QLatin1String("edit"))
            widget = m_edit;
        else if (target == QLatin1String("other"))
            widget = m_other;
        // Only the press counts: the release is left out on purpose.
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));

        QCOMPARE(finishedSpy.count(), finished);
        QCOMPARE(cancelledSpy.count(), cancelled);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    }

    void eachPressIsJudged()
    {
        m_edit->setFocus();
        QSignalSpy cancelled(m_edit, &QuickLineEdit::editCancelled);
        QTest::mouseClick(m_label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QTest::mouseClick(m_label, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QCOMPARE(cancelled.count(), 2);
    }

    void pressesWithoutFocusChangeNothing()
    {
        m_other->setFocus();
        QVERIFY(!m_edit->hasFocus());
        QSignalSpy finished(m_edit, &QuickLineEdit::editFinished);
        QSignalSpy cancelled(m_edit, &QuickLineEdit::editCancelled);
        m_edit->addFinishObject(m_label);
        QTest::mouseClick(m_label, Qt::LeftButton);
        QTest::mouseClick(m_other, Qt::LeftButton);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(cancelled.count(), 0);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("finished");
        QTest::addColumn<int>("cancelled");
        QTest::newRow("Return") << int(Qt::Key_Return) << 1 << 0;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 1 << 0;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << 1;
        QTest::newRow("a letter") << int(Qt::Key_A) << 0 << 0;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, finished);
        QFETCH(int, cancelled);
        m_edit->setFocus();
        QSignalSpy finishedSpy(m_edit, &QuickLineEdit::editFinished);
        QSignalSpy cancelledSpy(m_edit, &QuickLineEdit::editCancelled);
        QTest::keyClick(m_edit, Qt::Key(key));
        QCOMPARE(finishedSpy.count(), finished);
        QCOMPARE(cancelledSpy.count(), cancelled);
    }

    void focusLoss()
    {
        m_edit->setFocus();
        QSignalSpy cancelled(m_edit, &QuickLineEdit::editCancelled);

        QFocusEvent windowDeactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(m_edit, &windowDeactivated);
        QCOMPARE(cancelled.count(), 0);

        m_edit->setFocus();
        m_other->setFocus(Qt::TabFocusReason);
        QCOMPARE(cancelled.count(), 1);
    }

    void acceptMarkPlacement_data()
    {
        QTest::addColumn<int>("fontPixels");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("gap");
        QTest::newRow("15 px font") << 15 << 28 << 1;
        QTest::newRow("30 px font") << 30 << 26 << 2;
        QTest::newRow("tiny font, gap never 0") << 5 << 28 << 1;
    }

    void acceptMarkPlacement()
    {
        QFETCH(int, fontPixels);
        QFETCH(int, side);
        QFETCH(int, gap);
        UiMetrics::basePixelSize = fontPixels;
        QuickLineEdit edit;
        edit.resize(200, 30);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        UiMetrics::basePixelSize = 15;

        const QRect mark = edit.acceptButton()->geometry();
        QCOMPARE(mark.size(), QSize(side, side));
        QCOMPARE(mark.right(), 200 - 1 - gap);
        QCOMPARE(mark.top(), 29 / 2 - (side - 1) / 2);
        QCOMPARE(edit.textMargins().right(), side);
        QVERIFY(!edit.acceptButton()->pixmap(Qt::ReturnByValue).isNull());
    }

private:
    QWidget* m_window = nullptr;
    QuickLineEdit* m_edit = nullptr;
    QPushButton* m_other = nullptr;
    QLabel* m_label = nullptr;
};

TOVI_TEST_MAIN(TestQuickLineEdit)
#include "tst_quicklineedit.moc"
