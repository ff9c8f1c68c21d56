// Usage hints and the last folder of file dialogs: small states `Globals` persists by itself.
#include "core/Globals.h"

#include "core/WholeFile.h"
#include "platform/FilePermissions.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Settings group and keys (fixed: stored in users' settings).
const QString kHintGroup = QStringLiteral("HintSettings");
const QString kShowHintKey = QStringLiteral("showHint");
const QString kHintCounterKey = QStringLiteral("hintCounter");
// How many times each tool hint is shown.
constexpr int kHintShows = 3;

// Indices are stored: the counter list in the settings follows this order.
const QStringList& plainHints()
{
    static const QStringList hints{
        QStringLiteral("Hold CTRL to move frame"),
        QStringLiteral("Use keyboard arrow keys to move selected object"),
        QStringLiteral("Hold SHIFT to draw square"),
        QStringLiteral("Hold SHIFT to draw straight lines"),
        QStringLiteral("You can define hotkeys for different tools and actions on the Settings screen"),
    };
    return hints;
}

const QStringList& htmlHints()
{
    static const QStringList hints{
        QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>CTRL</b> to move frame</i>"),
        QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>SHIFT</b> to draw straight lines</i>"),
        QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>SHIFT</b> to draw square</i>"),
        QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Use keyboard arrow keys to move selected object</i>"),
        QStringLiteral("<i>You can define hotkeys for different tools and actions on the Settings screen</i>"),
    };
    return hints;
}

// The plain hints that may be shown for a drawing mode of the capture overlay.
QList<int> hintCandidates(int mode)
{
    switch (mode) {
    case 0: return {1};    // select and move
    case 1: return {0, 2}; // rectangle
    case 2: return {0};    // arrow
    case 4: return {0, 3}; // line
    case 5: return {0};    // pixelator
    case 6: return {0};    // free drawing
    case 7: return {4};
    default: return {};    // text and anything else
    }
}

QVariantList fullCounters()
{
    QVariantList counters;
    for (int i = 0; i < plainHints().size(); ++i)
        counters.append(kHintShows);
    return counters;
}

QString lastFolderPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateFolder(folder);
    return folder + QStringLiteral("/lastFolder"); // fixed file name
}

} // namespace

bool Globals::showHints(int value)
{
    static bool enabled = [] {
        QSettings settings;
        settings.beginGroup(kHintGroup);
        if (!settings.contains(kShowHintKey) || !settings.contains(kHintCounterKey)) {
            settings.setValue(kShowHintKey, true);
            settings.setValue(kHintCounterKey, fullCounters());
        } else {
            QVariantList counters = settings.value(kHintCounterKey).toList();
            if (counters.size() < plainHints().size()) {
                // New hints switch hints back on.
                while (counters.size() < plainHints().size())
                    counters.append(kHintShows);
                settings.setValue(kHintCounterKey, counters);
                settings.setValue(kShowHintKey, true);
            }
        }
        const bool on = settings.value(kShowHintKey, true).toBool();
        settings.endGroup();
        return on;
    }();
    if (value != -1)
        enabled = value != 0;
    return enabled;
}

QString Globals::drawerHint(int mode)
{
    QList<int> candidates = hintCandidates(mode);
    if (candidates.isEmpty())
        return QString();

    QSettings settings;
    settings.beginGroup(kHintGroup);
    QVariantList counters;
    if (!settings.contains(kHintCounterKey)) {
        counters = fullCounters();
        settings.setValue(kShowHintKey, showHints(1));
        settings.setValue(kHintCounterKey, counters);
    } else {
        counters = settings.value(kHintCounterKey).toList();
        for (int i = 0; i < counters.size(); ++i) {
            if (counters.at(i).toInt() < 1)
                candidates.removeOne(i);
        }
    }

    QStringList texts;
    for (int index : qAsConst(candidates)) {
        if (index >= 0 && index < plainHints().size())
            texts.append(plainHints().at(index));
    }
    if (texts.isEmpty()) {
        settings.endGroup();
        return QString();
    }

    const int pick = int(QRandomGenerator::global()->bounded(quint32(texts.size())));
    const int index = candidates.at(pick);
    if (!counters.isEmpty() && index < counters.size()) {
        counters[index] = qMax(0, counters.at(index).toInt() - 1);
        settings.setValue(kHintCounterKey, counters);
        const bool allSpent = std::all_of(counters.cbegin(), counters.cend(),
                                          [](const QVariant& c) { return c.toInt() < 1; });
        if (allSpent)
            settings.setValue(kShowHintKey, showHints(0));
    }
    settings.endGroup();
    return texts.at(pick);
}

QString Globals::randomHintHtml()
{
    return htmlHints().at(int(QRandomGenerator::global()->bounded(quint32(htmlHints().size()))));
}

QUrl Globals::lastFolder()
{
    QFile file(lastFolderPath());
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        QUrl url;
        stream >> url;
        if (stream.status() == QDataStream::Ok)
            m_lastFolder = url;
        else
            qWarning().noquote() << "Globals: can't read the last folder from" << file.fileName();
    }
    return m_lastFolder;
}

void Globals::setLastFolder(const QUrl& url)
{
    if (url == m_lastFolder)
        return;
    // Written aside and renamed into place: a full disk keeps the previous folder.
    QSaveFile file(lastFolderPath());
    QString error;
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QDataStream stream(&file);
        stream << url;
        if (WholeFile::commit(file, &error)) {
            m_lastFolder = url;
            return;
        }
    } else {
        error = file.errorString();
    }
    qWarning().noquote() << "Globals: can't store the last folder in" << file.fileName() << ":" << error;
}
