#include "core/Scrambler.h"

#include <QDataStream>
#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>

#include <new>

namespace {

struct SeedSetting {
    const char* key;
    quint32 builtIn;
};

// Fixed: the settings keys and the built-in seeds. Data stored under a seed is readable only with
// that seed, so neither may change once users have stored anything.
SeedSetting seedSetting(ScrambleStore store)
{
    switch (store) {
    case ScrambleStore::Token:
        return {"Storage/tokenSeed", 0x7A3C91E5u};
    case ScrambleStore::RuntimeDatabase:
        return {"Storage/runtimeSeed", 0x2B6D4F18u};
    case ScrambleStore::UserCache:
        return {"Storage/cacheSeed", 0x91C5E07Du};
    case ScrambleStore::ActionQueue:
        return {"Storage/actionsSeed", 0x4E8A2D63u};
    }
    Q_UNREACHABLE();
    return {"", 0};
}

} // namespace

quint32 scrambleSeed(ScrambleStore store)
{
    const SeedSetting setting = seedSetting(store);
    const QVariant stored = QSettings().value(QLatin1String(setting.key));
    if (!stored.isValid())
        return setting.builtIn;
    bool ok = false;
    const qulonglong seed = stored.toString().trimmed().toULongLong(&ok, 0);
    if (!ok || seed > 0xFFFFFFFFull) {
        qWarning() << "scrambleSeed: setting" << setting.key << "is not a 32-bit number, using the built-in seed";
        return setting.builtIn;
    }
    return static_cast<quint32>(seed);
}

QByteArray scrambleBytes(const QByteArray& bytes, quint32 seed)
{
    QByteArray result = bytes;
    if (result.isEmpty())
        return result;
    // One-word seed buffer: QRandomGenerator feeds it through std::seed_seq into a 32-bit
    // Mersenne Twister. The single-value constructor does the same, but the buffer form says so.
    const quint32 seedBuffer[1] = {seed};
    QRandomGenerator generator(seedBuffer, 1);
    char* data = result.data();
    for (int i = 0; i < result.size(); ++i)
        data[i] = static_cast<char>(static_cast<quint8>(data[i]) ^ static_cast<quint8>(generator.generate() >> 24));
    return result;
}

QVariant scrambleVariant(const QVariant& value, quint32 seed)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << value;
    }
    return QVariant(scrambleBytes(bytes, seed));
}

QVariant unscrambleVariant(const QVariant& stored, quint32 seed)
{
    const QByteArray bytes = scrambleBytes(stored.toByteArray(), seed);
    QDataStream in(bytes);
    QVariant value;
    try {
        in >> value;
    } catch (const std::bad_alloc&) {
        // A damaged length field can ask for gigabytes before the stream notices the data ends.
        qWarning() << "unscrambleVariant: stored value of" << bytes.size() << "bytes is damaged (size field too large)";
        return QVariant();
    }
    if (in.status() != QDataStream::Ok) {
        if (!bytes.isEmpty())
            qWarning() << "unscrambleVariant: stored value of" << bytes.size() << "bytes is not readable";
        return QVariant();
    }
    // An unknown type id reads as an invalid value without a stream error; a stored invalid
    // value has the type id 0.
    if (!value.isValid() && bytes.size() >= 4 && bytes.left(4) != QByteArray(4, '\0'))
        qWarning() << "unscrambleVariant: stored value of" << bytes.size() << "bytes has an unknown type";
    return value;
}
