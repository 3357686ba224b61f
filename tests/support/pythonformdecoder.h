#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

using FormPairs = QList<QPair<QString, QString>>;

// The pairs of an application/x-www-form-urlencoded body as Python's
// urllib.parse.parse_qsl reads them (strict UTF-8, blank values kept): a
// decoder independent of the program's and the stand-in's own. Nothing, with
// why in error, when Python cannot read the body or cannot be run.
std::optional<FormPairs> formPairsByPython(const QByteArray &body, QString &error);
