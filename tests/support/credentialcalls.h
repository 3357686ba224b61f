#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class CredentialStore;

// The credential store's calls, each waited for on the event loop until its
// completion comes: nothing when it did not come in time.
std::optional<bool> rememberAndWait(CredentialStore &store, const QString &username, const QString &digest);
std::optional<QString> readDigestAndWait(CredentialStore &store, const QString &username);
bool migrateAndWait(CredentialStore &store);

// Whether zam.dat, its write-ahead log or its index holds the bytes anywhere.
bool databaseFilesHold(const QString &file, const QByteArray &bytes);

// The keychain entry the program keeps under key, as another process
// (secret-tool, through the Secret Service) sees it; empty when there is none.
QString keychainEntry(const QString &key);
// Writes it as another copy of the program would.
bool setKeychainEntry(const QString &key, const QString &secret);
