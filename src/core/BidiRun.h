#pragma once

#include <QString>

#include <vector>

// The embeddings, overrides and isolates that one run of text opens, so that the run can close
// them itself: one left open reorders whatever follows the run up to the end of its paragraph,
// other people's text and links included. Each character of the run goes to `take`; `close`
// then appends the ends of what is still open, innermost first. A value per run; not shared
// between threads.
class BidiRun
{
public:
    // An embedding, override or isolate, or one of their ends: they reorder what follows them.
    static bool isControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }
    // LRM, RLM, ALM.
    static bool isMark(char16_t c) { return c == 0x200E || c == 0x200F || c == 0x061C; }

    void take(char16_t c);
    void close(QString& out);

private:
    std::vector<char16_t> m_open;
    // Isolates in m_open.
    int m_isolates = 0;
};
