#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One part of a multipart/form-data body as a standard parser read it: the
// parameters of its Content-Disposition and its Content-Type as the parser
// gave them (no unescaping of ours), and its bytes.
struct StandardFormPart
{
    QByteArray name;
    std::optional<QByteArray> fileName;
    QByteArray contentType;
    QByteArray value;
};

// How a standard parser read a body: its parts in order, or why it could not
// read it (also when the parser could not be run at all).
struct StandardFormReading
{
    QList<StandardFormPart> parts;
    QString error; // empty when the body was read
};

// Reads body, sent under contentType, with Debian's python3-multipart
// (tests/support/readmultipart.py under /usr/bin/python3), never with the
// program's own parser. Waits at most timeoutMs for the parser.
StandardFormReading readFormStandardly(const QByteArray &contentType, const QByteArray &body, int timeoutMs);
