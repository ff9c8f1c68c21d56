#pragma once

#include <QJsonObject>
#include <QVariant>

// The user's role flags on the service (its "auth_items" object). A plain record, copied by
// value.
class AuthItems
{
public:
    // A flag counts only as a JSON boolean; anything else reads as false.
    void fromJson(const QJsonObject& object);
    QVariant toVariant() const;
    // An invalid value changes nothing; otherwise both flags are read afresh from the map.
    void fromVariant(const QVariant& value);

    bool owner() const { return m_owner; }
    bool coder() const { return m_coder; }
    void setOwner(bool owner) { m_owner = owner; }
    void setCoder(bool coder) { m_coder = coder; }

    bool operator==(const AuthItems& other) const
    {
        return m_owner == other.m_owner && m_coder == other.m_coder;
    }
    bool operator!=(const AuthItems& other) const { return !(*this == other); }

private:
    bool m_owner = false;
    bool m_coder = false;
};
