#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <limits>

// Random JSON for robustness tests: objects whose known keys (and some unknown ones) carry
// values of any type, the awkward numbers (fractions, beyond 32 bits, huge), texts close to the
// ones parsers look for, and nested garbage. Reproducible from the generator's seed.
class RandomJson
{
public:
    RandomJson(quint32 seed, QStringList keys, QStringList texts = {})
        : m_random(seed), m_keys(std::move(keys)), m_texts(std::move(texts))
    {
    }

    QJsonObject object(int depth = 0)
    {
        QJsonObject result;
        const int count = int(m_random.bounded(m_keys.size() + 3));
        for (int i = 0; i < count; ++i) {
            const QString key = m_random.bounded(8) == 0 ? text() : pick(m_keys);
            result.insert(key, value(depth));
        }
        return result;
    }

    QJsonValue value(int depth = 0)
    {
        switch (m_random.bounded(depth < 3 ? 9 : 7)) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return m_random.bounded(2) == 1;
        case 2: return integer();
        case 3: return number();
        case 4: return text();
        case 5: return m_texts.isEmpty() ? text() : pick(m_texts);
        case 6: return dateLike();
        case 7: return object(depth + 1);
        default: {
            QJsonArray array;
            const int count = int(m_random.bounded(4));
            for (int i = 0; i < count; ++i)
                array.append(value(depth + 1));
            return array;
        }
        }
    }

    quint32 bounded(quint32 highest) { return m_random.bounded(highest); }

private:
    QString pick(const QStringList& list) { return list.at(int(m_random.bounded(list.size()))); }

    double integer()
    {
        static const double edges[] = {0, 1, -1, 2, 720, 1080,
                                        double(std::numeric_limits<int>::max()),
                                        double(std::numeric_limits<int>::min()),
                                        double(std::numeric_limits<int>::max()) + 1,
                                        double(std::numeric_limits<int>::min()) - 1};
        if (m_random.bounded(2) == 0)
            return edges[m_random.bounded(int(sizeof edges / sizeof edges[0]))];
        return double(qint32(m_random.generate()));
    }

    double number()
    {
        switch (m_random.bounded(4)) {
        case 0: return m_random.generateDouble() * 2000 - 1000;
        case 1: return 1e300 * (m_random.bounded(2) ? 1 : -1);
        case 2: return double(qint64(m_random.generate64()));
        default: return 0.5;
        }
    }

    QString text()
    {
        static const QString alphabet =
            QStringLiteral("abcXYZ019 -:T._/\\\"'%&?#\u00e9\u4e2d\U0001F600");
        QString result;
        const int length = int(m_random.bounded(24));
        for (int i = 0; i < length; ++i) {
            // Single UTF-16 units: the emoji's halves also come alone, as lone surrogates.
            result += alphabet.at(int(m_random.bounded(alphabet.size())));
        }
        return result;
    }

    // "yyyy-MM-dd HH:mm:ss" with one place changed now and then.
    QString dateLike()
    {
        QString date = QStringLiteral("%1-%2-%3 %4:%5:%6")
                           .arg(1970 + m_random.bounded(100))
                           .arg(1 + m_random.bounded(13), 2, 10, QLatin1Char('0'))
                           .arg(1 + m_random.bounded(31), 2, 10, QLatin1Char('0'))
                           .arg(m_random.bounded(25), 2, 10, QLatin1Char('0'))
                           .arg(m_random.bounded(61), 2, 10, QLatin1Char('0'))
                           .arg(m_random.bounded(61), 2, 10, QLatin1Char('0'));
        if (m_random.bounded(3) == 0)
            date[int(m_random.bounded(date.size()))] = QLatin1Char("T9 -:x"[m_random.bounded(6)]);
        if (m_random.bounded(5) == 0)
            date.chop(int(m_random.bounded(date.size())));
        return date;
    }

    QRandomGenerator m_random;
    QStringList m_keys;
    QStringList m_texts;
};
