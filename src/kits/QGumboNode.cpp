#include "kits/QGumboNode.h"

#include <gumbo.h>

#include <vector>

namespace {

const GumboVector* childVector(const GumboNode* node)
{
    if (!node)
        return nullptr;
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

bool isElementNode(const GumboNode* node)
{
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

// Every element at or under `root` (root first) for which `match` holds, in document order,
// walked with a stack of our own.
template <typename Match>
QList<QGumboNode> collectElements(const GumboNode* root, Match match)
{
    QList<QGumboNode> found;
    std::vector<const GumboNode*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (isElementNode(node) && match(node))
            found.append(QGumboNode(node));
        if (const GumboVector* children = childVector(node)) {
            for (unsigned i = children->length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    return found;
}

const GumboAttribute* findAttribute(const GumboNode* node, const QString& name)
{
    if (!isElementNode(node))
        return nullptr;
    return gumbo_get_attribute(&node->v.element.attributes, name.toLower().toUtf8().constData());
}

} // namespace

QGumboNode::Kind QGumboNode::kind() const
{
    if (!m_node)
        return Null;
    switch (m_node->type) {
    case GUMBO_NODE_DOCUMENT:
        return Document;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return Element;
    case GUMBO_NODE_TEXT:
        return Text;
    case GUMBO_NODE_WHITESPACE:
        return Whitespace;
    case GUMBO_NODE_CDATA:
        return CData;
    case GUMBO_NODE_COMMENT:
        return Comment;
    }
    return Null;
}

QList<QGumboNode> QGumboNode::elementsByTagName(const QString& tag) const
{
    const QByteArray name = tag.toLower().toUtf8();
    const GumboTag wanted = gumbo_tag_enum(name.constData());
    return collectElements(m_node, [&](const GumboNode* node) {
        if (node->v.element.tag != wanted)
            return false;
        if (wanted != GUMBO_TAG_UNKNOWN)
            return true;
        GumboStringPiece original = node->v.element.original_tag;
        gumbo_tag_from_original_text(&original);
        return QString::fromUtf8(original.data, int(original.length)).toLower() == tag.toLower();
    });
}

QList<QGumboNode> QGumboNode::children() const
{
    QList<QGumboNode> list;
    if (!isElementNode(m_node))
        return list;
    const GumboVector& children = m_node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElementNode(child))
            list.append(QGumboNode(child));
    }
    return list;
}

QList<QGumboNode> QGumboNode::childNodes() const
{
    QList<QGumboNode> list;
    if (const GumboVector* children = childVector(m_node)) {
        for (unsigned i = 0; i < children->length; ++i)
            list.append(QGumboNode(static_cast<const GumboNode*>(children->data[i])));
    }
    return list;
}

QString QGumboNode::tag() const
{
    if (!isElementNode(m_node))
        return QStringLiteral("unknown");
    const GumboElement& element = m_node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    if (!original.data || original.length == 0)
        return QStringLiteral("unknown");
    return QString::fromUtf8(original.data, int(original.length)).toLower();
}

QString QGumboNode::attribute(const QString& name) const
{
    const GumboAttribute* attribute = findAttribute(m_node, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

bool QGumboNode::hasAttribute(const QString& name) const
{
    return findAttribute(m_node, name) != nullptr;
}

QVector<QPair<QString, QString>> QGumboNode::attributes() const
{
    QVector<QPair<QString, QString>> list;
    if (!isElementNode(m_node))
        return list;
    const GumboVector& attributes = m_node->v.element.attributes;
    list.reserve(int(attributes.length));
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        list.append({QString::fromUtf8(attribute->name), QString::fromUtf8(attribute->value)});
    }
    return list;
}

QList<QGumboNode> QGumboNode::elementsByClassName(const QString& name) const
{
    if (name.isEmpty())
        return {};
    return collectElements(m_node, [&](const GumboNode* node) {
        const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, "class");
        if (!attribute)
            return false;
        const QString value = QString::fromUtf8(attribute->value);
        const QStringList classes = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& one : classes) {
            if (one.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    });
}

QString QGumboNode::outerHtml() const
{
    if (!isElementNode(m_node))
        return QString();
    const GumboElement& element = m_node->v.element;
    if (!element.original_tag.data || element.original_tag.length == 0 || !element.original_end_tag.data
        || element.original_end_tag.length == 0)
        return QString();
    const char* begin = element.original_tag.data;
    const char* end = element.original_end_tag.data + element.original_end_tag.length;
    if (end <= begin)
        return QString();
    return QString::fromUtf8(begin, int(end - begin));
}

QString QGumboNode::text() const
{
    if (!m_node)
        return QString();
    switch (m_node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_COMMENT:
        return QString::fromUtf8(m_node->v.text.text);
    default:
        return QString();
    }
}
