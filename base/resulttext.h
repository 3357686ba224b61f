#pragma once

#include <QString>

// Statuses and reasons are stored and printed for scripts as written, and shown
// in the interface's language: marked in the context "Result" where written,
// translated here where shown.
inline constexpr char RESULT_CONTEXT[] = "Result";

// Reasons made of a fixed text and a part of their own (Qt's words, a code,
// a service's name), the part as %1.
namespace ReasonPattern {
inline constexpr char NETWORK_ERROR[] = QT_TRANSLATE_NOOP("Result", "网络错误：%1");
inline constexpr char CERTIFICATE_ERROR[] = QT_TRANSLATE_NOOP("Result", "证书错误：%1");
inline constexpr char RESULT_CODE[] = QT_TRANSLATE_NOOP("Result", "返回码 %1");
inline constexpr char SERVICE_DOWN[] = QT_TRANSLATE_NOOP("Result", "%1无响应");
} // namespace ReasonPattern

// The reason a pattern makes with part, as it is kept.
QString reasonWith(const char *pattern, const QString &part);

// A status as the member reads it.
QString shownStatus(const QString &status);

// A reason as the member reads it: a marked text translated whole, or a
// pattern's fixed text translated around its part (itself shown as a
// reason: a service's name); anything else (HTTP 404) as it is.
QString shownReason(const QString &reason);
