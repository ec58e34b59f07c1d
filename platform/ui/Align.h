#pragma once
// Edge alignment of child widgets: a child aligned top, bottom, left or right
// keeps its thickness and is stacked against that edge of what its earlier
// siblings left free; a client-aligned child takes the rest. The parent lays
// its children out again whenever it or an aligned child changes size.
#include <QWidget>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

void SetAlign(QWidget* control, TAlign align);
TAlign GetAlign(const QWidget* control);
// Places every visible aligned child of the parent now.
void AlignControls(QWidget* parent);
