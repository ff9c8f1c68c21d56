#pragma once

#include "widgets/DropBase.h"

// The ticket priority picker: rows aligned right on a shadowed panel; the priority keys
// (PriorityKeys: Alt or Ctrl with 1 to 8) choose a priority directly, and every other key is
// swallowed (Escape does not close it).
class DropProperty : public DropBase
{
    Q_OBJECT
public:
    explicit DropProperty(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

protected slots:
    void selected(const QModelIndex& index) override;
};
