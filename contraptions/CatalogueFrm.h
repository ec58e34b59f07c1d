// The editors of the library's contraption types, attached to their makers.
#pragma once

// GUI thread, at start-up, once RegisterAllContraptionMakers has run. Types
// not registered are skipped.
void AttachContraptionEditors();
