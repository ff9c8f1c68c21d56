#pragma once

#include <QJsonArray>

class LocalService;

namespace tovi::test {

// Has the local service replace a ticket's discussion by `count` generated comments of every
// kind (its seed control call) and reads them back as the comments API pages them; empty when
// the service refused.
QJsonArray seededDiscussion(LocalService& service, int count);

} // namespace tovi::test
