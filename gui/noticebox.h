#pragma once

#include <QString>

class QObject;

#include <functional>

// Messages that never block: the caller goes on at once, and what follows the
// box runs when it is closed. A text already open opens no second box, so a
// failure that repeats over a batch never piles them up. Title "提示", no parent.
namespace NoticeBox {

// afterClose runs only while context still exists.
void show(const QString &text, const QObject *context = nullptr, std::function<void()> afterClose = {});

} // namespace NoticeBox
