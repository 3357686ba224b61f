#pragma once

#include <QString>

// The line with every secret masked ("***"): passwords, tokens, digests,
// signatures, policies, keys and credentials in any common notation, and an
// address's user and password. The log passes through it, as members share it.
QString maskSecrets(const QString &line);
