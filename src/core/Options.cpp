#include "core/Options.h"

#include <QDebug>

Options::Options(QObject* parent)
    : QObject(parent)
{
}

void Options::setTimezoneOffset(int minutes)
{
    m_timezoneOffset = minutes;
    m_timezoneOffsetSecs = minutes * 60;
}

void Options::setCompanyUpdated(const quint64& stamp)
{
    if (m_companyUpdated >= stamp)
        return;
    qInfo() << "Options::setCompanyUpdated = " << m_companyUpdated << "=>" << stamp;
    m_companyUpdated = stamp;
    emit companyHasToBeUpdated();
}
