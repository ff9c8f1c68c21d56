#pragma once

#include "widgets/DropBase.h"

// The assignee, status and change-blocking picker: choosing a new row reports it and hides the
// popup; choosing the current row closes it without a signal.
class DropCustom : public DropBase
{
    Q_OBJECT
public:
    explicit DropCustom(QWidget* parent = nullptr);

protected slots:
    void selected(const QModelIndex& index) override;
};
