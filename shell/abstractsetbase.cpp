#include "shell/abstractsetbase.h"

void AbstractSetBase::setBaseAnchor()
{
}
