#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tavro {

// The way a panel saves to a file the user picks: a save dialog, then the panel's writer; a file
// that cannot be written is told in a warning box, and a cancelled dialog writes nothing.
struct SaveFilePrompt {
  QString caption;
  QString suggested_name;
  QString filter;
  QString panel_title;  // the warning box's title

  // `write` gets the chosen path and answers whether the file was written.
  void Run(QWidget* parent, const std::function<bool(const QString& path)>& write) const;
};

}  // namespace tavro
