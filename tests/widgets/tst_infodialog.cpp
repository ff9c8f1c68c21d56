#include "TestSupport.h"

#include "widgets/InfoDialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// How call sites show a message: at most one open dialog per message.
InfoDialog* showOnce(QPointer<InfoDialog>& guard, QWidget* parent, const QString& text)
{
    if (guard)
        return nullptr;
    auto* dialog = new InfoDialog(parent);
    dialog->setText(text);
    dialog->show();
    guard = dialog;
    return dialog;
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

class InfoDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void formAndFlags()
    {
        InfoDialog dialog;
        const auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
        const auto* button = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
        QVERIFY(label);
        QVERIFY(button);
        QCOMPARE(label->text(), QStringLiteral("TextLabel"));
        QCOMPARE(button->text(), QStringLiteral("Close"));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tovi"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(dialog.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!dialog.isModal());
        QCOMPARE(dialog.size(), QSize(529, 209));

        dialog.setText(QStringLiteral("No access to the microphone"));
        QCOMPARE(label->text(), QStringLiteral("No access to the microphone"));
    }

    void languageChangeRestoresFormTexts()
    {
        InfoDialog dialog;
        dialog.setText(QStringLiteral("message"));
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&dialog, &event);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
                 QStringLiteral("TextLabel"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    }

    void closeDeletesAndGuardAllowsNext_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("close button") << true;
        QTest::newRow("window close") << false;
    }

    void closeDeletesAndGuardAllowsNext()
    {
        QFETCH(bool, byButton);
        QWidget parent;
        QPointer<InfoDialog> guard;

        InfoDialog* first = showOnce(guard, &parent, QStringLiteral("Wrong system clock"));
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(!showOnce(guard, &parent, QStringLiteral("Wrong system clock")));
        QCOMPARE(parent.findChildren<InfoDialog*>().size(), 1);

        if (byButton)
            first->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        else
            first->close();
        flushDeletes();
        QVERIFY(guard.isNull());

        InfoDialog* second = showOnce(guard, &parent, QStringLiteral("Wrong system clock"));
        QVERIFY(second);
        QCOMPARE(parent.findChildren<InfoDialog*>().size(), 1);
    }
};

TOVI_TEST_MAIN(InfoDialogTest)
#include "tst_infodialog.moc"
