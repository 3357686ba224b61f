#pragma once

#include <QString>

// The line with every secret in it masked ("***"): the values of passwords
// (and their digests), tokens, digests, signatures, policies, keys and
// credentials, whether written key=value, as a header, as YAML's key: value,
// as JSON's "key": "value" (quoted values masked whole) or as an XML element,
// and the user and password inside an address. What goes into the log file
// passes through it: a member sends that file to whoever helps them.
QString maskSecrets(const QString &line);
