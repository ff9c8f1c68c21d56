#pragma once

#include "kits/QGumboNode.h"

#include <QList>
#include <QString>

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
// The result is written the same way every time: tags in lower case, attribute values in double
// quotes, "&", "<", ">" and '"' as references, line breaks in text as blanks (outside pre).
// Thread-safe (no state).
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
    // True when the node surely shows something: text that is not white space, or a picture.
    // False leaves it to a layout (white space in pre, line breaks alone, empty elements).
    static bool hasVisibleContent(const QGumboNode& node);
    static bool hasVisibleContent(const QList<QGumboNode>& nodes);
    // Markup whose text, as laid out, is empty or one line break: a blank line.
    static bool isBlank(const QString& html);
    // The declarations of a style attribute that rows keep, written "name: value;"; empty when
    // none is left.
    static QString filterStyle(const QString& style);
    // Scheme of an address that links may open.
    static bool isOpenableLink(const QString& url);
    // The address a link opens: web addresses as they are; a mail address with its address,
    // subject and body only (mail programs take other fields from it, such as files to attach
    // or more recipients); empty for anything else.
    static QString openableUrl(const QString& url);
};
