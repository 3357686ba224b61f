#pragma once

#include "batch/batchrun.h"

#include <QDialog>
#include <QList>

// Lists the picture files an upload run's walk left out, each with the rule
// it does not meet. Shown without blocking; it goes when it is closed.
class LeftOutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LeftOutDialog(const QList<ItemReport> &files, QWidget *parent = nullptr);

    static void showFiles(const QList<ItemReport> &files, QWidget *parent);
};
