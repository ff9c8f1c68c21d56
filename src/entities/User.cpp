#include "entities/User.h"

User::User(QObject* parent)
    : QObject(parent)
{
}
