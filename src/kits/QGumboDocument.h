#pragma once

#include "kits/QGumboNode.h"

#include <QByteArray>
#include <QString>

#include <memory>

// An HTML5 document parsed by gumbo-parser. `parse` gives a document for any input, and the
// root node is always the html element, with head and body under it as HTML5 builds them.
//
// Bounded work: gumbo's tree building costs time in proportion to the nesting depth for every
// tag (20,000 nested divs: 3 s) and, when it records errors, memory in proportion to it too
// (10,000 nested divs: 39 s and 790 MB). Errors are therefore never recorded, and markup that
// nests deeper than `kMaxNesting` open elements is not parsed as markup: the document then holds
// the input's text with its tags taken out (`isFlattened`), which stays readable and costs
// little.
//
// Thread-safe for reading; documents are not shared between threads while being made.
class QGumboDocument
{
public:
    // Far above what any written comment uses; low enough that a tag costs microseconds.
    static constexpr int kMaxNesting = 256;

    static QGumboDocument parse(const QString& html);

    QGumboDocument(QGumboDocument&&) noexcept;
    QGumboDocument& operator=(QGumboDocument&&) noexcept;
    ~QGumboDocument();

    // The html element.
    QGumboNode rootNode() const;
    // The input nested too deep and was taken as text.
    bool isFlattened() const { return m_flattened; }

    // The deepest nesting of open elements the markup asks for, counted the simple way (start
    // tags of elements that have end tags add one, end tags take one away); HTML's own rules
    // close some of them earlier, never later.
    static int nestingDepth(const QString& html, int stopAbove);
    // The text with every tag, comment and declaration taken out; entities stay as written.
    static QString textWithoutTags(const QString& html);

private:
    QGumboDocument() = default;

    struct Data;
    std::unique_ptr<Data> m_data;
    bool m_flattened = false;
};
