#include "TestSupport.h"
#include "TicketNames.h"
#include "XTestInput.h"

#include "mainform/CustomCompliter.h"
#include "mainform/ListProxyModel.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "widgets/TicketCategoryTableView.h"
#include "widgets/UiMetrics.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QVBoxLayout>

using tovi::test::waitFor;

namespace {

QStringList names(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(QStringLiteral("Tag %1").arg(i, 2, 10, QLatin1Char('0')));
    return list;
}

// The name field in a window of its own, as the discussion header holds it.
struct Field {
    QWidget window;
    TicketNameEditCompleter* edit = new TicketNameEditCompleter(&window);
    Field()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(edit);
        window.resize(UiMetrics::mainFormContentWidth, 60);
        window.move(80, 80);
    }
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    QAbstractItemView* popup() const { return edit->completer()->popup(); }
};

} // namespace

// The tag chip and the name field's tag completer: the grid the offers are laid out in, when a
// typed name counts as a new tag, and the popup under a real window manager with real input.
class TestTagEntry : public QObject
{
    Q_OBJECT
private:
    XTestInput m_input;

    void clickAt(const QPoint& global) { m_input.clickAt(global); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
    }

    // Names fill the grid column by column, 5 rows, up to 3 columns; empty cells have nothing.
    void gridOfNames_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("none") << 0 << 0 << 1;
        QTest::newRow("three") << 3 << 3 << 1;
        QTest::newRow("five") << 5 << 5 << 1;
        QTest::newRow("six") << 6 << 5 << 2;
        QTest::newRow("ten") << 10 << 5 << 2;
        QTest::newRow("eleven") << 11 << 5 << 3;
        QTest::newRow("twelve") << 12 << 5 << 3;
        QTest::newRow("twenty") << 20 << 5 << 3;
    }
    void gridOfNames()
    {
        QFETCH(int, count);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QStringListModel source(names(count));
        ListProxyModel grid(5);
        grid.setSourceModel(&source);
        QCOMPARE(grid.rowCount(), rows);
        QCOMPARE(grid.columnCount(), columns);
        QCOMPARE(grid.rowCount(grid.index(0, 0)), 0);
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) {
                const int s = r + c * 5;
                const QModelIndex cell = grid.index(r, c);
                if (s < count) {
                    QCOMPARE(cell.data().toString(), names(count).at(s));
                    QVERIFY(grid.flags(cell) != Qt::NoItemFlags);
                } else {
                    QVERIFY(!cell.data().isValid());
                    QCOMPARE(grid.flags(cell), Qt::NoItemFlags);
                    QVERIFY(!grid.hasChildren(cell));
                }
            }
        }
        // Twenty: names 16 to 20 have no cell.
        if (count == 20)
            QCOMPARE(grid.index(4, 2).data().toString(), QStringLiteral("Tag 15"));
    }

    // Any structural change of the source resets the grid; data changes move with their cells.
    void gridFollowsItsSource()
    {
        QStringListModel source(names(7));
        ListProxyModel grid(5);
        grid.setSourceModel(&source);
        QSignalSpy resets(&grid, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&grid, &QAbstractItemModel::dataChanged);
        source.insertRows(0, 1);
        source.removeRows(0, 2);
        source.setStringList(names(2));
        QCOMPARE(resets.count(), 3);
        QCOMPARE(grid.columnCount(), 1);
        source.setStringList(names(7));
        source.setData(source.index(6), QStringLiteral("Renamed"));
        QCOMPARE(changes.last().at(0).toModelIndex(), grid.index(1, 1));
        grid.setSourceModel(nullptr);
        QCOMPARE(grid.rowCount(), 0);
    }

    // After an edit: is the text (simplified) a new tag name of at least two characters?
    void newTagOrNot_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hide");
        QTest::newRow("one character") << "D" << true;
        QTest::newRow("an existing name in other case") << "design" << true;
        QTest::newRow("a prefix of a name") << "Des" << false;
        QTest::newRow("a new name") << "Brand new" << false;
        QTest::newRow("blanks around an existing name") << "  Backend " << true;
        QTest::newRow("a doubled blank in a name") << "Copy  &  text" << true;
        QTest::newRow("nothing") << "" << true;
    }
    void newTagOrNot()
    {
        QFETCH(QString, typed);
        QFETCH(bool, hide);
        TicketNameEditCompleter edit;
        edit.setTags({"Design", "Backend", "Copy & text"});
        QSignalSpy addtag(&edit, &TicketNameEditCompleter::addtag);
        edit.setText(typed);
        emit edit.textEdited(typed);
        QCOMPARE(addtag.count(), 1);
        QCOMPARE(addtag.last().at(0).toBool(), hide);

        // With a tag chosen the field is the name alone: nothing is said.
        edit.markTagChosen(true);
        emit edit.textEdited(typed);
        QCOMPARE(addtag.count(), 1);
    }

    void savedName()
    {
        TicketNameEditCompleter edit;
        edit.setSavedText("Landing page layout");
        QCOMPARE(edit.text(), QString("Landing page layout"));
        QCOMPARE(edit.cursorPosition(), 0);
        edit.setText("LANDING PAGE LAYOUT");
        QVERIFY(!edit.isTextChanged());
        edit.setText("Landing page");
        QVERIFY(edit.isTextChanged());
        edit.restoreSavedText();
        QCOMPARE(edit.text(), QString("Landing page layout"));
        QCOMPARE(edit.maxLength(), 64);
    }

    // A saved name of any length shows whole and counts as unchanged until the user edits it;
    // an edit keeps the rest of it whole, and may make it one character longer than the service
    // took it, no more.
    void longSavedNameWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("95") << 95;
        QTest::newRow("200") << 200;
        QTest::newRow("120000") << 120000;
    }
    void longSavedNameWhole()
    {
        QFETCH(int, length);
        const QString name = tovi::test::ticketName(length);
        QCOMPARE(name.size(), length);
        TicketNameEditCompleter edit;
        edit.setSavedText(name);
        QCOMPARE(edit.text(), name);
        QCOMPARE(edit.savedText(), name);
        QCOMPARE(edit.cursorPosition(), 0);
        QVERIFY(!edit.isTextChanged());
        edit.restoreSavedText();
        QCOMPARE(edit.text(), name);
        QVERIFY(!edit.isTextChanged());

        QTest::keyClick(&edit, Qt::Key_End);
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(edit.text(), name + "x");
        QVERIFY(edit.isTextChanged());
        QTest::keyClick(&edit, Qt::Key_Y);
        QCOMPARE(edit.text(), name + "x");
        // At its start as well as at its end.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Home);
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(edit.text(), "x" + name);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), name);
        QTest::keyClick(&edit, Qt::Key_End);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, "!");
        QCOMPARE(edit.text(), name.chopped(1) + "!");
        QVERIFY(edit.isTextChanged());
        edit.restoreSavedText();
        QCOMPARE(edit.text(), name);
        QVERIFY(!edit.isTextChanged());

        // What the user was typing, shown again after the saved name changed under it.
        edit.setSavedText("Short");
        QCOMPARE(edit.maxLength(), int(TicketNameEditCompleter::kNameLimit));
        edit.showTyped(name, 7);
        QCOMPARE(edit.text(), name);
        QCOMPARE(edit.cursorPosition(), 7);
        QVERIFY(edit.isTextChanged());
    }

    // Typing stops at the limit and the field says so under it, also for a key or a paste that
    // the full field refuses; room made again, or the focus gone, takes the notice away.
    void typingLimitSaid()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new TicketNameEditCompleter(&window);
        auto* other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addStretch(1);
        layout->addWidget(other);
        window.resize(UiMetrics::mainFormContentWidth, 160);
        window.move(80, 80);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QVERIFY(waitFor([edit] { return edit->hasFocus(); }));
        QSignalSpy reached(edit, &TicketNameEditCompleter::limitReached);

        const QString typed = QStringLiteral("Invoices cannot be downloaded from the billing page after the renewal");
        QVERIFY(typed.size() > TicketNameEditCompleter::kNameLimit);
        QTest::keyClicks(edit, typed.left(TicketNameEditCompleter::kNameLimit - 1));
        QVERIFY(!edit->limitNotice());
        QCOMPARE(reached.count(), 0);
        QTest::keyClicks(edit, typed.mid(TicketNameEditCompleter::kNameLimit - 1));
        QCOMPARE(edit->text(), typed.left(TicketNameEditCompleter::kNameLimit));
        QLabel* notice = edit->limitNotice();
        QVERIFY(notice);
        QCOMPARE(notice->text(), QString("The name is at its limit of 64 characters."));
        QCOMPARE(reached.count(), 1 + typed.size() - TicketNameEditCompleter::kNameLimit);
        QVERIFY(notice->geometry().top() >= edit->geometry().bottom());
        QVERIFY(window.rect().contains(notice->geometry()));
        QVERIFY(!tovi::test::savePicture(&window, "name-limit-notice").isNull());

        const QString last(typed.at(TicketNameEditCompleter::kNameLimit - 1));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!edit->limitNotice());
        QTest::keyClicks(edit, last);
        QVERIFY(edit->limitNotice());
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(!edit->limitNotice());
        QTest::keyClicks(edit, last);
        QApplication::clipboard()->setText("more");
        reached.clear();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), typed.left(TicketNameEditCompleter::kNameLimit));
        QCOMPARE(reached.count(), 1);

        // A longer saved name: its own length and one character more is the room.
        const QString saved = tovi::test::ticketName(95);
        edit->setSavedText(saved);
        QVERIFY(!edit->limitNotice());
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "x");
        QCOMPARE(edit->text(), saved + "x");
        QVERIFY(edit->limitNotice());
        QCOMPARE(edit->limitNotice()->text(), QString("The name is at its limit of 96 characters."));
        QTest::keyClicks(edit, "y");
        QCOMPARE(edit->text(), saved + "x");
        QVERIFY(edit->isTextChanged());

        other->setFocus();
        QVERIFY(waitFor([edit] { return !edit->limitNotice(); }));
    }

    // Characters replaced say nothing of the limit, in a name at the limit or one character short
    // of it: only typing that makes the name reach the limit, or a key the full field refuses, is
    // said.
    void replacingSaysNothing()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new TicketNameEditCompleter(&window);
        layout->addWidget(edit);
        layout->addStretch(1);
        window.resize(UiMetrics::mainFormContentWidth, 160);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QVERIFY(waitFor([edit] { return edit->hasFocus(); }));
        const QString saved = tovi::test::ticketName(199);
        edit->setSavedText(saved);
        QSignalSpy reached(edit, &TicketNameEditCompleter::limitReached);

        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClicks(edit, "Q");
        QCOMPARE(edit->text(), saved.chopped(1) + "Q");
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClicks(edit, "Z");
        QCOMPARE(edit->text(), "Z" + saved.mid(1).chopped(1) + "Q");
        QCOMPARE(reached.count(), 0);
        QVERIFY(!edit->limitNotice());

        // The one character more reaches the limit: said.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "R");
        QCOMPARE(edit->text().size(), 200);
        QCOMPARE(reached.count(), 1);
        QCOMPARE(edit->limitNotice()->text(), QString("The name is at its limit of 200 characters."));

        // At the limit, replaced by a key and by a paste of as many characters: nothing more said.
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClicks(edit, "Y");
        QTest::keyClick(edit, Qt::Key_End);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
        QApplication::clipboard()->setText("abc");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text().size(), 200);
        QVERIFY(edit->text().endsWith("abc"));
        QCOMPARE(reached.count(), 1);
        // A key the full field refuses is said.
        QTest::keyClicks(edit, "S");
        QCOMPARE(edit->text().size(), 200);
        QCOMPARE(reached.count(), 2);
    }

    // setTagChosen clears what the pick put into the field 50 ms later; markTagChosen does not.
    void choosingATag()
    {
        TicketNameEditCompleter edit;
        edit.setText("Design");
        edit.markTagChosen(true);
        QVERIFY(edit.isTagChosen());
        QTest::qWait(120);
        QCOMPARE(edit.text(), QString("Design"));
        edit.markTagChosen(false);
        edit.setTagChosen(true);
        QCOMPARE(edit.text(), QString("Design"));
        QVERIFY(waitFor([&] { return edit.text().isEmpty(); }, 2000));
        QCOMPARE(edit.gridCompleter()->splitPath("De"), QStringList{"+-&#^>"});
        edit.setTagChosen(false);
        QVERIFY(edit.gridCompleter()->splitPath("De") != QStringList{"+-&#^>"});
    }

    // The popup under openbox, driven by real clicks and keys: all tags on a press into the
    // empty field, grid navigation with the arrows, and a pick in the third column.
    void popupWithRealInput()
    {
        Field f;
        f.edit->setTags(names(12));
        QSignalSpy all(f.edit, &TicketNameEditCompleter::allComplitition);
        QSignalSpy activated(f.edit->completer(), qOverload<const QString&>(&QCompleter::activated));
        QVERIFY(f.show());

        clickAt(f.edit->mapToGlobal(f.edit->rect().center()));
        QVERIFY(waitFor([&] { return f.edit->isPopupVisible(); }));
        QCOMPARE(all.count(), 1);
        QAbstractItemView* popup = f.popup();
        QCOMPARE(qobject_cast<TicketCategoryTableView*>(popup), f.edit->popupView());
        QCOMPARE(popup->model()->rowCount(), 5);
        QCOMPARE(popup->model()->columnCount(), 3);
        QVERIFY(popup->windowFlags() & Qt::Popup);
        QTest::qWait(100);
        QVERIFY(!tovi::test::savePicture(popup, "tag-completer").isNull());
        // As the screen shows it, without a compositing manager.
        const QRect onScreen(popup->mapToGlobal(QPoint(0, 0)), popup->size());
        const QImage screen = popup->screen()
                                  ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                                  .toImage();
        QVERIFY(screen.save(QStringLiteral(TOVI_BINARY_DIR "/tag-completer-screen.png")));
        // The corners outside the rounded frame are light, not black.
        for (const QPoint& corner : {QPoint(0, 0), QPoint(screen.width() - 1, 0), QPoint(0, screen.height() - 1),
                                     QPoint(screen.width() - 1, screen.height() - 1)})
            QVERIFY2(qGray(screen.pixel(corner)) > 200, qPrintable(QString::number(qGray(screen.pixel(corner)))));

        m_input.chord({Evdev::Down});
        QVERIFY(waitFor([&] { return popup->currentIndex().isValid(); }, 3000));
        QCOMPARE(popup->currentIndex().row(), 0);
        QCOMPARE(popup->currentIndex().column(), 0);
        m_input.chord({Evdev::Down});
        QVERIFY(waitFor([&] { return popup->currentIndex().row() == 1; }, 3000));
        QCOMPARE(popup->currentIndex().column(), 0);

        // "Tag 12" sits in the third column, second row.
        const QModelIndex third = popup->model()->index(1, 2);
        QCOMPARE(third.data().toString(), QString("Tag 12"));
        const QRect cell = popup->visualRect(third);
        clickAt(popup->viewport()->mapToGlobal(cell.center()));
        QVERIFY(waitFor([&] { return !activated.isEmpty(); }, 3000));
        QCOMPARE(activated.last().at(0).toString(), QString("Tag 12"));
        QCOMPARE(f.edit->text(), QString("Tag 12"));
        QVERIFY(waitFor([&] { return !f.edit->isPopupVisible(); }, 3000));
    }

    // Typing narrows the offers to the names that start with the text, any case.
    void typingNarrowsTheOffers()
    {
        Field f;
        f.edit->setTags({"Design", "Deploy", "Backend", "desk work"});
        QVERIFY(f.show());
        clickAt(f.edit->mapToGlobal(f.edit->rect().center()));
        QVERIFY(waitFor([&] { return f.edit->isPopupVisible(); }));
        QVERIFY(m_input.type("de"));
        QVERIFY(waitFor([&] { return f.edit->text() == "de"; }, 3000));
        QVERIFY(waitFor([&] { return f.edit->isPopupVisible() && f.popup()->model()->rowCount() == 3; }, 3000));
        QStringList offered;
        for (int r = 0; r < f.popup()->model()->rowCount(); ++r)
            offered.append(f.popup()->model()->index(r, 0).data().toString());
        QCOMPARE(offered, (QStringList{"Design", "Deploy", "desk work"}));
        m_input.chord({Evdev::Esc});
        QVERIFY(waitFor([&] { return !f.edit->isPopupVisible(); }, 3000));

        // A tag chosen: typing offers nothing, a press into the empty field neither.
        f.edit->markTagChosen(true);
        f.edit->clear();
        QSignalSpy all(f.edit, &TicketNameEditCompleter::allComplitition);
        clickAt(f.edit->mapToGlobal(f.edit->rect().center()));
        QVERIFY2(waitFor([&] { return all.count() == 1; }, 3000), qPrintable(f.edit->text()));
        QVERIFY(m_input.type("De"));
        QVERIFY(waitFor([&] { return f.edit->text() == "De"; }, 3000));
        QTest::qWait(200);
        QVERIFY(!f.edit->isPopupVisible());
    }

    // The chip: the remove glyph under the pointer, the arrow otherwise; a click takes it away.
    void tagChip()
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* chip = new TagLabel(&window);
        layout->addWidget(chip);
        chip->setText("Design");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!chip->removeLabel()->isVisibleTo(chip));
        QVERIFY(chip->arrowLabel()->isVisibleTo(chip));
        QVERIFY(!tovi::test::savePicture(chip, "tag-chip").isNull());

        QSignalSpy clicked(chip, &TagLabel::clicked);
        QSignalSpy left(chip, &TagLabel::mouseLeaved);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(chip, &enter);
        QVERIFY(chip->removeLabel()->isVisibleTo(chip));
        QVERIFY(!chip->arrowLabel()->isVisibleTo(chip));
        QVERIFY(!tovi::test::savePicture(chip, "tag-chip-hover").isNull());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
        QCOMPARE(left.count(), 1);
        QVERIFY(chip->arrowLabel()->isVisibleTo(chip));
        chip->hideGlyphs();
        QVERIFY(!chip->arrowLabel()->isVisibleTo(chip) && !chip->removeLabel()->isVisibleTo(chip));
        chip->showArrow();
        QVERIFY(chip->arrowLabel()->isVisibleTo(chip));

        QTest::mouseClick(chip, Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(chip->isVisible());

        // Disabled: neither hover nor click.
        chip->setEnabled(false);
        QApplication::sendEvent(chip, &enter);
        QVERIFY(!chip->removeLabel()->isVisibleTo(chip));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chip, &press);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(chip->isVisible());

        chip->setEnabled(true);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!chip->isVisible());
    }

    // A tag is the service's text: markup in it is shown, never followed.
    void tagIsPlainText()
    {
        const QString tag = QStringLiteral("<img src=file:///etc/passwd>");
        TagLabel chip;
        chip.setText(tag);
        QCOMPARE(chip.text(), tag);
        QCOMPARE(chip.textLabel()->textFormat(), Qt::PlainText);
        const QFontMetrics metrics(chip.textLabel()->font());
        QVERIFY(chip.textLabel()->sizeHint().width() >= metrics.horizontalAdvance(tag));
        chip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chip));
        QVERIFY(!tovi::test::savePicture(&chip, "tag-chip-markup").isNull());
    }
};

TOVI_TEST_MAIN(TestTagEntry)
#include "tst_tagentry.moc"
