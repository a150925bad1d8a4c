// The save prompt the panels share, answered like a user: a cancelled dialog writes nothing, the
// path picked reaches the writer, and a file that cannot be written is told in a warning box
// titled after the panel.

#include "shell/save_file_prompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

#include "fixture/file_dialog_answer.h"

namespace tavro::testing {
namespace {

struct Seen {
  QString dialog_title;
  QStringList dialog_filters;
  QString box_title;  // empty when no box opened
  QString box_text;
  std::vector<QString> written;
};

// Runs `prompt`, picking `path` in its dialog (or cancelling it when `path` is empty) and
// closing any box that follows; `write_ok` is what the writer answers.
Seen RunAnswered(const SaveFilePrompt& prompt, const QString& path, bool write_ok) {
  Seen seen;
  QWidget parent;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      seen.dialog_title = dialog->windowTitle();
      seen.dialog_filters = dialog->nameFilters();
      if (path.isEmpty()) {
        QMetaObject::invokeMethod(dialog, "reject");
      } else {
        // Accepted only once the typed name holds (the dialog may still put its suggestion back).
        if (TypeFileName(dialog, path) &&
            QFileInfo(dialog->selectedFiles().value(0)) == QFileInfo(path)) {
          QMetaObject::invokeMethod(dialog, "accept");
        }
      }
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.box_title = box->windowTitle();
      seen.box_text = box->text();
      box->done(QMessageBox::Ok);
    }
  });
  user.start();
  prompt.Run(&parent, [&](const QString& chosen) {
    seen.written.push_back(chosen);
    return write_ok;
  });
  return seen;
}

TEST(SaveFilePrompt, HandsThePickedPathToTheWriterAndTellsARefusal) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("traffic.txt"));
  const SaveFilePrompt prompt{.caption = QStringLiteral("Save as…"),
                              .suggested_name = QStringLiteral("traffic.txt"),
                              .filter = QStringLiteral("Text files (*.txt);;All files (*)"),
                              .panel_title = QStringLiteral("Traffic console")};
  struct Case {
    const char* name;
    QString pick;  // empty: the user cancels
    bool write_ok;
    size_t writes;
    QString box_text;  // empty: no box
  };
  const Case cases[] = {
      {"cancelled", QString(), true, 0, QString()},
      {"written", path, true, 1, QString()},
      {"refused", path, false, 1, QStringLiteral("Cannot write %1").arg(path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = RunAnswered(prompt, c.pick, c.write_ok);
    EXPECT_EQ(seen.dialog_title, prompt.caption);
    EXPECT_EQ(seen.dialog_filters,
              (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
    ASSERT_EQ(seen.written.size(), c.writes);
    if (c.writes > 0) {
      EXPECT_EQ(seen.written.front(), path);
    }
    EXPECT_EQ(seen.box_text, c.box_text);
    EXPECT_EQ(seen.box_title, c.box_text.isEmpty() ? QString() : prompt.panel_title);
  }
}

}  // namespace
}  // namespace tavro::testing
