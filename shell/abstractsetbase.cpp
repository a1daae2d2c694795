/*
 * Empty defaults: setting the anchor does nothing, and the refusal text is empty.
 */
#include "shell/abstractsetbase.h"

void AbstractSetBase::setBaseAnchor()
{
}

QString AbstractSetBase::doSetRefusal()
{
    return QString();
}
