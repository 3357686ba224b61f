#pragma once

#include "store/imagestatus.h"

#include <QMap>

class Database;

// The status of every row of the picture queue, by id; a row whose text is
// no status is left out.
QMap<int, ImageStatus> queueStatuses(Database &database);
