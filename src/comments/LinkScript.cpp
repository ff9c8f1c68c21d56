#include "comments/LinkScript.h"

#include "core/BidiRun.h"

#include <QDebug>
#include <QJSEngine>
#include <QRegularExpression>

#include <algorithm>

LinkScript::LinkScript(const QString& modulePath)
    : m_modulePath(modulePath)
{
}

LinkScript::~LinkScript() = default;

void LinkScript::load()
{
    m_loaded = true;
    m_engine = std::make_unique<QJSEngine>();
    const QJSValue module = m_engine->importModule(m_modulePath);
    if (module.isError()) {
        qWarning().noquote() << "LinkScript: link detection module not loaded:" << module.toString();
        return;
    }
    m_function = module.property(QStringLiteral("linkify"));
    m_ready = m_function.isCallable();
    if (!m_ready)
        qWarning() << "LinkScript: the link detection module has no linkify function";
}

QString LinkScript::linkify(const QString& html)
{
    if (!m_loaded)
        load();
    if (!m_ready)
        return html;
    const QJSValue result = m_function.call({QJSValue(html)});
    if (result.isError() || !result.isString()) {
        if (!m_failureLogged) {
            m_failureLogged = true;
            qWarning().noquote() << "LinkScript: link detection failed, texts stay as they are:"
                                 << (result.isError() ? result.property(QStringLiteral("message")).toString()
                                                      : QStringLiteral("no text returned"));
        }
        return html;
    }
    return joinAddressTails(moveSchemesIntoAnchors(result.toString()));
}

QString LinkScript::moveSchemesIntoAnchors(const QString& html)
{
    if (!html.contains(QLatin1String(":<a href=\"")))
        return html;
    static const QRegularExpression schemeBeforeAnchor(QStringLiteral("(https?:)(<a href=\")"));
    QString result = html;
    result.replace(schemeBeforeAnchor, QStringLiteral("\\2\\1"));
    return result;
}

QString LinkScript::joinAddressTails(const QString& linked)
{
    const bool hasControls = std::any_of(linked.cbegin(), linked.cend(), [](QChar c) {
        return BidiRun::isControl(c.unicode()) || BidiRun::isMark(c.unicode());
    });
    if (!hasControls)
        return linked;
    // An anchor and the control right after it, with the rest up to the next blank or tag.
    static const QRegularExpression anchorAndTail(
        QStringLiteral("<a href=\"([^\"]*)\">([^<]*)</a>([\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}\\x{200E}\\x{200F}"
                       "\\x{061C}][^\\s<]*)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Ending an address, these belong to the sentence around it, as the script has it.
    static const QString closing = QStringLiteral(".,;:!?'\")]}");
    QString result;
    int from = 0;
    auto it = anchorAndTail.globalMatch(linked);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString tail = match.captured(3);
        int keep = tail.size();
        while (keep > 1 && closing.contains(tail.at(keep - 1)))
            --keep;
        const QString rest = tail.mid(keep);
        tail.truncate(keep);
        // Only an address shown as itself continues in the tail; a link named otherwise ends.
        const QString text = match.captured(2);
        if (QString(text).replace(QLatin1String("&amp;"), QLatin1String("&")) != match.captured(1))
            continue;
        QString href = match.captured(1) + tail;
        href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
        result += linked.midRef(from, match.capturedStart() - from);
        result += QStringLiteral("<a href=\"%1\">%2</a>%3").arg(href, text + tail, rest);
        from = match.capturedEnd();
    }
    if (from == 0)
        return linked;
    result += linked.midRef(from);
    return result;
}
