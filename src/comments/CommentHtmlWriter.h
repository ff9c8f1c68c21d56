#pragma once

#include "comments/AttachmentData.h"

#include <QMap>
#include <QString>

// Writes comment HTML, the form in which the service stores a comment's text and the discussion
// reads it back: the body's top-level divs are its sections (one per text line, blank line, rule
// and attachment).
//
// Where it departs from the markup first asked of it, on purpose:
// - captions, file names and attribute values are HTML-escaped (a caption "a <b" or a file named
//   "<img src=x onerror=…>.pdf" would otherwise become markup in every reader's view), and a
//   caption's line breaks become break tags, so a caption never splits its section;
// - the inline forms carry no trailing line feed: it would leave the paragraph around an inline
//   video open and its "</p>" as a stray section of its own.
//
// Stateless; any thread.
class CommentHtmlWriter
{
public:
    // The snippets of uploaded attachments. The list forms (the composer's attachment list) end
    // with one line feed, except a captioned video.
    static QString imageHtml(const AttachmentData& data, const QString& caption, bool inlineForm = false);
    static QString videoHtml(const AttachmentData& data, const QString& caption, bool inlineForm = false);
    static QString fileHtml(const AttachmentData& data);

    // The placeholder that stands for an inline attachment in the exported document; fixed
    // while one conversion runs, never stored.
    static QString key(int uploadId);

    // Turns a composer document's HTML export (inline attachments as keys, rules as "<hr />")
    // into comment HTML: keys replaced by their snippets, blank lines at the start and end
    // dropped, paragraphs unwrapped, the body's lines made section divs.
    static QString finish(QString html, const QMap<QString, QString>& snippets);

    // One exported body line as section divs: a line that already holds a div stays as it is,
    // each break tag or inner line feed makes a blank-line section "<div><br /></div>".
    static QString wrapLinesInDivs(const QString& line);

    // Text made safe inside an element or a double-quoted attribute value.
    static QString escape(const QString& text);
};
