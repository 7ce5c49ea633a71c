#pragma once
// " Browse file": a decoded EDID table in a resizable, read-only window with a
// fixed-pitch font. Installers can keep the table itself as a binary file.
#include <QDialog>
#include <QString>

#include "transfer/edid_files.h"

class QPlainTextEdit;
class QPushButton;

namespace murivel::ui {

class EdidViewer final : public QDialog {
  Q_OBJECT
 public:
  EdidViewer(transfer::EdidTable table, QWidget* parent);
  QPlainTextEdit* pane() const { return pane_; }
  QPushButton* save_button() const { return save_; }
  // Writes the checked table, as raw bytes; false with a box when it fails.
  bool save_to(const QString& path);

 private:
  void save();

  transfer::EdidTable table_;
  QPlainTextEdit* pane_;
  QPushButton* save_;
};

}  // namespace murivel::ui
