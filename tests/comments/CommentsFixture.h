#pragma once

#include "comments/CommentItem.h"
#include "comments/CommentsModel.h"
#include "comments/LinkDetector.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

// A comment collection with its discussion model, filled from JSON as the service sends it.
struct CommentsFixture {
    EntityCollection comments{&Comment::makeNew};
    CommentsModel model{&comments};

    // One comment of the service's shape; `extra` adds or replaces keys.
    static QJsonObject comment(int id, int user, const QString& text, const QJsonObject& extra = {})
    {
        QJsonObject object{{"id", id},         {"id_issue", 102},       {"id_user", user},
                           {"depth", 1},       {"type", "simple"},      {"text", text},
                           {"is_active", true}, {"is_edited", false},   {"dta_create", "2024-05-04 09:00:00"},
                           {"comment_files", QJsonArray()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        return object;
    }

    static QJsonObject file(int id, const QString& name, bool audio, const QString& url = {})
    {
        const QString fileUrl = url.isEmpty() ? QStringLiteral("https://files.test/%1/%2").arg(id).arg(name) : url;
        return QJsonObject{{"id", id},
                           {"file_name", name},
                           {"is_audio", audio},
                           {"duration", audio ? 3000 : 0},
                           {"audio_wave_form", audio ? QJsonArray{-20, 20, -60, 60} : QJsonArray()},
                           {"info", QJsonObject{{"file", QJsonObject{{"url", fileUrl},
                                                                     {"sizes", QJsonObject{{"w", 640}, {"h", 360}}}}},
                                                {"medium", QJsonObject{{"url", fileUrl + "?size=medium"},
                                                                       {"sizes", QJsonObject{{"w", 640}, {"h", 360}}}}}}}};
    }

    // Loads the comments as a full update; links that are not known yet, and markup read on the
    // worker, are waited for.
    void load(const QJsonArray& array, bool waitForLinks = true)
    {
        comments.setAll(array);
        if (waitForLinks)
            QVERIFY(QTest::qWaitFor(
                [this] { return LinkDetector::instance().pendingCount() == 0 && model.readingCount() == 0; }, 20000));
    }

    CommentItem row(int i) const { return model.index(i).data(Qt::UserRole).value<CommentItem>(); }

    QList<int> types() const
    {
        QList<int> list;
        for (int i = 0; i < model.rowCount(); ++i)
            list << row(i).type;
        return list;
    }

    // The rows of the comments only (without the first and last rows and the headers).
    QList<CommentItem> sections() const
    {
        QList<CommentItem> list;
        for (int i = 0; i < model.rowCount(); ++i) {
            const CommentItem item = row(i);
            if (item.type != CommentItem::FirstRow && item.type != CommentItem::LastRow
                && item.type != CommentItem::HeaderRow)
                list << item;
        }
        return list;
    }
};
