#pragma once

class QSqlQuery;

// Runs a prepared query; on failure writes prefix and the database's error to
// the debug output. True when it ran.
bool execOrLog(QSqlQuery &query, const char *prefix);
