#pragma once

#include <QLatin1String>

// Gives an object its name as it is made: tests find the pages' widgets by it.
template<typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}
