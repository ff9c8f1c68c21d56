#pragma once

#include <QJSValue>
#include <QString>

#include <memory>

class QJSEngine;

// One script engine with the link-detection module loaded: built on the first `linkify`, in the
// thread that calls it, and used only there. See LinkDetector for what the script does.
// Not thread-safe: one object per thread.
class LinkScript
{
public:
    // Resource path of the module; fixed: the build embeds it under this name.
    static constexpr const char* kModulePath = ":/assets/scripts/autolinker.mjs";

    explicit LinkScript(const QString& modulePath = QString::fromLatin1(kModulePath));
    ~LinkScript();

    // The html with anchors added; the html itself when the script cannot run or fails.
    QString linkify(const QString& html);
    // The fix-up after the script: "https:" right before an anchor moves into its href.
    static QString moveSchemesIntoAnchors(const QString& html);
    // The second fix-up: the script ends an address at a direction control, so an address typed
    // with one in it ("https://host/report" RLO "fdp.exe") would show its tail reordered beside
    // the link. An anchor whose text is its address takes the rest of the address, up to the
    // next blank or tag, into its href and text (whose controls the discussion drops).
    static QString joinAddressTails(const QString& html);
    // Whether the module loaded and gave its function (after the first `linkify`).
    bool isReady() const { return m_ready; }

private:
    void load();

    QString m_modulePath;
    std::unique_ptr<QJSEngine> m_engine;
    QJSValue m_function;
    bool m_loaded = false;
    bool m_ready = false;
    bool m_failureLogged = false;
};
