/*
 * Asks the dump jobs' two questions by running a dialog on the window thread through caller_ and
 * copying the answer back. The results travel through storage shared by the call and the lambda,
 * so it stays valid whichever side finishes last. The output argument is written only when the
 * dialog ran and gave an answer.
 */
#include "app/dump_prompts.h"

#include <QFileDialog>
#include <memory>

#include "app/dump_area_dialog.h"

namespace qnv::app {

bool WindowDumpPrompts::AskArea(DumpKind kind, DumpArea* area) {
  auto answer = std::make_shared<DumpArea>();
  auto accepted = std::make_shared<bool>(false);
  const bool ran = caller_.Call([kind, answer, accepted] {
    DumpAreaDialog dialog(kind);
    *accepted = dialog.exec() == QDialog::Accepted;
    *answer = dialog.Area();
  });
  // A dropped call counts as Cancel, and *area is then left as it was.
  if (!ran || !*accepted) return false;
  *area = *answer;
  return true;
}

bool WindowDumpPrompts::AskSavePath(const std::string& proposedName, std::string* path) {
  auto chosen = std::make_shared<std::string>();
  const bool ran = caller_.Call([this, chosen, name = QString::fromStdString(proposedName)] {
    // Two identical entries in the original filter; Qt's "*" matches names
    // without a dot too, as "*.*" does there.
    QFileDialog dialog(window_, QString(), QString(), QStringLiteral("All Files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("dmp"));
    dialog.selectFile(name);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      *chosen = dialog.selectedFiles().front().toStdString();
    }
  });
  // An empty path, from Cancel or from no selection, also means no file.
  if (!ran || chosen->empty()) return false;
  *path = *chosen;
  return true;
}

}  // namespace qnv::app
