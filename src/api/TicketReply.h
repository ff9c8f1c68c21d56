#pragma once

#include <QByteArray>
#include <QJsonObject>

// The "issue" object of a ticket request's reply; false (and a log line naming the request
// class) when the body is not JSON. *hasIssue tells whether the object was there at all: a
// missing one reads as an empty object.
bool readIssueReply(const char* className, const QByteArray& data, QJsonObject* issue, bool* hasIssue = nullptr);

// True when the reply's ticket is the one with this id: a ticket of the lists is filled only from
// its own object, or it would take another id (or none) and drop out of every lookup.
bool isIssueOf(const QJsonObject& issue, int id);
