#pragma once

#include "kits/QGumboNode.h"

#include <QList>
#include <QString>
#include <QVector>

// One piece of a comment's HTML as its markup gives it, before the comment's files are looked
// up: what the discussion makes one row of (or a few: a caption's row).
struct CommentSection {
    enum Kind {
        Text,    // a section div of text (or a file link that is no voice message)
        Image,   // a picture section
        Video,   // a video section
        File,    // a section with a file link (a voice message when the file is audio)
        Between, // content outside the section divs: text rows of its own
    };
    Kind kind = Text;
    QString uid;
    // Text, Between, File: the row's markup through the allow-list; Image, Video: the caption's.
    QString html;
    // `html` surely shows something; otherwise a layout tells whether it is a blank line.
    bool visible = false;
    // Image, Video: the section holds a caption element.
    bool captioned = false;
    // Marked not editable and holding a rule: a rule when it shows no text.
    bool ruleLike = false;
    // "data-id" of the section's picture, video or file element (0 when not a number); -1: none.
    int fileId = -1;
};

// A comment's HTML read into sections, or, when it has none, the markup of its whole content.
struct ParsedComment {
    bool flattened = false;  // shown as text: its markup passed a bound of the parser
    bool hasSections = false;
    QString content;  // without sections: the content's markup through the allow-list
    QVector<CommentSection> sections;
    // Characters the reader sees of the whole comment (text, line breaks, one a picture or
    // file), not its markup.
    qint64 shownChars = 0;
    // Characters kept, for the cache's bound.
    qint64 size() const;
};

// The allow-list of markup that discussion rows show. Comment HTML comes from other people and
// from other clients; a row keeps only:
// - text formatting: b strong i em u s strike del ins sub sup small big code pre tt kbd samp var
//   mark span font (its colour only) center, paragraphs, divs, headings, block quotes and quotes;
// - lists (ul ol li dl dt dd) and breaks (br hr);
// - links: a with href (http, https and mailto only) and class;
// - pictures: img with an http or https src, numeric width and height (at most 4096) and alt;
// - inline styles of colour, weight, italic and underline, each value of a plain form.
// Elements that carry code, load things or take input (script, style, link, meta, object,
// embed, iframe, form controls, media, svg, head content, ...) go with everything inside them;
// any other element (tables, sections, unknown tags) gives way to its content; attributes not
// listed (event handlers among them) are dropped. Elements nested deeper than kMaxDepth give way
// to their content, so a layout never meets deep nesting.
//
// Direction controls in text reorder no one else's: each text node closes the embeddings,
// overrides and isolates it opens (at its end, or where its paragraph ends), and a link's text
// keeps none of them nor any direction mark, so it reads in the order it is written.
//
// The result is written the same way every time: tags in lower case, attribute values in double
// quotes, "&", "<", ">" and '"' as references, line breaks in text as blanks (outside pre).
// Thread-safe (no state), except isBlank, which lays markup out (GUI thread).
class CommentMarkup
{
public:
    static constexpr int kMaxDepth = 64;
    // A comment longer than this is not shown, only a notice in its place: its rows alone would
    // take the list past what it can lay out and paint (a composer's section a line, hundreds of
    // thousands of rows). Twice the longest section people paste.
    static constexpr int kMaxCommentChars = 2 * 1000 * 1000;
    // The notice's text for a comment of `chars` characters.
    static QString tooLargeNotice(int chars);

    // The node written back through the allow-list (an element with its own tag when allowed).
    static QString write(const QGumboNode& node);
    // The nodes in order.
    static QString write(const QList<QGumboNode>& nodes);
    // The content of the document's body, through the allow-list.
    static QString reduce(const QString& html);
    // Comment HTML read into sections: the parse and everything the discussion's rows need of
    // the markup. The costly half of building a comment's rows, done without the comment.
    static ParsedComment read(const QString& html);
    // True when the node surely shows something: text that is not white space, or a picture.
    // False leaves it to a layout (white space in pre, line breaks alone, empty elements).
    static bool hasVisibleContent(const QGumboNode& node);
    static bool hasVisibleContent(const QList<QGumboNode>& nodes);
    // Markup whose text, as laid out, is empty or one line break: a blank line.
    static bool isBlank(const QString& html);
    // The declarations of a style attribute that rows keep, written "name: value;"; empty when
    // none is left.
    static QString filterStyle(const QString& style);
    // An address links may open: an http or https address with a host, or a mail address
    // (mailto: and a recipient, no host).
    static bool isOpenableLink(const QString& url);
    // The address a link opens: web addresses as they are; a mail address with its address,
    // subject and body only (mail programs take other fields from it, such as files to attach
    // or more recipients); empty for anything else.
    static QString openableUrl(const QString& url);
    // An address as it is shown to be read: direction controls and marks in it percent-encoded,
    // as they are sent, so that they cannot reorder what it shows.
    static QString shownAddress(const QString& url);

private:
    // `read` without the count of what it shows.
    static ParsedComment readMarkup(const QString& html);
};
