#pragma once

#include <QString>

namespace tovi::test {

// A ticket name of exactly `length` characters, in simplified form (single blanks, no blank at
// either end), as other clients store them: the 95-character name users wrote, then words with
// direction controls and letters of other scripts for as long as asked.
inline QString ticketName(int length)
{
    const QString start =
        QStringLiteral("Customers on the annual plan cannot download their invoices from the billing page after renewal");
    const QString words = QStringLiteral(" after \u202Erenewal\u202C the \u05D7\u05E9\u05D1\u05D5\u05E0\u05D9\u05EA page "
                                         "\u200Fshows \u0444\u0430\u043A\u0442\u0443\u0440\u0430 again");
    QString name = start;
    while (name.size() < length)
        name += words;
    name.truncate(length);
    if (name.endsWith(QLatin1Char(' ')))
        name[length - 1] = QLatin1Char('x');
    return name;
}

} // namespace tovi::test
