#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

struct GumboInternalNode;

// One node of a parsed HTML document (QGumboDocument): a small handle, copied freely, valid while
// its document lives. A default-constructed handle is null; every query on it answers empty.
//
// The operations the discussion rows rely on: `elementsByTagName`, `children` (element children),
// `tag`, `attribute`, `hasAttribute`, `elementsByClassName` and `outerHtml` (the source text of
// an element exactly as written). The allow-list writer of row markup also walks the whole tree:
// `kind`, `childNodes`, `text` and `attributes`.
//
// Every traversal is iterative, so no input nests deep enough to exhaust the stack.
// Thread-safe for reading, like the document it belongs to.
class QGumboNode
{
public:
    enum Kind { Null, Document, Element, Text, Whitespace, CData, Comment };

    QGumboNode() = default;
    explicit QGumboNode(const GumboInternalNode* node) : m_node(node) {}

    bool isNull() const { return m_node == nullptr; }
    Kind kind() const;
    bool isElement() const { return kind() == Element; }

    // Every element at or under this node whose tag is `tag` (lower case, "body"), in document
    // order.
    QList<QGumboNode> elementsByTagName(const QString& tag) const;
    // The direct children that are elements, in order; empty for anything but an element.
    QList<QGumboNode> children() const;
    // Every direct child (elements, text, comments), in order.
    QList<QGumboNode> childNodes() const;
    // The tag in lower case ("div"); "unknown" for a node that is no element.
    QString tag() const;
    // The attribute's decoded value; empty when absent. Names compare in lower case.
    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;
    // Name and decoded value of every attribute, in source order.
    QVector<QPair<QString, QString>> attributes() const;
    // Every element at or under this node (this one first), in document order, whose class
    // attribute, split at blanks, holds `name` compared without regard to case.
    QList<QGumboNode> elementsByClassName(const QString& name) const;
    // From the start of the start tag to the end of the end tag, exactly as written in the
    // input; empty when the element has no start or end tag of its own in the input.
    QString outerHtml() const;
    // The decoded text of a text, whitespace, CDATA or comment node; empty for anything else.
    QString text() const;

    bool operator==(const QGumboNode& other) const { return m_node == other.m_node; }
    bool operator!=(const QGumboNode& other) const { return m_node != other.m_node; }

private:
    const GumboInternalNode* m_node = nullptr;
};
