#include "TestSupport.h"

#include "core/Globals.h"
#include "entities/Ticket.h"
#include "mainform/TicketCard.h"
#include "widgets/UiMetrics.h"

#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTextDocument>

#include <climits>
#include <memory>

namespace {

int size(int k) { return UiMetrics::size(k); }

std::unique_ptr<Ticket> makeTicket(const QJsonObject& extra = {})
{
    QJsonObject object{{"id", 501}, {"number", 7}, {"name", "Fix the login"}, {"tag1", "ui"},
                       {"priority_weight", 24}, {"description", "Short text."},
                       {"author_name", "Mira Kovacs"}, {"dta_create", "2024-05-01 09:00:00"},
                       {"id_assigned_user", -1}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    auto ticket = std::make_unique<Ticket>();
    ticket->fromJson(object);
    return ticket;
}

// A ticket with a downloaded thumbnail: `thumbSize` as the service gives it, the picture
// itself filled with `colour`.
std::unique_ptr<Ticket> withThumbnail(const Ticket& source, const QSize& thumbSize, const QColor& colour)
{
    QPixmap picture(thumbSize);
    picture.fill(colour);
    QVariantMap map = source.toVariant().toMap();
    map.insert("thumbUrl", "https://127.0.0.1:1/files/thumbs/t.png");
    map.insert("thumbSize", thumbSize);
    map.insert("thumbPixamp", QVariant::fromValue(picture));
    auto ticket = std::make_unique<Ticket>();
    ticket->fromVariant(map);
    return ticket;
}

QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

bool shown(QWidget* content, const char* name)
{
    auto* widget = content->findChild<QWidget*>(QLatin1String(name));
    return widget && widget->isVisibleTo(content);
}

QString labelText(QWidget* content, const char* name)
{
    auto* label = content->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 200;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && near(image.pixelColor(x, y), colour, tolerance))
                ++count;
    return count;
}

// Dark text pixels in the columns of `area`, as a share of its width.
double inkedColumns(const QImage& image, const QRect& area)
{
    int inked = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 110) {
                ++inked;
                break;
            }
        }
    }
    return double(inked) / area.width();
}

} // namespace

class TestTicketCard : public QObject
{
    Q_OBJECT
private:
    TicketCard::Measures m_measures;
    std::unique_ptr<TicketCard> m_card;

    int rowHeight() const
    {
        return 2 * TicketCard::verticalMargin() + 4 * size(15) + 2 * m_measures.timeTextHeight
            + m_measures.descriptionBlockHeight;
    }

    TicketCard::Look look(const QString& search = {}, const QColor& fill = Qt::white) const
    {
        TicketCard::Look look;
        look.searchText = search;
        look.fill = fill;
        look.rowHeight = rowHeight();
        return look;
    }

    int cardLeft() const
    {
        return (TicketCard::imageWidth() - 1) / 2 - (TicketCard::contentWidth() - 1) / 2;
    }

    // A label's place in the card image.
    QRect inImage(QWidget* content, const char* name) const
    {
        auto* widget = content->findChild<QWidget*>(QLatin1String(name));
        return widget ? widget->geometry().translated(cardLeft() + size(20), TicketCard::verticalMargin()) : QRect();
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        m_measures = TicketCard::measure();
        m_card = std::make_unique<TicketCard>(m_measures);
        QVERIFY(m_measures.descriptionBlockHeight > 3 * m_measures.timeTextHeight);
        QVERIFY(m_measures.timeTextWidth > 0);
    }

    // The title line: the number's point only before a tag or a name, the separator only
    // between both, and the service's texts escaped (a tag is never markup).
    void titleLine_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("tagText");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<QString>("nameText");
        QTest::newRow("neither") << "" << "" << "7" << "" << false << "";
        QTest::newRow("tag only") << "bug" << "" << "7." << "Bug" << false << "";
        QTest::newRow("name only") << "" << "login" << "7." << "" << false << "Login";
        QTest::newRow("both") << "ui" << "login" << "7." << "Ui" << true << "Login";
        QTest::newRow("markup in tag")
            << "<img src=file:///etc/passwd>" << "x" << "7." << "<img src=file:///etc/passwd>" << true << "X";
        QTest::newRow("markup in name") << "" << "<b>bold</b> & co" << "7." << "" << false << "<b>bold</b> & co";
    }
    void titleLine()
    {
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, tagText);
        QFETCH(bool, separator);
        QFETCH(QString, nameText);
        auto ticket = makeTicket({{"tag1", tag}, {"name", name}});
        QWidget* content = m_card->layOut(*ticket, look());
        QCOMPARE(plainText(labelText(content, "number")), number);
        QCOMPARE(shown(content, "tag"), !tagText.isEmpty());
        if (!tagText.isEmpty())
            QCOMPARE(plainText(labelText(content, "tag")), tagText);
        QCOMPARE(shown(content, "separator"), separator);
        if (!nameText.isEmpty())
            QCOMPARE(plainText(labelText(content, "name")), nameText);
    }

    // The tag that looks like an image is drawn as its text, across the whole label.
    void markupTagIsDrawnAsText()
    {
        auto ticket = makeTicket({{"tag1", "<img src=file:///etc/passwd>"}, {"name", ""}});
        QWidget* content = m_card->layOut(*ticket, look());
        const QRect tagArea = inImage(content, "tag");
        QFont bold = QApplication::font();
        bold.setBold(true);
        QVERIFY(tagArea.width() >= QFontMetrics(bold).horizontalAdvance("<img src=file:///etc/passwd>"));
        const QImage image = m_card->render(*ticket, look()).toImage();
        QVERIFY2(inkedColumns(image, tagArea) > 0.6, qPrintable(QString::number(inkedColumns(image, tagArea))));
        image.save(QStringLiteral(TOVI_BINARY_DIR "/ticket-card-markup-tag.png"));
    }

    // Author and assignee names are text, whatever they hold.
    void bottomLineNames()
    {
        auto ticket = makeTicket({{"author_name", "<i>Eve</i> & <script>x</script>"},
                                  {"assignee_name", "<b>Bob</b>"}, {"id_assigned_user", 2}, {"spent_time", 3725}});
        QWidget* content = m_card->layOut(*ticket, look());
        QVERIFY(plainText(labelText(content, "date")).endsWith(" by <i>Eve</i> & <script>x</script>"));
        QCOMPARE(content->findChild<QLabel*>("assignee")->textFormat(), Qt::PlainText);
        QCOMPARE(labelText(content, "assignee"), QString("<b>Bob</b>"));
        QCOMPARE(labelText(content, "spent"), QString("01:02:05"));
        QVERIFY(shown(content, "toolIcon"));
        QVERIFY(shown(content, "clockIcon"));

        auto bare = makeTicket();
        QWidget* bareContent = m_card->layOut(*bare, look());
        QVERIFY(!bareContent->findChild<QLabel*>("assignee")->isVisibleTo(bareContent));
        QVERIFY(!bareContent->findChild<QLabel*>("spent")->isVisibleTo(bareContent));
    }

    void descriptionHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        const QString six = "one\ntwo\r\nthree\rfour\nfive\nsix";
        QTest::newRow("six lines, no search") << six << "" << "one<br>two<br>three<br>four";
        QTest::newRow("six lines, blank search") << six << "   " << "one<br>two<br>three<br>four";
        QTest::newRow("digits only keep lines") << six << " 42 " << "one<br>two<br>three<br>four";
        QTest::newRow("three lines stay") << "a\nb\nc" << "" << "a<br>b<br>c";
        QTest::newRow("escaped") << " <b>x</b> & y " << "" << "&lt;b&gt;x&lt;/b&gt; &amp; y";
        QTest::newRow("word search: one paragraph, marked")
            << six << "three"
            << "one two <span style=\"background-color: #fffeffb2\">three</span> four five six";
    }
    void descriptionHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        const QString html = TicketCard::descriptionHtml(text, search, -1);
        QVERIFY2(html.startsWith("<html><head/><body>\n<p style=\"line-height:1.1\">"), qPrintable(html));
        const int start = html.indexOf("<span>") + 6;
        const int end = html.lastIndexOf("</span>");
        QCOMPARE(html.mid(start, end - start), expected);
    }

    // A number search marks the number label and leaves the description's lines alone.
    void numberSearchMarksNumber()
    {
        auto ticket = makeTicket({{"number", 42}, {"description", "a\nb"}});
        QWidget* content = m_card->layOut(*ticket, look("42"));
        QVERIFY(labelText(content, "number").contains("feffb2\">42</span>"));
        QVERIFY(labelText(content, "description").contains("a<br>b"));
    }

    void priorityLevel_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("warns");
        QTest::newRow("21") << 21 << 1 << true;
        QTest::newRow("0") << 0 << 1 << true;
        for (int weight = 22; weight <= 29; ++weight)
            QTest::addRow("%d", weight) << weight << weight - 21 << false;
        QTest::newRow("30") << 30 << 8 << true;
        QTest::newRow("99") << 99 << 8 << true;
    }
    void priorityLevel()
    {
        QFETCH(int, weight);
        QFETCH(int, level);
        QFETCH(bool, warns);
        auto ticket = makeTicket({{"priority_weight", weight}});
        if (warns)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QString("something is off with ticket 7 priority... %1").arg(weight - 21)));
        QCOMPARE(TicketCard::drawnPriorityLevel(*ticket), level);
    }

    // About four lines' worth of characters; no limit without a measurable text or room.
    void characterLimit()
    {
        const QFontMetrics metrics(QApplication::font());
        const QString line(50, QChar('a'));
        const int width = metrics.horizontalAdvance(line);
        QVERIFY(std::abs(TicketCard::descriptionCharacterLimit(line, width) - 200) <= 1);
        QCOMPARE(TicketCard::descriptionCharacterLimit(QString(), width), -1);
        QCOMPARE(TicketCard::descriptionCharacterLimit(QString(3, QChar(0x200B)), width), -1);
        QCOMPARE(TicketCard::descriptionCharacterLimit(line, 0), -1);
        // length × width × 4 is far beyond 32 bits here.
        const QString longText(300000, QChar('i'));
        const int limit = TicketCard::descriptionCharacterLimit(longText, 1000000);
        QVERIFY(limit > 0);
        QVERIFY(limit <= INT_MAX);
        const double expected = 300000.0 * 1000000 * 4 / metrics.horizontalAdvance(longText);
        QVERIFY(std::abs(limit - std::min(expected, double(INT_MAX))) <= 1);
    }

    void thumbnailPictureSize_data()
    {
        QTest::addColumn<QSize>("thumb");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("box shape, larger: fills") << QSize(320, 180) << QSize(160, 90);
        QTest::newRow("smaller both ways: own size") << QSize(80, 40) << QSize(80, 40);
        QTest::newRow("near fit: covers") << QSize(330, 180) << QSize(165, 90);
        QTest::newRow("much narrower: bars") << QSize(100, 400) << QSize(22, 90);
        QTest::newRow("much flatter: bars") << QSize(800, 100) << QSize(160, 20);
    }
    void thumbnailPictureSize()
    {
        QFETCH(QSize, thumb);
        QFETCH(QSize, expected);
        QCOMPARE(TicketCard::thumbnailPictureSize(thumb, QSize(160, 90)), expected);
    }

    // The card's marks, probed in the rendered image.
    void marks_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("assigned");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("bug");
        QTest::addColumn<bool>("starred");
        QTest::newRow("plain") << QJsonObject{} << false << false << false << false;
        QTest::newRow("all marks") << QJsonObject{{"id_assigned_user", 2}, {"assignee_name", "Mira"}, {"unread_events", 3},
                                                  {"is_bug", true}, {"is_starred", true}}
                                   << true << true << true << true;
        QTest::newRow("assigned to user 0") << QJsonObject{{"id_assigned_user", 0}} << true << false << false << false;
        QTest::newRow("unread, zero") << QJsonObject{{"unread_events", 0}} << false << false << false << false;
    }
    void marks()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(bool, assigned);
        QFETCH(bool, unread);
        QFETCH(bool, bug);
        QFETCH(bool, starred);
        auto ticket = makeTicket(extra);
        const QImage image = m_card->render(*ticket, look()).toImage();
        QCOMPARE(image.size(), QSize(TicketCard::imageWidth(), rowHeight()));
        const int K = cardLeft();
        const int W = TicketCard::contentWidth();
        const int top = TicketCard::verticalMargin();
        const QColor accent(0x34, 0x76, 0xd4);
        const QColor red(0xc4, 0x45, 0x12);

        QVERIFY(near(image.pixelColor(K + W / 2, top + 4), Qt::white, 2));
        QVERIFY(image.pixelColor(2, rowHeight() / 2).alpha() == 0);
        QCOMPARE(near(image.pixelColor(K + size(4) + 1, rowHeight() / 2), accent), assigned);
        QCOMPARE(near(image.pixelColor(K + 2, top + size(18) / 2), red), unread);
        const QRect bugArea(K + W - size(30), top, size(30), size(30));
        QCOMPARE(countNear(image, bugArea, Qt::white, 30) < bugArea.width() * bugArea.height() * 9 / 10,
                 bug);
        const QRect starArea(K + W - 1 + size(10), top + size(3), size(20), size(24));
        QVERIFY(countNear(image, starArea, starred ? red : QColor(0xc8, 0xc9, 0xc9), 30) > 15);
        QCOMPARE(countNear(image, starArea, red, 30) > 15, starred);
    }

    // The bug mark sits in the band above the title line: the title, the priority icon at its
    // right end included, looks the same on a bug and on any other ticket.
    void bugMarkLeavesTheTitleLine()
    {
        const QJsonObject common{{"unread_events", 3}, {"priority_weight", 29}, {"name", "Fix the login"}};
        QJsonObject asBug = common;
        asBug.insert("is_bug", true);
        const QImage plain = m_card->render(*makeTicket(common), look()).toImage();
        const QImage bug = m_card->render(*makeTicket(asBug), look()).toImage();
        const int K = cardLeft();
        const int W = TicketCard::contentWidth();
        const int top = TicketCard::verticalMargin();
        const QRect band(K + W - size(30), top, size(30), size(15));
        QVERIFY(countNear(bug, band, QColor(0xc4, 0x45, 0x12), 40) > 10);
        const QRect title(K, top + size(15), W, size(40));
        QCOMPARE(bug.copy(title), plain.copy(title));
    }

    // Plain white, hovered light grey, the list's current ticket in the highlight colour.
    void fill_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("hovered") << QColor(0xec, 0xec, 0xec);
        QTest::newRow("current") << QApplication::palette().color(QPalette::Highlight);
    }
    void fill()
    {
        QFETCH(QColor, fill);
        auto ticket = makeTicket();
        const QImage image = m_card->render(*ticket, look({}, fill)).toImage();
        const int K = cardLeft();
        QVERIFY(near(image.pixelColor(K + TicketCard::contentWidth() / 2, TicketCard::verticalMargin() + 4), fill, 2));
        QVERIFY(near(image.pixelColor(K + size(10), rowHeight() - TicketCard::verticalMargin() - 3), fill, 2));
    }

    // A thumbnail much narrower than its box gets black bars; one of the box's shape fills it;
    // one not downloaded yet is a light rectangle.
    void thumbnail()
    {
        auto base = makeTicket();
        const QColor red(0xe0, 0x20, 0x20);
        auto narrow = withThumbnail(*base, QSize(100, 400), red);
        QWidget* content = m_card->layOut(*narrow, look());
        const QRect box = inImage(content, "thumbnail");
        QCOMPARE(box.size(), QSize(16 * m_measures.descriptionBlockHeight / 9, m_measures.descriptionBlockHeight));
        QImage image = m_card->render(*narrow, look()).toImage();
        QVERIFY(near(image.pixelColor(box.left() + 6, box.center().y()), Qt::black, 8));
        QVERIFY(near(image.pixelColor(box.center()), red, 8));

        auto wide = withThumbnail(*base, box.size() * 2, red);
        image = m_card->render(*wide, look()).toImage();
        QVERIFY(near(image.pixelColor(box.left() + 6, box.center().y()), red, 8));
        QVERIFY(!near(image.pixelColor(box.topLeft()), red, 8));  // rounded corner

        QVariantMap map = wide->toVariant().toMap();
        map.insert("thumbPixamp", QVariant::fromValue(QPixmap()));
        Ticket pending;
        pending.fromVariant(map);
        image = m_card->render(pending, look()).toImage();
        QVERIFY(near(image.pixelColor(box.center()), QColor(0xf4, 0xf4, 0xf4), 2));
    }

    // A sheet of cards for a look by eye.
    void sheet()
    {
        const QList<QJsonObject> variants{
            {{"number", 1}, {"tag1", "design"}, {"name", "landing page layout"}, {"unread_events", 2},
             {"id_assigned_user", 2}, {"assignee_name", "Mira Kovacs"}, {"spent_time", 5400}, {"is_starred", true},
             {"description", "Build the new landing page from the approved mock-up. The header needs more contrast "
                             "and the footer links should wrap on small screens."}},
            {{"number", 2}, {"tag1", "<img src=file:///etc/passwd>"}, {"name", ""}, {"is_bug", true},
             {"priority_weight", 29}, {"description", "one\ntwo\nthree\nfour\nfive\nsix"}},
            {{"number", 3}, {"tag1", ""}, {"name", ""}, {"priority_weight", 35}, {"description", ""}},
        };
        QImage sheet(TicketCard::imageWidth(), rowHeight() * (variants.size() + 1), QImage::Format_ARGB32);
        sheet.fill(QColor(0xf0, 0xf0, 0xf0));
        QPainter painter(&sheet);
        int y = 0;
        QTest::ignoreMessage(QtWarningMsg, "something is off with ticket 3 priority... 14");
        for (const QJsonObject& extra : variants) {
            auto ticket = makeTicket(extra);
            painter.drawPixmap(0, y, m_card->render(*ticket, look()));
            y += rowHeight();
        }
        auto thumbTicket = withThumbnail(*makeTicket({{"description", "With a thumbnail drawn beside the text."}}),
                                         QSize(320, 200), QColor(0x55, 0x88, 0xcc));
        painter.drawPixmap(0, y, m_card->render(*thumbTicket, look("thumbnail", QColor(0xec, 0xec, 0xec))));
        painter.end();
        QVERIFY(sheet.save(QStringLiteral(TOVI_BINARY_DIR "/ticket-cards-sheet.png")));
    }
};

TOVI_TEST_MAIN(TestTicketCard)
#include "tst_ticketcard.moc"
