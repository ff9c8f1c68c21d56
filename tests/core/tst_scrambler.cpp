#include "TestSupport.h"

#include "core/Scrambler.h"

#include <QDataStream>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QTimeZone>

namespace {

// A value type of the program's own, stored with its stream operators (as the screenshot cache
// stores its entries).
struct Entry {
    QString name;
    QDateTime date;
    bool operator==(const Entry& other) const { return name == other.name && date == other.date; }
};
QDataStream& operator<<(QDataStream& out, const Entry& entry) { return out << entry.name << entry.date; }
QDataStream& operator>>(QDataStream& in, Entry& entry) { return in >> entry.name >> entry.date; }

QByteArray plainSerialisation(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

QImage testImage()
{
    QImage image(37, 21, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(3, 2, 20, 10, QColor(200, 30, 40));
    painter.fillRect(10, 8, 25, 12, QColor(20, 130, 240, 128));
    return image;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestScrambler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<Entry>("Entry");
        qRegisterMetaTypeStreamOperators<Entry>("Entry");
        QMetaType::registerEqualsComparator<Entry>();
    }

    // Keystream bytes worked out from the generator's definition (std::seed_seq over one word,
    // then MT19937, top byte of each output) outside this code base. A change here makes every
    // stored value unreadable.
    void keystream_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray zeros(16, '\0');
        QTest::newRow("seed 0x5EED1234") << 0x5EED1234u << zeros
                                         << QByteArray::fromHex("2a404c88454fb1d2973e0a54aa65e7d5");
        QTest::newRow("seed 1") << 1u << zeros << QByteArray::fromHex("328eb4b1a714d511add9be2f6f26be8e");
        QTest::newRow("seed 0") << 0u << zeros << QByteArray::fromHex("5b520182133c862c6ae09d8a407763b7");
        QTest::newRow("seed 0xFFFFFFFF") << 0xFFFFFFFFu << zeros
                                         << QByteArray::fromHex("8a09b21a3ae3b957b3f3751366f124ea");
        QTest::newRow("text is XORed") << 0x5EED1234u << QByteArray("Tovi") << QByteArray::fromHex("7e2f3ae1");
    }
    void keystream()
    {
        QFETCH(quint32, seed);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(scrambleBytes(input, seed).toHex(), expected.toHex());
    }

    // The generator refills its state every 624 outputs; bytes past that must still match.
    void keystreamPastStateRefill()
    {
        const QByteArray stream = scrambleBytes(QByteArray(2001, '\0'), 0x5EED1234u);
        QCOMPARE(stream.size(), 2001);
        QCOMPARE(quint8(stream.at(623)), quint8(0x26));
        QCOMPARE(quint8(stream.at(624)), quint8(0x87));
        QCOMPARE(quint8(stream.at(1247)), quint8(0xb8));
        QCOMPARE(quint8(stream.at(1248)), quint8(0x55));
        QCOMPARE(quint8(stream.at(2000)), quint8(0x3b));
    }

    void scrambleBytesProperties()
    {
        const QByteArray input("a token \0 with a zero byte and more text", 40);
        QCOMPARE(scrambleBytes(scrambleBytes(input, 77), 77), input);
        QVERIFY(scrambleBytes(input, 77) != input);
        QVERIFY(scrambleBytes(input, 77) != scrambleBytes(input, 78));
        QVERIFY(scrambleBytes(QByteArray(), 77).isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool true") << QVariant(true);
        QTest::newRow("bool false") << QVariant(false);
        QTest::newRow("int") << QVariant(-123456);
        QTest::newRow("qint64") << QVariant(qint64(-9000000000123LL));
        QTest::newRow("quint64") << QVariant(quint64(18000000000000000001ULL));
        QTest::newRow("string") << QVariant(QStringLiteral("Grüße, 東京 ✓"));
        QTest::newRow("empty string") << QVariant(QString(""));
        QTest::newRow("bytes with zeros") << QVariant(QByteArray("\0\1\2\xff\0", 5));
        QTest::newRow("string list") << QVariant(QStringList{"a", "", "ü"});
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("two"), QVariantList{3.5, true}});
        QVariantMap inner{{"id", 7}, {"name", QStringLiteral("Project")}, {"flags", QVariantList{true, false}}};
        QTest::newRow("nested map") << QVariant(QVariantMap{{"idCompany", -1}, {"project", inner},
                                                            {"items", QVariantList{inner, inner}}});
        QTest::newRow("date time UTC") << QVariant(QDateTime(QDate(2023, 3, 26), QTime(1, 59, 58, 123), Qt::UTC));
        QTest::newRow("date time with offset")
            << QVariant(QDateTime(QDate(2020, 2, 29), QTime(23, 0), Qt::OffsetFromUTC, -5400));
        QTest::newRow("null date time") << QVariant(QDateTime());
        QTest::newRow("double") << QVariant(3.25);
        QTest::newRow("own type")
            << QVariant::fromValue(Entry{QStringLiteral("shot"), QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC)});
        QTest::newRow("invalid") << QVariant();
    }
    void roundTrip()
    {
        QFETCH(QVariant, value);
        const quint32 seed = 0x91C5E07Du;
        const QVariant stored = scrambleVariant(value, seed);
        QCOMPARE(stored.userType(), int(QMetaType::QByteArray));
        QCOMPARE(unscrambleVariant(stored, seed), value);
        QCOMPARE(unscrambleVariant(stored, seed).userType(), value.userType());
        // Not the plain form, and not readable with another store's seed.
        QVERIFY(stored.toByteArray() != plainSerialisation(value));
        if (value.isValid())
            QVERIFY(unscrambleVariant(stored, seed + 1) != value);
    }

    // Pictures are stored by the cache: the last periodic screenshot (a pixmap) and a list of
    // entries and pixmaps.
    void picturesRoundTrip()
    {
        const QImage image = testImage();
        const QPixmap pixmap = QPixmap::fromImage(image);
        const quint32 seed = 42;

        const QVariant storedPixmap = scrambleVariant(pixmap, seed);
        QVERIFY(storedPixmap.toByteArray() != plainSerialisation(pixmap));
        const QVariant pixmapBack = unscrambleVariant(storedPixmap, seed);
        QCOMPARE(pixmapBack.userType(), int(QMetaType::QPixmap));
        QCOMPARE(pixmapBack.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32), image);

        const QVariant imageBack = unscrambleVariant(scrambleVariant(image, seed), seed);
        QCOMPARE(imageBack.userType(), int(QMetaType::QImage));
        QCOMPARE(imageBack.value<QImage>().convertToFormat(QImage::Format_ARGB32), image);

        const Entry entry{QStringLiteral("tovi-screen-1"), QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC)};
        const QVariantList list{QVariant::fromValue(entry), pixmap, QVariant::fromValue(entry), QPixmap()};
        const QVariantList listBack = unscrambleVariant(scrambleVariant(list, seed), seed).toList();
        QCOMPARE(listBack.size(), 4);
        QCOMPARE(listBack.at(0).value<Entry>(), entry);
        QCOMPARE(listBack.at(1).value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32), image);
        QVERIFY(listBack.at(3).value<QPixmap>().isNull());
    }

    void unreadableBytes_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\x01", 1);
        QTest::newRow("unknown type id") << QByteArray::fromHex("7fffff0000");
        QByteArray truncated = plainSerialisation(QStringLiteral("a longer text value"));
        truncated.chop(3);
        QTest::newRow("truncated string") << truncated;
        // A list that claims about four billion entries and holds none.
        QByteArray hugeList;
        {
            QDataStream out(&hugeList, QIODevice::WriteOnly);
            out << quint32(QMetaType::QVariantList) << quint8(0) << quint32(0xFFFFFFF0u);
        }
        QTest::newRow("list with a damaged count") << hugeList;
    }
    void unreadableBytes()
    {
        QFETCH(QByteArray, plain);
        const quint32 seed = 9;
        const QVariant value = unscrambleVariant(scrambleBytes(plain, seed), seed);
        QVERIFY(!value.isValid());
    }

    // Built-in seeds (fixed: values stored by users depend on them) and their settings.
    void seeds_data()
    {
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint32>("builtIn");
        QTest::newRow("token") << int(ScrambleStore::Token) << "Storage/tokenSeed" << 0x7A3C91E5u;
        QTest::newRow("runtime") << int(ScrambleStore::RuntimeDatabase) << "Storage/runtimeSeed" << 0x2B6D4F18u;
        QTest::newRow("cache") << int(ScrambleStore::UserCache) << "Storage/cacheSeed" << 0x91C5E07Du;
        QTest::newRow("actions") << int(ScrambleStore::ActionQueue) << "Storage/actionsSeed" << 0x4E8A2D63u;
    }
    void seeds()
    {
        QFETCH(int, store);
        QFETCH(QString, key);
        QFETCH(quint32, builtIn);
        const auto which = static_cast<ScrambleStore>(store);
        QSettings settings;
        settings.remove(key);
        QCOMPARE(scrambleSeed(which), builtIn);

        settings.setValue(key, QStringLiteral("0x1234abcd"));
        QCOMPARE(scrambleSeed(which), 0x1234abcdu);
        settings.setValue(key, QStringLiteral("4000000000"));
        QCOMPARE(scrambleSeed(which), 4000000000u);
        settings.setValue(key, QStringLiteral("not a number"));
        QCOMPARE(scrambleSeed(which), builtIn);
        settings.setValue(key, QStringLiteral("0x100000000"));
        QCOMPARE(scrambleSeed(which), builtIn);
        settings.remove(key);
    }
};

TOVI_TEST_MAIN(TestScrambler)
#include "tst_scrambler.moc"
