// The file choosers of the program: Qt's own file dialog, its detail list
// fitted to what it shows. GUI thread.
#pragma once

#include <memory>
#include <string>

#include <QFileDialog>

// Qt starts the detail list's Size, Type and Date columns at fixed widths
// that cut sizes, kinds and dates while room is left on the right. From now
// on these three fit their contents whenever a folder has loaded (and when
// the dialog shows), and the name column takes the rest of the list's
// width, never less than FileListNameMinimum. Does nothing to a desktop
// dialog.
void FitFileListColumns(QFileDialog& dialog);

// The least width the name column is given: where the other columns leave
// less, the list scrolls sideways instead.
int FileListNameMinimum(const QWidget& list);

// The dialog the dialog service runs for documents and exports: an open
// dialog for an existing file, or a save dialog that asks before replacing
// one. filter in the class library's form: "Name (*.ext)|*.ext|...";
// defaultExtension with or without its leading dot.
std::unique_ptr<QFileDialog> MakeFileChooser(QWidget* parent, const std::string& title,
                                             const std::string& filter, const std::string& directory,
                                             bool save, const std::string& defaultExtension = {});
