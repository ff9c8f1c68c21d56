#pragma once

// The pauses between attempts to bring the live channel back: the first after a loss is short,
// each failed attempt doubles it up to a ceiling, and a refusal by the service starts higher.
// A connection that held long enough starts the count afresh. Plain value, no clock of its own:
// the channel says when a connection held.
class ReconnectBackoff
{
public:
    struct Times {
        int firstMs = 1000;
        // The service said no to this client: asking again at once would only be refused again.
        int afterRefusalMs = 5000;
        int longestMs = 60000;
        // A connection that stayed up this long was a working one; the next loss starts over.
        int heldMs = 60000;
    };

    ReconnectBackoff() = default;
    explicit ReconnectBackoff(const Times& times) : m_times(times), m_nextMs(times.firstMs) {}

    // The pause before the next attempt, and the one after it grows.
    int next(bool refused = false);
    // Starts the count afresh (after a connection that held, or a new start by the owner).
    void reset() { m_nextMs = m_times.firstMs; }
    const Times& times() const { return m_times; }

private:
    Times m_times;
    int m_nextMs = Times().firstMs;
};
