#include "TestSupport.h"

#include "api/ReconnectBackoff.h"

// The pauses of the live channel's reconnects as the user meets them: quick at first, never
// hammering a service that is away or refuses.
class TestReconnectBackoff : public QObject
{
    Q_OBJECT
private slots:
    void doublesUpToAMinute()
    {
        ReconnectBackoff backoff;
        QList<int> pauses;
        for (int i = 0; i < 9; ++i)
            pauses << backoff.next();
        QCOMPARE(pauses, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    }

    void refusalStartsAtFiveSeconds()
    {
        ReconnectBackoff backoff;
        QCOMPARE(backoff.next(true), 5000);
        QCOMPARE(backoff.next(), 10000);
        QCOMPARE(backoff.next(true), 20000);

        // Further up already, a refusal goes on from there.
        ReconnectBackoff later;
        for (int i = 0; i < 4; ++i)
            later.next();
        QCOMPARE(later.next(true), 16000);
    }

    void startsAfresh()
    {
        ReconnectBackoff backoff;
        for (int i = 0; i < 8; ++i)
            backoff.next();
        backoff.reset();
        QCOMPARE(backoff.next(), 1000);
        QCOMPARE(backoff.next(), 2000);
    }
};

TOVI_TEST_MAIN(TestReconnectBackoff)
#include "tst_reconnectbackoff.moc"
