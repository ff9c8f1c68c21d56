#include "comments/LinkScript.h"

#include <QDebug>
#include <QJSEngine>
#include <QRegularExpression>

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
    return moveSchemesIntoAnchors(result.toString());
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
