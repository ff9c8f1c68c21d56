#pragma once

#include "kits/QGumboNode.h"

#include <QByteArray>
#include <QString>

#include <memory>

// An HTML5 document parsed by gumbo-parser. `parse` gives a document for any input, and the
// root node is always the html element, with head and body under it as HTML5 builds them.
//
// Bounded work, whatever the markup. Gumbo's tree building costs time in proportion to the
// depth of open elements for every tag (20,000 nested divs: 3 s), and HTML5's tree rules can
// build far more elements than the markup has tags (formatting elements closed early are made
// again at each later text: 100,000 of them before 100,000 paragraphs ask for ten billion
// elements). So:
// - markup of more than `kMaxTags` tags, or that opens more than `kMaxNesting` elements at once,
//   or leaves more than `kMaxFormatting` formatting elements to make again, is not parsed as
//   markup: the document then holds the input's text with its tags taken out (`isFlattened`),
//   readable and cheap. End tags close only what is open, as in HTML5, so stray ones do not
//   hide the depth;
// - the parse itself runs within budgets of nodes (what the tree builder actually makes, a few
//   for each tag of the input for any markup a person writes) and of time; past either it is
//   abandoned and the document is the flattened text too. Its memory comes from an arena of
//   the document's own, so abandoning it loses nothing and tearing the tree down never recurses;
// - errors are never recorded (each copies the stack of open elements).
//
// Thread-safe for reading; documents are not shared between threads while being made.
class QGumboDocument
{
public:
    // Far above what any written comment uses; low enough that a tag costs microseconds.
    static constexpr int kMaxNesting = 256;
    // Formatting elements (b, i, font, ...) left open that HTML5 keeps to make again at every
    // later text once something else closed them: each text then costs that many elements. A
    // person's markup closes what it opens, or leaves a few.
    static constexpr int kMaxFormatting = 8;
    // '<' in one document: gumbo takes a few microseconds a tag (a quarter of a second for these
    // on a loaded machine here); a comment of 10,000 formatted lines has fewer.
    static constexpr int kMaxTags = 50000;
    // Nodes the tree builder may make for each '<' of the input. Markup a person writes makes
    // one or two (an element and the text after it; a table cell three with its implied row
    // and body); elements made again for later text are what this cuts off.
    static constexpr int kNodesPerTag = 4;
    static constexpr int kSpareNodes = 1024;
    // Time for one parse, for shapes no count above foresees: ordinary markup within the counts
    // takes a fraction of it.
    static constexpr int kBaseBudgetMs = 1000;
    static constexpr int kBudgetMsPerMegabyte = 1000;

    static QGumboDocument parse(const QString& html);

    QGumboDocument(QGumboDocument&&) noexcept;
    QGumboDocument& operator=(QGumboDocument&&) noexcept;
    ~QGumboDocument();

    // The html element.
    QGumboNode rootNode() const;
    // The input was taken as text: its shape passed a bound, or its parse a budget.
    bool isFlattened() const { return m_flattened; }
    // The parse went past its node or time budget (and the document was flattened).
    bool wasAbandoned() const { return m_abandoned; }

    struct Shape {
        int depth = 0;       // the deepest nesting of open elements
        int formatting = 0;  // the most formatting elements the tree builder keeps to make again
    };
    // The shape of the markup, counted until one figure passes its bound: start tags of
    // elements that have end tags open one, an end tag closes the nearest open element of its
    // name and all opened after it, and closes nothing when none is open.
    static Shape shapeOf(const QString& html, int maxDepth, int maxFormatting);
    // shapeOf's depth alone, counted up to just above `stopAbove`.
    static int nestingDepth(const QString& html, int stopAbove);
    // The text with every tag, comment and declaration taken out; entities stay as written.
    static QString textWithoutTags(const QString& html);

private:
    QGumboDocument();

    struct Data;
    std::unique_ptr<Data> m_data;
    bool m_flattened = false;
    bool m_abandoned = false;
};
